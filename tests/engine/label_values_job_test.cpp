// Whole jobs with copies, counters and dates, read back from the PDF: the
// labels each record gives and their print order, on pages and on sheets;
// serials per label and per record; dates of the job's moment; GS1 serials
// decoded by zxing-cpp; failures that leave no PDF, in print order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "cli/cli.h"
#include "job/labels.h"
#include "labels/errors.h"
#include "labels/job.h"
#include "records/copies.h"
#include "records/dates.h"
#include "records/decode.h"
#include "tools.h"

using namespace labels;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path SOURCE = LABELS_SOURCE_DIR;
const fs::path CATALOGUE = SOURCE / "resources" / "sheets.json";

// A 70 x 37 mm label that prints the column N after "@" and, when the
// layout has it, the counter S; `extra` adds top-level members. On a sheet
// of 24 (a4-3x8-70x37) from position 23, so that the labels run over a
// sheet's end.
std::string label_layout(const std::string& extra, bool sheet) {
    return R"({"page": {"width_mm": 70, "height_mm": 37, "orientation": "landscape"}, "has_header": true,
        "fields": [{"name": "N", "x_mm": 1, "y_mm": 4, "font_size": 6, "prefix": "@"}],)" +
           std::string(sheet ? R"( "sheet": {"template": "a4-3x8-70x37", "first": 23},)" : "") + extra + "}";
}

// A counter S the label prints after its name.
const std::string SERIAL_FIELD =
    R"("fields": [{"name": "N", "x_mm": 1, "y_mm": 4, "font_size": 6, "prefix": "@"},
    {"name": "S", "x_mm": 30, "y_mm": 4, "font_size": 6, "prefix": "#"}])";

// The labels of a PDF in print order, from pdftotext's raw order (the
// content streams'): each label's name, followed by "#" and its serial
// when it prints one, space-separated.
std::string printed_labels(const fs::path& pdf) {
    const std::string text = run("pdftotext -raw " + quote(pdf) + " -").output;
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) {
        if (word[0] == '@') out += (out.empty() ? "" : " ") + word.substr(1);
        if (word[0] == '#') out += word;
    }
    return out;
}

// Pages of a job of `labels` labels: one a page, or 24 to a sheet from
// position 23.
int pages_of(int labels, bool sheet) { return sheet ? (labels == 0 ? 0 : (22 + labels + 23) / 24) : labels; }

struct Outcome {
    std::string labels;  // printed_labels, or the error
    int pages = -1;      // -1 after an error
    bool pdf = false;    // a PDF was left behind
};

Outcome run_job(const std::string& layout, const std::string& input, JobOptions options = {}) {
    TempDir dir;
    write_file(dir / "layout.json", layout);
    write_file(dir / "input.txt", input);
    std::ostringstream warnings;
    options.warnings = &warnings;
    options.sheet_catalogue = CATALOGUE;
    Outcome o;
    try {
        build_pdf(dir / "input.txt", dir / "layout.json", dir / "out.pdf", options);
        o.labels = printed_labels(dir / "out.pdf");
        o.pages = std::stoi(run("qpdf --show-npages " + quote(dir / "out.pdf")).output);
    } catch (const JobError& e) {
        o.labels = e.what();
    }
    o.pdf = fs::exists(dir / "out.pdf");
    return o;
}

int label_count(const std::string& labels) {
    if (labels.empty()) return 0;
    return 1 + static_cast<int>(std::count(labels.begin(), labels.end(), ' '));
}

std::tuple<int, std::string, std::string> cli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = run_cli(args, out, err);
    return {status, out.str(), err.str()};
}

// The one PDF a command-line job wrote in `dir`.
fs::path written_pdf(const fs::path& dir) {
    for (const std::string& name : list_dir(dir)) {
        if (name.ends_with(".pdf")) return dir / name;
    }
    return {};
}

}  // namespace

