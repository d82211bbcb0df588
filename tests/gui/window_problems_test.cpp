// What the window tells of a job beyond its specified boxes: the line under
// the status (no records, warnings, a failure in plain words), the list of
// warnings, "See details", the encoding choice and the byte-order mark
// offer, and a PDF or folder that no program opens.
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include "encodings.h"
#include "labels/job.h"
#include "window_fixture.h"

using namespace labels::gui;
using namespace testing_support;
using namespace window_test;

namespace {

// Whether the page's first value starts with "PRD-1", nothing (no mark) before it.
bool first_value_is_clean(const fs::path& pdf) {
    const std::string text = page_text(pdf);
    const std::size_t at = text.find("PRD-1");
    return at != std::string::npos && (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n');
}

// The rows of the list, each "text | where", children indented.
QStringList rows_of(const ProblemList* list) {
    QStringList rows;
    const QTreeWidget* tree = list->tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        rows << item->text(0) + " | " + item->text(1);
        for (int k = 0; k < item->childCount(); ++k) rows << "  | " + item->child(k)->text(1);
    }
    return rows;
}

}  // namespace

// An empty or blank-only file builds the specified PDF of no pages with the
// specified "Success"; the line under the status says the PDF has no pages.
TEST_F(WindowTest, InputWithoutRecordsSaysThePdfHasNoPages) {
    for (const char* text : {"", "  \n\n\t\n"}) {
        write_file(input_, text);
        choose(input_);
        build();
        ASSERT_EQ(seam_->boxes.size(), 1u);
        EXPECT_EQ(seam_->boxes[0].title, "Success");
        EXPECT_EQ(seam_->boxes[0].text, "PDF created:\n" + q(pdf()));
        EXPECT_EQ(app_->status.get(), "PDF successfully created:\n" + q(pdf()));
        EXPECT_EQ(app_->problem_text(), "the file has no records: the PDF has no pages");
        EXPECT_EQ(run("qpdf --show-npages " + quote(pdf())).output, "0\n");
        fs::remove(pdf());
    }
    // A file with records says nothing there.
    write_file(input_, shipped_records(2));
    build();
    EXPECT_EQ(app_->problem_text(), "");
    EXPECT_FALSE(app_->problem_line()->isVisible()) << app_->problem_line()->text().toStdString();
}

