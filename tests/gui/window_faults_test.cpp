// The choices kept between two runs of the window, and the small faults an
// operator met: mnemonics, drops, the path field's focus and paste, the
// default button's focus, the preview's zoom limits and where it opens.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSettings>

#include "settings.h"
#include "window_fixture.h"

using namespace labels::gui;
using namespace testing_support;
using namespace window_test;

// The folder, the last ten files and the encoding come back in the next
// run; the file dialog opens in that folder, "Recent" lists the files, the
// latest first, and chooses them.
TEST_F(WindowTest, ChoicesAreKeptAcrossTwoRuns) {
    std::vector<fs::path> files;
    for (int i = 0; i < 12; ++i) {
        fs::create_directories(in_dir_ / std::to_string(i));
        files.push_back(in_dir_ / std::to_string(i) / "batch.txt");
        write_file(files.back(), shipped_records(1));
        choose(files.back());
    }
    choose(files[5]);  // chosen again: first, and once
    app_->encoding_box()->setCurrentIndex(app_->encoding_box()->findText("Windows-1252"));
    fs::remove(files[11]);

    make_app();  // the next run
    EXPECT_EQ(app_->encoding(), "cp1252");
    EXPECT_EQ(app_->txt_path.get(), "");  // nothing is chosen at start
    EXPECT_EQ(app_->status.get(), "Select a TXT file using 'Open File'.");
    QStringList expected{q(files[5])};
    for (int i = 11; i >= 2; --i) {
        if (i != 5) expected << q(files[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(app_->recent_files(), expected);
    QTest::mouseClick(button("Open File"), Qt::LeftButton);  // cancelled
    EXPECT_EQ(seam_->folders.back(), q(files[5].parent_path()));

    auto* menu = app_->recent_button()->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), RECENT_FILES);
    EXPECT_TRUE(actions[0]->text().endsWith(q(files[5])));
    EXPECT_FALSE(actions[1]->isEnabled());  // files[11], deleted since
    actions[2]->trigger();
    EXPECT_EQ(app_->txt_path.get(), q(files[10]));
    EXPECT_EQ(app_->status.get(), "Selected: " + q(files[10]));
    EXPECT_EQ(app_->recent_files().front(), q(files[10]));

    // Kept where the toolkit keeps an application's settings, under the program's names.
    QSettings kept(QSettings::defaultFormat(), QSettings::UserScope, "Varnelle Quillan",
                   "Varnelle Label Generator");
    EXPECT_EQ(kept.value("input/encoding").toString(), "cp1252");
    EXPECT_EQ(kept.value("files/recent").toStringList().front(), q(files[10]));
}

// Every button underlines the letter of its Alt shortcut ("Open PDF" has
// no lower-case d: its D).
TEST_F(WindowTest, EveryButtonUnderlinesItsShortcutLetter) {
    const auto buttons = app_->findChildren<MnemonicButton*>();
    ASSERT_GE(buttons.size(), 6);
    for (const MnemonicButton* b : buttons) {
        const QString key = b->shortcut().toString();  // "Alt+D"
        ASSERT_TRUE(key.startsWith("Alt+")) << key.toStdString();
        const qsizetype at = b->shown_text().indexOf('&');
        ASSERT_GE(at, 0) << b->text().toStdString();
        EXPECT_EQ(b->shown_text().mid(at + 1, 1).toUpper(), key.mid(4)) << b->text().toStdString();
        EXPECT_EQ(QString(b->shown_text()).remove('&'), b->text());
    }
    EXPECT_EQ(button("Open PDF")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_D));
    EXPECT_EQ(static_cast<MnemonicButton*>(button("Open PDF"))->shown_text(), "Open P&DF");
    EXPECT_EQ(static_cast<MnemonicButton*>(button("Show in folder"))->shown_text(), "Show in &folder");
}