// The quantities of the records, with and without collate, on pages and on
// sheets: the labels in print order, or the job's error and no PDF.
TEST(QuantityJob, LabelsOfEachRecord) {
    struct Case {
        const char* what;
        std::string copies;  // the layout's copies (and collate) members
        const char* input;   // the rows after the header N,QTY
        const char* labels;  // without collate
        const char* collated;
        std::int64_t multiplier = 1;
        std::optional<std::int64_t> limit = std::nullopt;
    };
    const std::string field = R"("copies": {"field": "QTY"})";
    const std::string with_default = R"("copies": {"field": "QTY", "default": 2})";
    const char* const empty_no_default =
        "record 2: the 'copies' field 'QTY' is empty, and 'copies' gives no 'default'";
    const Case cases[] = {
        {"0, 1 and more", field, "A,2\nB,0\nC,3\nD,1\n", "A A C C C D", "A C D A C C"},
        {"white space and leading zeros", field, "A, 2 \nB,002\n", "A A B B", "A B A B"},
        {"empty and missing take the default", with_default, "A,3\nB,\nC\nD,  \n", "A A A B B C C D D",
         "A B C D A B C D A"},
        {"a default of 0", R"("copies": {"field": "QTY", "default": 0})", "A,\nB,1\n", "B", "B"},
        {"empty without a default", field, "A,1\nB,\nC,1\n", empty_no_default, empty_no_default},
        {"a short row without a default", field, "A,1\nB\n", empty_no_default, empty_no_default},
        {"no such column", R"("copies": {"field": "QTTY"})", "A,1\n",
         "record 1: the record has no value 'QTTY' for the 'copies' field, and 'copies' gives no 'default'",
         "record 1: the record has no value 'QTTY' for the 'copies' field, and 'copies' gives no 'default'"},
        {"a fraction", with_default, "A,1\nB,2.5\n",
         "record 2: the 'copies' field 'QTY' holds '2.5', which is not a whole number from 0 to 100000",
         "record 2: the 'copies' field 'QTY' holds '2.5', which is not a whole number from 0 to 100000"},
        {"negative", field, "A,-1\n",
         "record 1: the 'copies' field 'QTY' holds '-1', which is not a whole number from 0 to 100000",
         "record 1: the 'copies' field 'QTY' holds '-1', which is not a whole number from 0 to 100000"},
        {"a word", field, "A,1\nB,1\nC,two\n",
         "record 3: the 'copies' field 'QTY' holds 'two', which is not a whole number from 0 to 100000",
         "record 3: the 'copies' field 'QTY' holds 'two', which is not a whole number from 0 to 100000"},
        {"huge", field, "A,1\nB,100001\n",
         "record 2: the 'copies' field 'QTY' holds '100001', which is not a whole number from 0 to 100000",
         "record 2: the 'copies' field 'QTY' holds '100001', which is not a whole number from 0 to 100000"},
        {"a number for every record", R"("copies": 3)", "A,9\nB,9\n", "A A A B B B", "A B A B A B"},
        {"0 for every record", R"("copies": 0)", "A,9\nB,9\n", "", ""},
        {"--copies multiplies each quantity", field, "A,2\nB,0\nC,1\n", "A A A A C C", "A C A C A A", 2},
        {"--copies without copies", "\"collate\": false", "A\nB\n", "A A A B B B", "A B A B A B", 3},
        {"--limit counts labels", field, "A,3\nB,3\nC,3\n", "A A A B", "A B C A", 1, 4},
        {"a limit beyond the labels", field, "A,2\nB,1\n", "A A B", "A B A", 1, 10},
    };
    for (bool sheet : {false, true}) {
        for (bool collate : {false, true}) {
            for (const Case& c : cases) {
                const std::string what = std::string(c.what) + (collate ? ", collated" : "") +
                                         (sheet ? ", on sheets" : ", on pages");
                JobOptions options;
                options.values.copies = c.multiplier;
                options.limit = c.limit;
                const std::string members = c.copies + (collate ? R"(, "collate": true)" : "");
                const Outcome o =
                    run_job(label_layout(members, sheet), std::string("N,QTY\n") + c.input, options);
                const std::string expected = collate ? c.collated : c.labels;
                EXPECT_EQ(o.labels, expected) << what;
                const bool failed = expected.find("record ") == 0;
                EXPECT_EQ(o.pdf, !failed) << what;
                if (!failed) {
                    EXPECT_EQ(o.pages, pages_of(label_count(expected), sheet)) << what;
                }
            }
        }
    }
}