// Missing pictures and barcode values left out: the specified "Success",
// the line under the status, and the list it opens, a picture once with its
// pages, a value with the records and lines it was left out on.
TEST_F(WindowTest, WarningsAreSummedUpAndListed) {
    // Record 2 is on line 3 (a blank line before it), record 3 on line 4.
    const std::string bad = shipped_records(1) + "\n" + shipped_records(1, "ABC") + shipped_records(1, "ABC");
    const std::string one_bad = shipped_records(1) + "\n" + shipped_records(1, "ABC") + shipped_records(1);
    const std::string picture_row = "Image not found: logo.png (";
    struct Case {
        const char* what;
        bool without_logo;
        std::string input;
        QString summary;
        QStringList rows;  // a row that ends in "(" is matched by its start
    };
    const Case cases[] = {
        {"a missing picture", true, shipped_records(3), "1 warning", {QString::fromStdString(picture_row)}},
        {"a value left out",
         false,
         one_bad,
         "1 record without a barcode",
         {"EAN-13 value 'ABC' does not give twelve digits: the barcode is left out | record 2, line 3"}},
        {"both, the value twice",
         true,
         bad,
         "2 warnings",
         {QString::fromStdString(picture_row),
          "EAN-13 value 'ABC' does not give twelve digits: the barcode is left out | 2 records",
          "  | record 2, line 3", "  | record 3, line 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.without_logo) fs::remove(res_ / "logo.png");
        write_file(input_, c.input);
        choose(input_);
        testing::internal::CaptureStdout();
        build();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(seam_->boxes.size(), 1u);
        EXPECT_EQ(seam_->boxes[0].title, "Success");
        EXPECT_EQ(seam_->boxes[0].text, "PDF created:\n" + q(pdf()));
        EXPECT_EQ(app_->problem_text(), c.summary);
        // The job's lines on standard output stay as they were: the pictures' alone.
        EXPECT_EQ(printed.find("EAN-13"), std::string::npos);
        EXPECT_EQ(printed.find("[WARN] Image not found: logo.png") != std::string::npos, c.without_logo);

        follow_problem_link();
        ProblemList* list = app_->problem_list();
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->isVisible());
        const QStringList rows = rows_of(list);
        ASSERT_EQ(rows.size(), c.rows.size()) << rows.join("\n").toStdString();
        for (int i = 0; i < rows.size(); ++i) {
            if (c.rows[i].endsWith('(')) {
                EXPECT_TRUE(rows[i].startsWith(c.rows[i])) << rows[i].toStdString();
                EXPECT_TRUE(rows[i].endsWith(") | on 3 pages")) << rows[i].toStdString();
            } else {
                EXPECT_EQ(rows[i], c.rows[i]);
            }
        }
        list->close();
        fs::copy_file(fs::path(QCoreApplication::applicationDirPath().toStdString()) / "logo.png",
                      res_ / "logo.png", fs::copy_options::overwrite_existing);
        fs::remove(pdf());
    }
}

// A Windows-1252 file read as UTF-8 fails as specified (the error's text, a
// blank line, the trace); under the status the failure in plain words, and
// "See details" shows the box again. Its encoding link (or the choice)
// builds it; the preview reads it alike.
TEST_F(WindowTest, Windows1252InputWithAndWithoutTheChoice) {
    write_file(input_, shipped_records(1) + "PRD-2               Caf\xE9 cr\xE8me,LOT1,400638133393,\n");
    choose(input_);
    build();
    ASSERT_EQ(seam_->boxes.size(), 1u);
    const Shown box = seam_->boxes[0];
    EXPECT_EQ(box.kind, "error");
    EXPECT_EQ(box.title, "Error creating PDF");
    EXPECT_TRUE(box.text.startsWith("input file '" + q(input_) +
                                    "' does not decode as 'utf-8': byte 0xE9 at offset "))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(
        " (line 2, column 24); the file may be in Windows-1252 (encoding 'cp1252')\n\nTrace:"))
        << box.text.toStdString();
    EXPECT_EQ(app_->status.get(), "Failed to create PDF. See details.");
    EXPECT_EQ(app_->problem_text(),
              "line 2, column 24: byte 0xE9 is not UTF-8; the file may be in Windows-1252");
    EXPECT_TRUE(pdf().empty());

    // "See details", clicked and from the keyboard, shows the same box again.
    const QRect link = app_->lbl_status->link_rect();
    ASSERT_FALSE(link.isEmpty());
    seam_->boxes.clear();
    QTest::mouseClick(app_->lbl_status, Qt::LeftButton, {}, link.center());
    app_->lbl_status->setFocus(Qt::TabFocusReason);
    QTest::keyClick(app_->lbl_status, Qt::Key_Space);
    QTest::keyClick(app_->lbl_status, Qt::Key_Return);  // not the window's Enter: no build starts
    ASSERT_EQ(seam_->boxes.size(), 3u);
    for (const Shown& again : seam_->boxes) {
        EXPECT_EQ(again.title, box.title);
        EXPECT_EQ(again.text, box.text);
    }
    EXPECT_FALSE(app_->lbl_status->link_rect().isEmpty());

    // The encoding the failure names is a link that chooses it.
    follow_problem_link();
    EXPECT_EQ(app_->encoding(), "cp1252");
    EXPECT_EQ(app_->encoding_box()->currentText(), "Windows-1252");
    EXPECT_FALSE(app_->problem_line()->isVisible());
    build();
    ASSERT_EQ(seam_->boxes.size(), 1u);
    EXPECT_EQ(seam_->boxes[0].title, "Success");
    EXPECT_TRUE(app_->lbl_status->link_rect().isEmpty());  // no "See details" after a success
    EXPECT_NE(page_text(pdf(), 2).find("Caf\xC3\xA9 cr\xC3\xA8me"), std::string::npos) << page_text(pdf(), 2);
    seam_->boxes.clear();
    QTest::mouseClick(button("Preview"), Qt::LeftButton);
    EXPECT_TRUE(seam_->boxes.empty());
    ASSERT_NE(app_->preview_window(), nullptr);
    EXPECT_EQ(app_->preview_window()->page_count(), 2);

    // Chosen in the box itself, for a file of another run.
    fs::remove(pdf());
    make_app();
    app_->encoding_box()->setCurrentIndex(app_->encoding_box()->findText("UTF-8"));
    choose(input_);
    app_->encoding_box()->setCurrentIndex(app_->encoding_box()->findText("Windows-1252"));
    build();
    ASSERT_EQ(seam_->boxes.size(), 1u);
    EXPECT_EQ(seam_->boxes[0].title, "Success");
}

