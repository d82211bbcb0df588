// The label job: one input file and one layout in, a PDF out, saved at the
// output path only when every page has been drawn. Each record gives a
// label, or as many as the layout's `copies` say; each label is a page of
// its own, or takes a position on the sheets of the layout's `sheet`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "labels/layout.h"
#include "pdf/canvas.h"
#include "labels/record.h"
#include "labels/warning.h"
#include "platform/platform.h"

namespace labels {

inline constexpr std::string_view APP_TITLE =
    "Varnelle Label Generator Application - Version 1.0 (Quillan) SP";
inline constexpr std::string_view APP_AUTHOR = "https://varnellequillan.com";  // the maker's web address

// What a label job made: filled in as it goes, complete when build_pdf returns.
struct JobReport {
    std::uint64_t pages = 0;                        // pages in the document
    std::uint64_t labels = 0;                       // labels drawn, copies included
    std::map<WarningKind, std::uint64_t> warnings;  // warnings by kind; a kind without any is absent
};

// How a label job reads its input and where it reports.
struct JobOptions {
    std::string delimiter = ",";        // header mode's column separator, one character
    std::string encoding = "utf-8";     // the input's text encoding
    std::optional<std::int64_t> limit;  // at most this many labels, copies included; none or 0: every label
    std::ostream* warnings = nullptr;   // where warning lines go; standard output when null
    std::filesystem::path picture_dir;  // relative picture paths start here; empty: the working directory
    // The position of the first label on the first sheet, from 1, in place
    // of the sheet's `first`; nullopt: the sheet's. Other than 1 without a
    // sheet, or beyond the sheet's positions, fails the job.
    std::optional<std::int64_t> first;
    // The sheet catalogue a layout's sheet template is looked up in; empty:
    // default_sheet_catalogue() (labels/sheets.h), beside the program.
    std::filesystem::path sheet_catalogue;
    // What the run adds to the layout's copies, counters and dates: a
    // multiplier of every record's labels, counter starts, the moment the
    // dates are taken from (nullopt: the local clock when the job starts).
    LabelValueOptions values;

    // Called on the job's thread with the labels drawn so far and, once the
    // input has been counted (a pass over a regular file before the first
    // page; never for a pipe), the number of labels the job makes: at the
    // start, at most every PROGRESS_INTERVAL while pages are drawn, and once
    // with the last page. Null: nothing is counted or reported.
    std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)> progress;
    // When it points to true, the job stops before its next page (or record
    // counted) with CancelledError, leaving output_pdf as it was.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the job's thread for every warning, in page order, as its
    // line goes to `warnings` (the lines themselves are unchanged). Null: none.
    std::function<void(const JobWarning&)> on_warning;
    // Where the job counts what it made (pages, labels, warnings by kind);
    // null: nowhere.
    JobReport* report = nullptr;
    // The dots per inch of the printer render_pages draws for, used as the
    // layout's page.printer_dpi when the layout has none (a layout's own
    // printer_dpi holds as written). build_pdf does not look at it.
    std::optional<int> snap_dpi;
};

inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{10};

// Reads the records of an input file (STANDARD_INPUT, "-": standard input)
// as the label job does (leading variable line, header or headerless mode)
// and hands them to `sink`, in order, until they run out or `sink` returns
// false. Uses the options' delimiter and encoding; throws InputError, also
// when the file changes while it is read.
void read_records(const std::filesystem::path& input_txt, const Layout& layout, const JobOptions& options,
                  const std::function<bool(Record)>& sink);

// Runs one label job. Returns when the document has been saved at
// output_pdf; throws (labels::JobError, pdf::Error) on the first failure,
// leaving output_pdf as it was. An input file that changes while the job
// runs (truncated, appended to, rewritten) fails it with InputError.
void build_pdf(const std::filesystem::path& input_txt, const std::filesystem::path& layout_path,
               const std::filesystem::path& output_pdf, const JobOptions& options);

// The same with the delimiter, the encoding and the limit given, warnings on
// standard output and pictures from the working directory.
void build_pdf(const std::filesystem::path& input_txt, const std::filesystem::path& layout_path,
               const std::filesystem::path& output_pdf, std::string_view delimiter = ",",
               std::string_view encoding = "utf-8", std::optional<std::int64_t> limit = std::nullopt);

// Where render_pages draws page `index` (from 0) of width x height points.
using PageCanvasFor = std::function<pdf::Canvas&(std::int64_t index, double width_pt, double height_pt)>;

// Draws the first `count` pages of the job build_pdf would run (sheets,
// when the layout has one), each on the canvas `canvas_for` hands out for
// it, and writes nothing. Fails as build_pdf would on those pages. Returns
// the number of pages drawn (fewer when the input has fewer labels). The
// options' progress (with the total after a counting pass over a regular
// file), cancel, report and snap_dpi are honoured as by build_pdf.
std::int64_t render_pages(const std::filesystem::path& input_txt, const std::filesystem::path& layout_path,
                          const JobOptions& options, std::int64_t count, const PageCanvasFor& canvas_for);

// An outside library the engine runs with, and its version as the library
// itself reports it at run time.
struct LibraryVersion {
    std::string name;     // "zint"
    std::string version;  // "2.11.1"
};

// The engine's outside libraries that report a version: zint, ICU,
// libdeflate, HarfBuzz.
std::vector<LibraryVersion> library_versions();

// The label page's size in points (label_size_mm): the larger side across
// in landscape, the smaller across in portrait. It is the document's page
// without a sheet.
std::pair<double, double> page_size_pt(const PageConfig& page);

// The labels one page of the job holds: 1, or the positions of the
// layout's sheet; and the position of the first label on the first page
// (from 0) with the options' `first`. Throws as build_pdf does for a
// `first` that does not fit.
struct PageCapacity {
    std::int64_t positions = 1;
    std::int64_t first = 0;
};
PageCapacity page_capacity(const Layout& layout, const JobOptions& options);

// The timestamped output name of a UTF-8 path: the path without its
// extension, "_", DDMMYYHHMM, ".pdf". `windows` also splits at backslashes.
std::string timestamped_output_name(std::string_view path, const platform::LocalTime& t,
#ifdef _WIN32
                                    bool windows = true
#else
                                    bool windows = false
#endif
);

}  // namespace labels