// Counters per label and per record, with copies and collate, on pages and
// on sheets.
TEST(QuantityJob, SerialsPerLabelAndPerRecord) {
    struct Case {
        const char* what;
        const char* counter;
        bool collate;
        const char* labels;
        std::vector<CounterStart> starts = {};
    };
    const Case cases[] = {
        {"per label", R"({"name": "S", "width": 3})", false, "A#001 A#002 C#003 C#004 C#005 D#006"},
        {"per label, collated", R"({"name": "S", "width": 3})", true, "A#001 C#002 D#003 A#004 C#005 C#006"},
        {"per record: all copies share it, a record of no labels takes none",
         R"({"name": "S", "per": "record"})", false, "A#1 A#1 C#2 C#2 C#2 D#3"},
        {"per record, collated", R"({"name": "S", "per": "record"})", true, "A#1 C#2 D#3 A#1 C#2 C#2"},
        {"start, step, prefix and suffix",
         R"({"name": "S", "start": 100, "step": 10, "prefix": "B", "suffix": "x"})", false,
         "A#B100x A#B110x C#B120x C#B130x C#B140x D#B150x"},
        {"down through 0", R"({"name": "S", "start": 2, "step": -1, "width": 2})", false,
         "A#02 A#01 C#00 C#-01 C#-02 D#-03"},
        {"--counter-start continues a series",
         R"({"name": "S", "width": 6})",
         false,
         "A#120001 A#120002 C#120003 C#120004 C#120005 D#120006",
         {{"S", 120001}}},
    };
    for (bool sheet : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (sheet ? ", on sheets" : ", on pages");
            JobOptions options;
            options.values.counter_starts = c.starts;
            const std::string layout =
                std::string(R"({"page": {"width_mm": 70, "height_mm": 37, "orientation": "landscape"},
                "has_header": true, "copies": {"field": "QTY"}, "counters": [)") +
                c.counter + "], " + SERIAL_FIELD + (c.collate ? R"(, "collate": true)" : "") +
                (sheet ? R"(, "sheet": {"template": "a4-3x8-70x37", "first": 23})" : "") + "}";
            const Outcome o = run_job(layout, "N,QTY\nA,2\nB,0\nC,3\nD,1\n", options);
            EXPECT_EQ(o.labels, c.labels) << what;
            EXPECT_EQ(o.pages, pages_of(6, sheet)) << what;
        }
    }
}

// The collated rounds, read again from the input or held once few records
// remain, give the order of label_order, and each label its place.
TEST(QuantityJob, CollatedRoundsReadOrHeld) {
    const std::vector<std::vector<std::int64_t>> tables = {
        {2, 0, 3, 1}, {0, 0}, {1, 1, 1}, {5}, {0, 40, 1, 0, 3}, {3, 3, 0, 7, 2, 2, 1}};
    for (const auto& quantities : tables) {
        TempDir dir;
        std::string input = "N,QTY\n";
        for (std::size_t i = 0; i < quantities.size(); ++i)
            input += "R" + std::to_string(i) + "," + std::to_string(quantities[i]) + "\n";
        write_file(dir / "in.csv", input);
        const Layout layout =
            parse_layout(R"({"has_header": true, "copies": {"field": "QTY"}, "collate": true,
                "counters": [{"name": "L"}, {"name": "R", "per": "record", "start": 0}]})",
                         "layout.json");
        const LabelPlan plan(layout, LabelValueOptions{}, platform::LocalTime{});
        const std::vector<LabelSlot> order = label_order(quantities, true);
        for (std::size_t held : {std::size_t{0}, COLLATE_HELD_BYTES}) {
            DecodedText text(dir / "in.csv", "utf-8");
            text.verify();
            std::vector<Label> got;
            read_text_labels(
                text, plan, JobOptions{}, nullptr,
                [&](Label l) {
                    got.push_back(std::move(l));
                    return true;
                },
                {}, held);
            ASSERT_EQ(got.size(), order.size()) << input << held;
            for (std::size_t i = 0; i < got.size(); ++i) {
                const std::size_t record = order[i].record;
                EXPECT_EQ(got[i].record_index, static_cast<std::int64_t>(record));
                EXPECT_EQ(got[i].label_index, static_cast<std::int64_t>(i));
                EXPECT_EQ(lookup_text(got[i].record, "N"), "R" + std::to_string(record));
                EXPECT_EQ(lookup_text(got[i].record, "L"), std::to_string(i + 1));
                // Per record: the records before it that give labels.
                std::int64_t printing = 0;
                for (std::size_t r = 0; r < record; ++r) printing += quantities[r] > 0 ? 1 : 0;
                EXPECT_EQ(lookup_text(got[i].record, "R"), std::to_string(printing));
            }
        }
    }
}