// Every choice is one the job takes: a file written in it builds, its text as written.
TEST_F(WindowTest, EveryEncodingChoiceBuilds) {
    QComboBox* box = app_->encoding_box();
    ASSERT_EQ(box->count(), static_cast<int>(std::size(ENCODING_CHOICES)));
    const QString name = QString::fromUtf8("Caf\xC3\xA9");  // ASCII reads only what it has
    for (int i = 0; i < box->count(); ++i) {
        const QString job = box->itemData(i).toString();
        SCOPED_TRACE(job.toStdString());
        const bool ascii = job == "ascii";
        const QString line =
            "PRD-1               " + (ascii ? QString("Cafe") : name) + ",LOT1,400638133393,\n";
        QByteArray bytes;
        if (job == "utf-8") bytes = line.toUtf8();
        if (job == "utf-8-sig") bytes = "\xEF\xBB\xBF" + line.toUtf8();
        if (job == "cp1252" || job == "latin-1" || job == "ascii") bytes = line.toLatin1();
        if (job == "cp850") bytes = line.toLatin1().replace('\xE9', '\x82');
        if (job == "utf-16") {
            bytes = "\xFE\xFF";
            for (QChar c : line) bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        }
        ASSERT_FALSE(bytes.isEmpty());
        write_file(input_, bytes.toStdString());
        choose(input_);
        box->setCurrentIndex(i);
        EXPECT_FALSE(app_->problem_line()->isVisible()) << app_->problem_text().toStdString();
        build();
        ASSERT_EQ(seam_->boxes.size(), 1u);
        EXPECT_EQ(seam_->boxes[0].title, "Success") << seam_->boxes[0].text.toStdString();
        const std::string text = page_text(pdf());
        EXPECT_TRUE(first_value_is_clean(pdf())) << text;
        EXPECT_NE(text.find((ascii ? QString("Cafe") : name).toStdString()), std::string::npos) << text;
        fs::remove(pdf());
    }
}

