// What a job tells about itself (its report and its warnings one by one),
// and an input file that changes while the job runs.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "job_fixture.h"
#include "labels/errors.h"
#include "labels/job.h"

using namespace labels;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path PICS = fs::path(LABELS_FIXTURES) / "pictures";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

// Every warning reaches the callback once, in page order, with its kind,
// its record and the text of its line; the lines are as they always were,
// and the report counts pages, labels and warnings by kind. Pages whose
// pictures are read on the job's own thread (the first with the logo) and
// pages drawn on the others count alike.
TEST(JobOutcome, ReportAndWarningsOneByOne) {
    Job job;
    std::string records;
    for (int i = 1; i <= 60; ++i) records.append("R").append(std::to_string(i)).append("\n");
    job.input(records).layout(R"({"page": {"background_image": "nope.png"},
        "images": [{"file": "rgba_40x20.png", "x_mm": 0, "y_mm": 0, "width_mm": 5},
                   {"file": "gone.png", "x_mm": 10, "y_mm": 0, "width_mm": 5}]})");
    std::ostringstream lines;
    std::vector<JobWarning> seen;
    JobReport report;
    JobOptions options;
    options.warnings = &lines;
    options.picture_dir = PICS;
    options.report = &report;
    options.on_warning = [&](const JobWarning& w) { seen.push_back(w); };
    build_pdf(job.path("input.txt"), job.path("layout.json"), job.path("out.pdf"), options);

    EXPECT_EQ(report.pages, 60u);
    EXPECT_EQ(report.labels, 60u);
    EXPECT_EQ(report.warnings, (std::map<WarningKind, std::uint64_t>{{WarningKind::MissingBackground, 60},
                                                                     {WarningKind::MissingPicture, 60}}));
    const std::vector<std::string> written = lines_of(lines.str());
    ASSERT_EQ(seen.size(), 120u);
    ASSERT_EQ(written.size(), 120u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const bool background = i % 2 == 0;
        EXPECT_EQ(seen[i].kind, background ? WarningKind::MissingBackground : WarningKind::MissingPicture)
            << i;
        EXPECT_EQ(seen[i].record, static_cast<std::int64_t>(i / 2 + 1)) << i;
        EXPECT_EQ(seen[i].text, background ? "Background not found: nope.png (No such file or directory)"
                                           : "Image not found: gone.png (No such file or directory)");
        EXPECT_EQ(written[i], "[WARN] " + seen[i].text);
    }
}

// An input file that is truncated, appended to or rewritten while the job
// runs fails the job, naming the file, and leaves no PDF: whether the
// change comes before the records are read (after the pages were counted)
// or after the last page was drawn.
TEST(JobOutcome, InputThatChangesFailsTheJob) {
    std::string records;
    for (int i = 0; i < 6000; ++i)
        records += "RECORD-" + std::to_string(100000 + i) + "      Name,LOT,12345\n";
    ASSERT_GT(records.size(), 3u * 65536);  // read in several pieces
    struct Case {
        const char* what;
        bool at_end;  // at the last report, when every page is drawn; else before the first page
        std::string (*change)(const std::string&);
    };
    const Case cases[] = {
        {"truncated", false, [](const std::string& r) { return r.substr(0, r.size() / 2); }},
        {"appended to", false, [](const std::string& r) { return r + "ONE MORE\n"; }},
        {"rewritten, same size", false,
         [](const std::string& r) {
             std::string s = r;
             s[s.size() / 2] = s[s.size() / 2] == 'X' ? 'Y' : 'X';
             return s;
         }},
        {"rewritten, same size, at the end", true,
         [](const std::string& r) {
             std::string s = r;
             s[10] = 'X';
             return s;
         }},
        {"truncated at the end", true, [](const std::string& r) { return r.substr(0, 100); }},
    };
    for (const Case& c : cases) {
        Job job;
        job.input(records).layout(R"({"fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 10}]})");
        // An older time, so that a rewrite within the same clock tick still shows.
        fs::last_write_time(job.path("input.txt"),
                            fs::last_write_time(job.path("input.txt")) - std::chrono::hours(1));
        bool changed = false;
        JobOptions options;
        std::ostringstream warnings;
        options.warnings = &warnings;
        options.progress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
            if (changed || !total || (c.at_end && done != *total)) return;
            write_file(job.path("input.txt"), c.change(records));
            changed = true;
        };
        std::string error;
        try {
            build_pdf(job.path("input.txt"), job.path("layout.json"), job.path("out.pdf"), options);
        } catch (const InputError& e) {
            error = e.what();
        }
        EXPECT_TRUE(changed) << c.what;
        EXPECT_EQ(error.rfind("input file '" + job.path("input.txt").string() +
                                  "' changed while the job was reading it (",
                              0),
                  0u)
            << c.what << ": " << error;
        EXPECT_EQ(list_dir(job.dir()), (std::vector<std::string>{"input.txt", "layout.json"})) << c.what;
    }
}

