// The problems of a job as the window shows them: its warnings grouped (a
// missing picture once, with the number of pages; a value left out with its
// records and lines), the line under the status that sums them up, a
// decoding failure in plain words, and the list window.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

#include "labels/errors.h"
#include "labels/job.h"
#include "labels/warning.h"

class QTreeWidget;

namespace labels::gui {

// At most this many entries are listed, and this many records for each;
// what comes beyond is counted only, so a huge job's list stays small.
inline constexpr std::size_t MAX_PROBLEM_ENTRIES = 1000;
inline constexpr std::size_t MAX_PROBLEM_PLACES = 100;

// The warnings of one job, one entry per kind and text, in the order they first came.
class WarningLog {
public:
    struct Place {
        std::int64_t record = 0;  // from 1; 0: not tied to a record
        std::uint64_t line = 0;   // the input line it was read from (from 1); 0: not known
    };
    struct Entry {
        labels::WarningKind kind = labels::WarningKind::MissingPicture;
        QString text;                   // the warning's text
        std::uint64_t records = 0;      // how many records (pages) it arose on
        std::vector<Place> places;      // the first MAX_PROBLEM_PLACES of them
        std::int64_t last_record = -1;  // the record counted last (warnings come in page order)
    };

    // Takes one warning; the job hands them over in page order.
    void add(const labels::JobWarning& warning);

    const std::vector<Entry>& entries() const { return entries_; }
    // Warnings beyond MAX_PROBLEM_ENTRIES entries, counted only.
    std::uint64_t unlisted() const { return unlisted_; }
    // Records with a value left out.
    std::uint64_t records_left_out() const { return records_left_out_; }
    bool empty() const { return entries_.empty() && unlisted_ == 0; }
    // Whether the job put several labels on a page (a sheet): a picture is
    // then counted on labels, not pages.
    bool labels_share_pages() const { return labels_share_pages_; }
    void set_labels_share_pages(bool shared) { labels_share_pages_ = shared; }

private:
    std::vector<Entry> entries_;
    QHash<QString, std::size_t> index_;  // kind and text to entry
    std::uint64_t unlisted_ = 0;
    std::uint64_t records_left_out_ = 0;
    std::int64_t last_left_out_ = -1;  // the record that counted last
    bool labels_share_pages_ = false;
};

// The line under the status after a job that ended with `report` and
// `log`: "the file has no records: the PDF has no pages" ("...: nothing was
// printed" when `printed`, the job a print), "1 record without a barcode"
// (values left out alone), "2 warnings"; empty when all is well.
QString problem_summary(const labels::JobReport& report, const WarningLog& log, bool printed = false);

// Where an entry arose, in words: "on 3 pages" for a picture ("on 3
// labels" where labels share pages), "record 2, line 4" for one value, "3
// records" for more.
QString entry_places(const WarningLog::Entry& entry, bool labels_share_pages = false);
// One place: "record 2, line 4" ("record 2" when the line is not known).
QString place_words(const WarningLog::Place& place);

// A decoding failure in plain words, the encoding named as the window
// names it: "line 6, column 14: byte 0xE9 is not UTF-8; the file may be in
// Windows-1252". `encoding` is the job's name of the one the file was read in.
QString decode_error_words(const labels::DecodeError& error, const QString& encoding);

// The list of a job's warnings: one row for each entry, and below a value's
// entry a row for each of its records.
class ProblemList : public QDialog {
    Q_OBJECT
public:
    ProblemList(const QString& input_name, const WarningLog& log, QWidget* parent = nullptr);
    QTreeWidget* tree() const { return tree_; }
    // The list as plain text, one line a row (what "Copy" copies).
    QString text() const;

private:
    QTreeWidget* tree_ = nullptr;
};

}  // namespace labels::gui