// A drop is taken as a copy (the file stays where it is), of one file only:
// a folder, or a drag that can only move, is refused before it is dropped.
TEST_F(WindowTest, DropsAreCopiesOfOneFile) {
    struct Case {
        const char* what;
        fs::path dropped;
        Qt::DropActions actions;
        bool taken;
    };
    fs::create_directory(in_dir_ / "folder");
    const Case cases[] = {
        {"a file, copy or move, move proposed", input_, Qt::CopyAction | Qt::MoveAction, true},
        {"a folder", in_dir_ / "folder", Qt::CopyAction | Qt::MoveAction, false},
        {"a file that can only be moved", input_, Qt::MoveAction, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_app();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(q(c.dropped))});
        QDragEnterEvent enter(QPoint(10, 10), c.actions, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(Qt::MoveAction);
        enter.setAccepted(false);
        QApplication::sendEvent(app_.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        QDragMoveEvent move(QPoint(12, 12), c.actions, &data, Qt::LeftButton, Qt::NoModifier);
        move.setDropAction(Qt::MoveAction);
        move.setAccepted(false);
        QApplication::sendEvent(app_.get(), &move);
        EXPECT_EQ(move.isAccepted(), c.taken);
        QDropEvent drop(QPointF(12, 12), c.actions, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(app_.get(), &drop);
        if (c.taken) {
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
            EXPECT_EQ(move.dropAction(), Qt::CopyAction);
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
            EXPECT_EQ(app_->txt_path.get(), q(c.dropped));
        } else {
            EXPECT_EQ(app_->txt_path.get(), "");
            EXPECT_EQ(app_->status.get(), "Select a TXT file using 'Open File'.");
        }
    }
}

// Tab never stops in the read-only path field; Ctrl+V takes a path (as
// typed, quoted as "Copy as path" gives it, or a file URL) from the
// clipboard as a drop would, and says so when it holds none.
TEST_F(WindowTest, ThePathFieldTakesNoFocusAndPasteChoosesAFile) {
    choose(input_);  // Preview on, so Tab has all its stops
    EXPECT_EQ(app_->entry->focusPolicy(), Qt::NoFocus);
    button("Open File")->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), app_->entry);
    }
    fs::create_directory(in_dir_ / "other");
    const fs::path other = in_dir_ / "other" / "labels.txt";
    write_file(other, shipped_records(1));
    struct Case {
        QString clipboard;
        fs::path chosen;  // empty: nothing chosen
    };
    const Case cases[] = {
        {q(other), other},
        {"\"" + q(input_) + "\"", input_},
        {QUrl::fromLocalFile(q(other)).toString(), other},
        {q(in_dir_ / "other"), {}},
        {"not a path", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard.toStdString());
        choose(input_);
        QApplication::clipboard()->setText(c.clipboard);
        QTest::keyClick(app_.get(), Qt::Key_V, Qt::ControlModifier);
        if (!c.chosen.empty()) {
            EXPECT_EQ(app_->txt_path.get(), q(c.chosen));
            EXPECT_EQ(app_->status.get(), "Selected: " + q(c.chosen));
        } else {
            EXPECT_EQ(app_->txt_path.get(), q(input_));
            EXPECT_EQ(app_->problem_text(), "The clipboard holds no path of an existing file.");
        }
    }
}

// The default button looks otherwise when it has the focus than when it has
// not (the style draws its default frame alike either way).
TEST_F(WindowTest, TheDefaultButtonShowsItsFocus) {
    QPushButton* build_btn = button("Build PDF");
    ASSERT_TRUE(build_btn->isDefault());
    button("Open File")->setFocus(Qt::TabFocusReason);
    const QImage without = build_btn->grab().toImage();
    build_btn->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(build_btn->hasFocus());
    const QImage with = build_btn->grab().toImage();
    EXPECT_NE(with, without);
}

// The zoom buttons are off at the smallest and the largest zoom; the
// preview opens over the window and stays within the screen as it grows.
TEST_F(WindowTest, PreviewZoomLimitsAndPlace) {
    const QRect free = app_->screen()->availableGeometry();
    // Off the screen's middle, with room for the preview centred over it.
    app_->move(free.center().x() - app_->width() / 2 + 20, free.top() + free.height() / 4);
    choose(input_);
    QTest::mouseClick(button("Preview"), Qt::LeftButton);
    PreviewWindow* preview = app_->preview_window();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    auto where = [&] {
        const QRect f = preview->frameGeometry(), a = app_->frameGeometry();
        return QString("preview %1,%2 %3x%4 (min %5x%6), window %7,%8 %9x%10, free %11,%12 %13x%14")
            .arg(f.x())
            .arg(f.y())
            .arg(f.width())
            .arg(f.height())
            .arg(preview->minimumSizeHint().width())
            .arg(preview->minimumSizeHint().height())
            .arg(a.x())
            .arg(a.y())
            .arg(a.width())
            .arg(a.height())
            .arg(free.x())
            .arg(free.y())
            .arg(free.width())
            .arg(free.height())
            .toStdString();
    };
    const QPoint off = preview->frameGeometry().center() - app_->frameGeometry().center();
    EXPECT_LE(off.manhattanLength(), 4) << where();
    EXPECT_TRUE(free.contains(preview->frameGeometry())) << where();

    auto zoom_button = [&](const QString& text) {
        for (auto* b : preview->findChildren<QPushButton*>()) {
            if (b->text() == text) return b;
        }
        return static_cast<QPushButton*>(nullptr);
    };
    QPushButton* out = zoom_button("Zoom &out");
    QPushButton* in = zoom_button("Zoom &in");
    ASSERT_TRUE(out && in);
    for (int i = 0; i < 8; ++i) preview->zoom_out();
    EXPECT_DOUBLE_EQ(preview->zoom(), 0.5);
    EXPECT_FALSE(out->isEnabled());
    EXPECT_TRUE(in->isEnabled());
    for (int i = 0; i < 8; ++i) preview->zoom_in();
    EXPECT_DOUBLE_EQ(preview->zoom(), 4.0);
    EXPECT_FALSE(in->isEnabled());
    EXPECT_TRUE(out->isEnabled());
    EXPECT_TRUE(free.contains(preview->frameGeometry()))
        << where() << " image " << preview->image().width() << "x" << preview->image().height();
}