// Dates of the job's moment, given by --now: month ends, leap days, the
// day of the year and the ISO week; every label of a job shows the same.
TEST(QuantityJob, DatesOfTheMoment) {
    struct Case {
        const char* now;
        const char* date;  // the date members after name and format
        const char* format;
        const char* printed;
    };
    const Case cases[] = {
        {"2024-01-31T10:20", R"("add_months": 1)", "%d/%m/%Y", "29/02/2024"},
        {"2023-01-31T10:20", R"("add_months": 1)", "%d/%m/%Y", "28/02/2023"},
        {"2024-02-29T08:30", R"("add_years": 1)", "%d/%m/%Y", "28/02/2025"},
        {"2024-02-29T08:30", R"("add_years": 4)", "%d/%m/%Y", "29/02/2028"},
        {"2024-03-01T08:30", R"("add_days": -1)", "%d/%m/%Y", "29/02/2024"},
        {"2023-03-01T08:30", R"("add_days": -1)", "%d/%m/%Y", "28/02/2023"},
        {"2024-10-31T08:30", R"("add_months": 1, "add_days": 1)", "%d/%m/%Y", "01/12/2024"},
        {"2023-12-31T23:59", R"("add_days": 1)", "%Y-%m-%dT%H:%M:%S", "2024-01-01T23:59:00"},
        {"2024-12-30T00:00", R"("add_days": 0)", "%j/%V/%y", "365/01/24"},
        {"2021-01-01T00:00", R"("add_days": 0)", "%j/%V", "001/53"},
        {"2024-12-31T00:00", R"("add_days": 0)", "%j", "366"},
        {"2099-12-31T00:00", R"("add_days": 1)", "%y%m%d", "000101"},
        {"2024-01-01T00:00", R"("add_days": 180)", "100%%", "100%"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "layout.json",
                   std::string(R"({"page": {"width_mm": 70, "height_mm": 37, "orientation": "landscape"},
            "copies": 2, "dates": [{"name": "D", "format": ")") +
                       c.format + "\", " + c.date + R"(}],
            "fields": [{"name": "D", "x_mm": 1, "y_mm": 4, "font_size": 6, "prefix": "@"}]})");
        write_file(dir / "in.txt", "one\ntwo\n");
        auto [status, out, err] =
            cli({"--input", (dir / "in.txt").string(), "--layout", (dir / "layout.json").string(), "--output",
                 (dir / "out.pdf").string(), "--now", c.now});
        ASSERT_EQ(status, 0) << err;
        const std::string p = c.printed;
        const std::string four = p + " " + p + " " + p + " " + p;
        EXPECT_EQ(printed_labels(written_pdf(dir.path())), four) << c.now << c.format;
        // The same on a sheet, the moment given to the job.
        JobOptions options;
        options.values.now = parse_moment(c.now);
        const Outcome o =
            run_job(label_layout(std::string(R"("copies": 2, "dates": [{"name": "N", "format": ")") +
                                     c.format + "\", " + c.date + "}]",
                                 true),
                    "X\none\ntwo\n", options);
        EXPECT_EQ(o.labels, four) << c.now << c.format << ", on a sheet";
        EXPECT_EQ(o.pages, 2);
    }

    // Without --now the clock is read once: every label shows the same second.
    TempDir dir;
    write_file(dir / "layout.json",
               R"({"copies": 50, "dates": [{"name": "D", "format": "%H:%M:%S"}],
                   "fields": [{"name": "D", "x_mm": 1, "y_mm": 4, "prefix": "@"}]})");
    write_file(dir / "in.txt", "one\ntwo\n");
    JobOptions options;
    std::ostringstream warnings;
    options.warnings = &warnings;
    build_pdf(dir / "in.txt", dir / "layout.json", dir / "out.pdf", options);
    std::istringstream labels(printed_labels(dir / "out.pdf"));
    std::set<std::string> shown;
    int n = 0;
    for (std::string t; labels >> t; ++n) shown.insert(t);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(shown.size(), 1u);
}

