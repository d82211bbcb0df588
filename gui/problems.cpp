/*
 * Folds a job's warnings into grouped entries and words them for the window. WarningLog::add takes
 * them one by one while the job runs; problem_summary and ProblemList then read the log without
 * changing it. The dialog copies what it needs into tree rows, so the log need not outlive the
 * constructor, and text() reads those rows back.
 */
#include "problems.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "encodings.h"

namespace labels::gui {

namespace {

// The fixed English locale groups digits with commas whatever the system's locale: 12345 becomes
// "12,345".
QString number(std::uint64_t n) { return QLocale(QLocale::English).toString(static_cast<qulonglong>(n)); }

// "1 page", "3 pages".
QString counted(std::uint64_t n, const char* one, const char* many) {
    return number(n) + ' ' + QLatin1String(n == 1 ? one : many);
}

bool is_picture(labels::WarningKind kind) {
    return kind == labels::WarningKind::MissingPicture || kind == labels::WarningKind::MissingBackground;
}

}  // namespace

void WarningLog::add(const labels::JobWarning& w) {
    const std::int64_t record = w.record.value_or(0);
    // Only the record counted last is compared, so a record's warnings must arrive together:
    // records 4, 4, 7 count as 2. This comes before the entry limit, so records whose warnings go
    // unlisted still count.
    if (w.kind == labels::WarningKind::ValueLeftOut && record != last_left_out_) {
        ++records_left_out_;
        last_left_out_ = record;
    }
    const QString text = QString::fromStdString(w.text);
    // The kind is written as digits, so the first line break ends it and a text with line breaks
    // cannot make two keys collide.
    const QString key = QString::number(static_cast<int>(w.kind)) + '\n' + text;
    auto it = index_.find(key);
    if (it == index_.end()) {
        // A full list still counts further records on entries it has. A text without an entry adds
        // one to unlisted_ each time it comes, repeats included.
        if (entries_.size() >= MAX_PROBLEM_ENTRIES) {
            ++unlisted_;
            return;
        }
        it = index_.insert(key, entries_.size());
        entries_.push_back(Entry{w.kind, text, 0, {}, -1});
    }
    // Taken after the push_back above, which may move the entries and would leave an earlier
    // reference dangling.
    Entry& e = entries_[*it];
    // A record counts once, however many times its page gives the same warning.
    if (record != 0 && e.last_record == record) return;
    e.last_record = record;
    // Goes on past MAX_PROBLEM_PLACES, so records may exceed the number of places. Warnings
    // without a record (0) each count.
    ++e.records;
    if (e.places.size() < MAX_PROBLEM_PLACES) e.places.push_back(Place{record, w.line.value_or(0)});
}

QString problem_summary(const labels::JobReport& report, const WarningLog& log, bool printed) {
    if (log.empty() && report.pages != 0) return QString();
    if (log.empty())
        return printed ? QString("the file has no records: nothing was printed")
                       : QString("the file has no records: the PDF has no pages");
    // The kinds of unlisted warnings are not kept, so a single one rules out the wording for
    // values alone.
    bool values_only = log.unlisted() == 0;
    for (const WarningLog::Entry& e : log.entries())
        values_only = values_only && e.kind == labels::WarningKind::ValueLeftOut;
    if (values_only)
        return counted(log.records_left_out(), "record without a barcode", "records without a barcode");
    // Counts entries, not occurrences: one picture missing on 30 pages is 1 warning.
    return counted(log.entries().size() + log.unlisted(), "warning", "warnings");
}

QString place_words(const WarningLog::Place& place) {
    QString words = "record " + number(static_cast<std::uint64_t>(place.record));
    if (place.line) words += ", line " + number(place.line);
    return words;
}

QString entry_places(const WarningLog::Entry& entry, bool labels_share_pages) {
    if (is_picture(entry.kind)) {
        return "on " + (labels_share_pages ? counted(entry.records, "label", "labels")
                                           : counted(entry.records, "page", "pages"));
    }
    if (entry.records == 1 && !entry.places.empty()) return place_words(entry.places.front());
    return counted(entry.records, "record", "records");
}

QString decode_error_words(const labels::DecodeError& error, const QString& encoding) {
    QString what;
    if (error.bytes.empty()) {
        what = "unpaired surrogate U+" +
               QString::number(static_cast<uint>(error.surrogate), 16).toUpper().rightJustified(4, '0') +
               " is";
    } else {
        QStringList bytes;
        // Through unsigned char, since a signed char would turn 0xE9 into a negative number and
        // print more than two digits.
        for (char b : error.bytes) {
            bytes << "0x" +
                         QString::number(static_cast<unsigned char>(b), 16).rightJustified(2, '0').toUpper();
        }
        what =
            (bytes.size() == 1 ? "byte " : "bytes ") + bytes.join(' ') + (bytes.size() == 1 ? " is" : " are");
    }
    // One arg() call with all four strings fills the markers in a single pass, so a "%" sequence
    // inside an argument is not replaced in turn.
    QString words = QString("line %1, column %2: %3 not %4")
                        .arg(number(error.line), number(error.column), what, encoding_shown(encoding));
    if (!error.likely_encoding.empty()) {
        words += "; the file may be in " + encoding_shown(QString::fromStdString(error.likely_encoding));
    }
    return words;
}

ProblemList::ProblemList(const QString& input_name, const WarningLog& log, QWidget* parent)
    : QDialog(parent) {
    // Closing deletes the dialog, so it must be created with new, and a plain pointer to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Warnings - " + input_name);
    auto* root = new QVBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({"Warning", "Where"});
    tree_->setUniformRowHeights(true);
    bool any_children = false;
    for (const WarningLog::Entry& e : log.entries()) {
        auto* item = new QTreeWidgetItem(tree_, {e.text, entry_places(e, log.labels_share_pages())});
        item->setToolTip(0, e.text);
        // A single record already stands in the "Where" column, and a picture shows just its
        // count, so neither gets child rows.
        if (is_picture(e.kind) || e.records < 2) continue;
        any_children = true;
        for (const WarningLog::Place& p : e.places) new QTreeWidgetItem(item, {QString(), place_words(p)});
        // An entry of 250 records lists 100 places, then "and 150 more".
        if (e.records > e.places.size()) {
            new QTreeWidgetItem(item, {QString(), "and " + number(e.records - e.places.size()) + " more"});
        }
    }
    if (log.unlisted()) {
        new QTreeWidgetItem(
            tree_,
            {"and " + counted(log.unlisted(), "more warning", "more warnings") + ", not listed", QString()});
    }
    tree_->setRootIsDecorated(any_children);
    tree_->expandAll();
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(false);
    root->addWidget(tree_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* copy = buttons->addButton("&Copy", QDialogButtonBox::ActionRole);
    copy->setToolTip("Copy the list as text");
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(text()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    root->addWidget(buttons);
    resize(640, 300);
}

QString ProblemList::text() const {
    QStringList lines;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree_->topLevelItem(i);
        // The closing "not listed" row has no second column, hence no brackets. Child rows hold
        // their words in the second column alone.
        lines << (item->text(1).isEmpty() ? item->text(0) : item->text(0) + " (" + item->text(1) + ")");
        for (int k = 0; k < item->childCount(); ++k) lines << "    " + item->child(k)->text(1);
    }
    return lines.join('\n') + '\n';
}

}  // namespace labels::gui