// An EAN-13 value that gives no code leaves the barcode out: the page is
// drawn as for an empty value, no line is written, and the warning reaches
// the callback and the report with its record and the line it was read
// from (the leading variable line, blank lines and a quoted row's line
// break counted).
TEST(JobOutcome, BarcodeValuesLeftOutAreReportedWithTheirLine) {
    const std::string barcode = R"("type": "EAN13", "x_mm": 2, "y_mm": 6, "width_mm": 40, "height_mm": 12)";
    struct Case {
        const char* what;
        std::string layout, input;
        std::vector<std::pair<std::int64_t, std::uint64_t>> left_out;  // record, line
        std::vector<std::string> values;                               // as the texts quote them
        bool sheet = false;  // the layout's labels go three on a row of an A4 sheet
    };
    const Case cases[] = {
        {"headerless",
         R"({"has_leading_varline": true, "barcodes": [{"field": "VAR4", )" + barcode + "}]}",
         "FILE                x,y,z,\n"
         "PRD-1               A,L,400638133393,\n"
         "\n"
         "PRD-2               B,L,12AB,\n"
         "   \n"
         "PRD-3               C,L,,\n"
         "PRD-4               D,L,4006-3813-3393,\n"
         "PRD-5               E,L,40063813339,\n",
         {{2, 4}, {5, 8}},
         {"'12AB'", "'40063813339'"}},
        {"header mode",
         R"({"has_header": true, "barcodes": [{"field": "ean", )" + barcode + "}]}",
         "name,ean\nA,400638133393\n\"multi\nline\",ABC\n\nC,X\n",
         {{2, 3}, {3, 6}},
         {"'ABC'", "'X'"}},
        {"three labels on a page of a sheet",
         R"({"page": {"width_mm": 70, "height_mm": 37, "orientation": "landscape"},
             "sheet": {"template": "a4-3x8-70x37"}, "barcodes": [{"field": "VAR4", )" +
             barcode + "}]}",
         "PRD-1               A,L,400638133393,\n"
         "\n"
         "PRD-2               B,L,12AB,\n"
         "PRD-3               C,L,X,\n",
         {{2, 3}, {3, 4}},
         {"'12AB'", "'X'"},
         true},
    };
    for (const Case& c : cases) {
        Job job;
        job.input(c.input).layout(c.layout);
        std::ostringstream lines;
        std::vector<JobWarning> seen;
        JobReport report;
        JobOptions options;
        options.warnings = &lines;
        options.report = &report;
        options.on_warning = [&](const JobWarning& w) { seen.push_back(w); };
        if (c.sheet) options.sheet_catalogue = fs::path(LABELS_SOURCE_DIR) / "resources" / "sheets.json";
        build_pdf(job.path("input.txt"), job.path("layout.json"), job.path("out.pdf"), options);
        EXPECT_EQ(lines.str(), "") << c.what;
        EXPECT_EQ(report.pages, c.sheet ? 1u : report.labels) << c.what;  // a sheet: three labels on one page
        EXPECT_EQ(report.warnings,
                  (std::map<WarningKind, std::uint64_t>{{WarningKind::ValueLeftOut, c.left_out.size()}}))
            << c.what;
        ASSERT_EQ(seen.size(), c.left_out.size()) << c.what;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].kind, WarningKind::ValueLeftOut) << c.what;
            EXPECT_EQ(seen[i].record, c.left_out[i].first) << c.what;
            EXPECT_EQ(seen[i].line, c.left_out[i].second) << c.what;
            EXPECT_EQ(seen[i].text, "EAN-13 value " + c.values[i] +
                                        " does not give twelve digits: the barcode is left out");
        }
    }

    // A page whose value is left out is the page of an empty value, as mutool draws it.
    Job left_out, empty;
    const std::string layout = R"({"barcodes": [{"field": "VAR4", )" + barcode + "}]}";
    left_out.layout(layout).input("PRD-1               A,L,12AB,\n");
    empty.layout(layout).input("PRD-1               A,L,,\n");
    EXPECT_EQ(left_out.run().warnings, "");
    auto drawn = [](const fs::path& pdf) {  // the trace without its first line, which names the file
        const std::string trace = trace_page(pdf);
        return trace.substr(trace.find('\n'));
    };
    EXPECT_EQ(drawn(left_out.run().pdf), drawn(empty.run().pdf));
}