// The example's GS1 DataMatrix carries each label's serial and best-before
// date, decoded back by zxing-cpp; its text shows the same.
TEST(QuantityJob, Gs1SerialsDecode) {
    TempDir dir;
    auto [status, out, err] = cli({"--input", (SOURCE / "examples" / "serials.csv").string(), "--layout",
                                   (SOURCE / "examples" / "layout_serials.json").string(), "--output",
                                   (dir / "serials.pdf").string(), "--now", "2024-01-01T09:00"});
    ASSERT_EQ(status, 0) << err;
    const fs::path pdf = written_pdf(dir.path());
    // The output's name keeps the clock's time, not the moment of --now.
    EXPECT_NE(pdf.filename(), "serials_0101240900.pdf");
    // Quantities 3, 2 and the default 1.
    const char* const items[][2] = {{"09501101530003", "LOT42"},  {"09501101530003", "LOT42"},
                                    {"09501101530003", "LOT42"},  {"14006381333938", "L2412B"},
                                    {"14006381333938", "L2412B"}, {"04006381333931", "T0917"}};
    std::map<int, std::vector<Scanned>> by_page;
    for (const Scanned& s : zxing_scan(pdf, 300)) by_page[s.page].push_back(s);
    ASSERT_EQ(pdfinfo_value(pdf, "Pages"), "6");
    for (int i = 0; i < 6; ++i) {
        char serial[8];
        std::snprintf(serial, sizeof serial, "%06d", i + 1);
        const std::string expected =
            std::string("01") + items[i][0] + "17240629" + "10" + items[i][1] + "\x1d" + "21" + serial;
        ASSERT_EQ(by_page[i + 1].size(), 1u) << "page " << i + 1;
        EXPECT_EQ(by_page[i + 1][0].type, "DataMatrix");
        EXPECT_TRUE(by_page[i + 1][0].gs1);
        EXPECT_EQ(by_page[i + 1][0].data, expected) << "page " << i + 1;
        const std::string text = page_text(pdf, i + 1);
        EXPECT_NE(text.find(std::string("S/N ") + serial), std::string::npos) << text;
        EXPECT_NE(text.find("Best before 29/06/2024"), std::string::npos) << text;
    }
}

// A job that fails on a value it makes leaves no PDF and says where, once;
// a failure of an earlier label comes first.
TEST(QuantityJob, FailuresLeaveNoPdf) {
    struct Case {
        const char* what;
        std::string layout;
        const char* input;
        const char* error;
        LabelValueOptions values = {};
    };
    LabelValueOptions near_limit;
    near_limit.counter_starts = {{"S", 9007199254740991}};
    LabelValueOptions no_counter;
    no_counter.counter_starts = {{"SERAIL", 1}};
    LabelValueOptions at_9999;
    at_9999.now = platform::LocalTime{9999, 12, 31, 0, 0, 0, 0};
    const std::string serial = R"("counters": [{"name": "S"}], )" + SERIAL_FIELD;
    const Case cases[] = {
        {"a counter past 2^53", R"({"has_header": true, "copies": 2, )" + serial + "}", "N\nA\nB\n",
         "label 3 (record 2): counter 'S' would pass 9007199254740992 (2^53) with value number 3 (start "
         "9007199254740991, step 1)",
         near_limit},
        {"a column of a counter's name", R"({"has_header": true, )" + serial + "}", "N,S\nA,1\n",
         "record 1: the counter 'S' and the record's own value 'S' have the same name; rename the one or the "
         "other"},
        {"a variable of a date's name", R"({"dates": [{"name": "VAR2", "format": "%d"}]})", "line\n",
         "record 1: the date 'VAR2' and the record's own value 'VAR2' have the same name; rename the one or "
         "the other"},
        {"a start for no counter", "{" + serial + "}", "line\n",
         "--counter-start names 'SERAIL', which is no counter of the layout (its counters: S)", no_counter},
        {"a date past 9999", R"({"dates": [{"name": "D", "format": "%Y", "add_days": 1}]})", "line\n",
         "date 'D' falls outside the years 1 to 9999 (0 years, 0 months and 1 days from 9999-12-31)",
         at_9999},
        {"a drawing failure before a quantity that cannot be read",
         R"({"has_header": true, "copies": {"field": "QTY"},
             "qr": {"symbology": "gs1-datamatrix", "field": "GS1", "x_mm": 40, "y_mm": 2, "size_mm": 20}})",
         "N,QTY,GS1\nA,1,(01)09501101530003\nB,2,junk\nC,x,(01)09501101530003\n",
         "record 2: qrs[0] (QRConfig): GS1 DataMatrix value 'junk' cannot be encoded: Error 252: Data does "
         "not start with an AI"},
    };
    for (const Case& c : cases) {
        JobOptions options;
        options.values = c.values;
        const Outcome o = run_job(c.layout, c.input, options);
        EXPECT_EQ(o.labels, c.error) << c.what;
        EXPECT_FALSE(o.pdf) << c.what;
    }
    // On the command line: one line, the prefix once.
    TempDir dir;
    write_file(dir / "layout.json", R"({"has_header": true, "copies": {"field": "QTY"}})");
    write_file(dir / "in.csv", "N,QTY\nA,1\nB,2.5\n");
    auto [status, out, err] = cli({"--input", (dir / "in.csv").string(), "--layout",
                                   (dir / "layout.json").string(), "--output", (dir / "out.pdf").string()});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err,
              "labelgen: record 2: the 'copies' field 'QTY' holds '2.5', which is not a whole number from 0 "
              "to 100000\n");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"in.csv", "layout.json"}));
}