// A byte-order mark that the choice would not take as one: the line says
// so and offers the choice that does; taking it builds the first value
// without the mark.
TEST_F(WindowTest, ByteOrderMarkOffersItsChoice) {
    const std::string record = "PRD-1               Name,LOT1,400638133393,\n";
    std::string utf16le = "\xFF\xFE";
    for (char c : record) utf16le.append(1, c).append(1, '\0');
    struct Case {
        std::string bytes;
        const char* chosen;  // shown name
        QString said;
        const char* offered;  // job name
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF" + record, "UTF-8",
         "UTF-8 keeps this file's UTF-8 byte-order mark in the first value: use UTF-8 with BOM", "utf-8-sig"},
        {"\xEF\xBB\xBF" + record, "Windows-1252",
         "Windows-1252 keeps this file's UTF-8 byte-order mark in the first value: use UTF-8 with BOM",
         "utf-8-sig"},
        {utf16le, "UTF-8", "UTF-8 cannot read this file's UTF-16 byte-order mark: use UTF-16", "utf-16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        app_->encoding_box()->setCurrentIndex(app_->encoding_box()->findText(c.chosen));
        write_file(input_, c.bytes);
        choose(input_);
        EXPECT_EQ(app_->problem_text(), c.said);
        follow_problem_link();
        EXPECT_EQ(app_->encoding(), c.offered);
        EXPECT_FALSE(app_->problem_line()->isVisible());
        build();
        ASSERT_EQ(seam_->boxes.size(), 1u);
        EXPECT_EQ(seam_->boxes[0].title, "Success");
        EXPECT_TRUE(first_value_is_clean(pdf())) << page_text(pdf());
        fs::remove(pdf());
    }
    // A file without a mark, and a choice changed to the one offered, say nothing.
    write_file(input_, "\xEF\xBB\xBF" + record);
    app_->encoding_box()->setCurrentIndex(app_->encoding_box()->findText("UTF-8"));
    choose(input_);
    EXPECT_TRUE(app_->problem_line()->isVisible());
    app_->encoding_box()->setCurrentIndex(app_->encoding_box()->findText("UTF-8 with BOM"));
    EXPECT_FALSE(app_->problem_line()->isVisible());
    write_file(input_, record);
    app_->encoding_box()->setCurrentIndex(app_->encoding_box()->findText("UTF-8"));
    choose(input_);
    EXPECT_FALSE(app_->problem_line()->isVisible());
}

// No program for the PDF or the folder: a box that says so with the path,
// which "Copy path" copies; with one, nothing is shown.
TEST_F(WindowTest, OpenFailureSaysSoWithThePath) {
    choose(input_);
    build();
    const QString out = q(pdf());
    const QString folder = q(in_dir_.path());
    seam_->boxes.clear();
    seam_->launch_works = false;
    QTest::mouseClick(button("Open PDF"), Qt::LeftButton);
    QTest::mouseClick(button("Show in folder"), Qt::LeftButton);
    ASSERT_EQ(seam_->boxes.size(), 2u);
    EXPECT_EQ(seam_->boxes[0].kind, "warning_with_path");
    EXPECT_EQ(seam_->boxes[0].title, "Open PDF");
    EXPECT_EQ(seam_->boxes[0].text, "No program could be started to open the PDF:\n" + out);
    EXPECT_EQ(seam_->boxes[0].path, out);
    EXPECT_EQ(seam_->boxes[1].title, "Show in folder");
    EXPECT_EQ(seam_->boxes[1].text, "No file manager could be started to show the folder:\n" + folder);
    EXPECT_EQ(seam_->boxes[1].path, folder);
    seam_->boxes.clear();
    seam_->launched.clear();
    seam_->launch_works = true;
    QTest::mouseClick(button("Open PDF"), Qt::LeftButton);
    QTest::mouseClick(button("Show in folder"), Qt::LeftButton);
    EXPECT_TRUE(seam_->boxes.empty());
    ASSERT_EQ(seam_->launched.size(), 2);
    EXPECT_EQ(seam_->launched[0], QUrl::fromLocalFile(out).toString());
#ifdef _WIN32
    EXPECT_EQ(seam_->launched[1], "explorer.exe /select, " + out);
#else
    EXPECT_EQ(seam_->launched[1], QUrl::fromLocalFile(folder).toString());
#endif
}

// The toolkit's box: "Copy path" puts the path on the clipboard and leaves
// the box open; OK closes it.
TEST(QtDialogsBox, CopyPathCopiesAndStays) {
    QWidget parent;
    parent.show();
    const QString path = QString::fromUtf8("/labels/Étiquettes/batch_0503250907.pdf");
    QApplication::clipboard()->clear();
    bool still_open = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "No program could be started to open the PDF:\n" + path);
        QPushButton* copy = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == "Copy path") copy = qobject_cast<QPushButton*>(b);
        }
        ASSERT_NE(copy, nullptr);
        copy->click();
        QApplication::processEvents();
        still_open = box->isVisible();
        box->button(QMessageBox::Ok)->click();
    });
    QtDialogs().warning_with_path(&parent, "Open PDF",
                                  "No program could be started to open the PDF:\n" + path, path);
    EXPECT_TRUE(still_open);
    EXPECT_EQ(QApplication::clipboard()->text(), path);
}