// The progress counts labels: its total is the labels the job makes (up to
// the limit), and its last report all of them; the report counts them too.
TEST(QuantityJob, ProgressAndReportCountLabels) {
    for (bool collate : {false, true}) {
        for (std::optional<std::int64_t> limit :
             {std::optional<std::int64_t>{}, std::optional<std::int64_t>{5}}) {
            TempDir dir;
            write_file(dir / "layout.json", label_layout(std::string(R"("copies": {"field": "QTY"})") +
                                                             (collate ? R"(, "collate": true)" : ""),
                                                         false));
            write_file(dir / "in.csv", "N,QTY\nA,3\nB,0\nC,4\nD,2\n");
            JobOptions options;
            options.limit = limit;
            std::ostringstream warnings;
            options.warnings = &warnings;
            std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> reports;
            options.progress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                reports.emplace_back(done, total);
            };
            JobReport report;
            options.report = &report;
            build_pdf(dir / "in.csv", dir / "layout.json", dir / "out.pdf", options);
            const std::uint64_t labels = limit ? 5 : 9;
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back().first, labels) << collate;
            EXPECT_EQ(reports.back().second, labels) << collate;
            EXPECT_EQ(report.labels, labels);
            EXPECT_EQ(report.pages, labels);
        }
    }
}

// A layout whose keys ask for nothing more than one label a record draws
// the same bytes as one without them.
TEST(QuantityJob, KeysThatAskNothingDrawAsBefore) {
    const std::string members = R"("page": {"width_mm": 70, "height_mm": 37, "orientation": "landscape"},
        "fields": [{"name": "VAR1", "x_mm": 1, "y_mm": 4}],
        "qrs": [{"field": "VAR1", "x_mm": 40, "y_mm": 2, "size_mm": 20}])";
    auto bytes = [&](const std::string& layout) {
        TempDir dir;
        write_file(dir / "layout.json", layout);
        write_file(dir / "in.txt", "one\ntwo\nthree\n");
        std::ostringstream warnings;
        JobOptions options;
        options.warnings = &warnings;
        build_pdf(dir / "in.txt", dir / "layout.json", dir / "out.pdf", options);
        return std::regex_replace(read_file(dir / "out.pdf"), std::regex(R"(D:\d{14}[^)]*)"), "D:");
    };
    const std::string before = bytes("{" + members + "}");
    EXPECT_EQ(bytes("{" + members + R"(, "copies": 1, "collate": true, "counters": [], "dates": []})"),
              before);
    EXPECT_EQ(
        bytes("{" + members + R"(, "copies": null, "collate": false, "counters": null, "dates": null})"),
        before);
}