// The words of the groups and of a decoding failure.
TEST(ProblemWords, SummariesPlacesAndDecodeFailures) {
    using labels::JobWarning;
    using labels::WarningKind;
    WarningLog log;
    labels::JobReport report;
    report.pages = 5;
    EXPECT_EQ(problem_summary(report, log), "");
    report.pages = 0;
    EXPECT_EQ(problem_summary(report, log), "the file has no records: the PDF has no pages");
    report.pages = 5;
    for (std::int64_t r = 1; r <= 3; ++r) {
        // Two barcodes of one record count as one record.
        log.add(JobWarning{WarningKind::ValueLeftOut, r, "EAN-13 value 'x' ...", std::uint64_t(r + 1)});
        log.add(JobWarning{WarningKind::ValueLeftOut, r, "EAN-13 value 'y' ...", std::uint64_t(r + 1)});
    }
    EXPECT_EQ(problem_summary(report, log), "3 records without a barcode");
    EXPECT_EQ(entry_places(log.entries()[0]), "3 records");
    EXPECT_EQ(place_words(log.entries()[0].places[2]), "record 3, line 4");
    log.add(JobWarning{WarningKind::MissingPicture, 1, "Image not found: a.png", 2});
    log.add(JobWarning{WarningKind::MissingPicture, 2, "Image not found: a.png", 3});
    EXPECT_EQ(problem_summary(report, log), "3 warnings");
    EXPECT_EQ(entry_places(log.entries()[2]), "on 2 pages");
    EXPECT_EQ(entry_places(log.entries()[2], true), "on 2 labels");  // on a sheet

    // A huge job's list stays small: entries and places beyond the bounds are counted only.
    WarningLog many;
    for (std::int64_t r = 1; r <= 3000; ++r) {
        many.add(JobWarning{WarningKind::ValueLeftOut, r, "value " + std::to_string(r), std::nullopt});
        for (int twice = 0; twice < 2;
             ++twice) {  // two pictures of one file on each page: one entry, one page
            many.add(JobWarning{WarningKind::MissingPicture, r, "Image not found: b.png", std::nullopt});
        }
    }
    EXPECT_EQ(many.entries().size(), MAX_PROBLEM_ENTRIES);
    EXPECT_EQ(many.entries()[1].records, 3000u);  // an entry listed goes on counting
    EXPECT_EQ(many.entries()[1].places.size(), MAX_PROBLEM_PLACES);
    EXPECT_EQ(many.unlisted(), 3000u - (MAX_PROBLEM_ENTRIES - 1));
    EXPECT_EQ(
        problem_summary(report, many),
        QString("%1 warnings")
            .arg(QLocale(QLocale::English).toString(qulonglong(MAX_PROBLEM_ENTRIES + many.unlisted()))));

    struct Case {
        labels::DecodeError error;
        QString encoding, words;
    };
    const Case cases[] = {
        {{"", 6, 14, "\xE9", 0, "cp1252"},
         "utf-8",
         "line 6, column 14: byte 0xE9 is not UTF-8; the file may be in Windows-1252"},
        {{"", 1, 1, "\xFF", 0, "utf-16"},
         "utf-8-sig",
         "line 1, column 1: byte 0xFF is not UTF-8 with BOM; the file may be in UTF-16"},
        {{"", 2, 1, "\xD8\x3D", 0, ""}, "utf-16", "line 2, column 1: bytes 0xD8 0x3D are not UTF-16"},
        {{"", 1, 3, "", 0xDC00, "utf-32"},
         "utf-7",
         "line 1, column 3: unpaired surrogate U+DC00 is not UTF-7; the file may be in UTF-32"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error_words(c.error, c.encoding), c.words);
}
