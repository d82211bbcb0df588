// --check on layouts with copies, counters and dates, and the command line's
// --copies, --counter-start and --now.
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "cli/cli.h"
#include "labels/check.h"
#include "tools.h"

using namespace labels;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path SOURCE = LABELS_SOURCE_DIR;
const char* const VARS = "(VAR1 to VAR10, VAR15, VAR17, VAR18)";

std::tuple<int, std::string, std::string> cli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = run_cli(args, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace

TEST(LabelValuesCheck, Findings) {
    struct Case {
        const char* what;
        std::string layout;
        const char* input;
        std::vector<std::string> findings;
        std::vector<std::string> notes;
        LabelValueOptions values = {};
        std::size_t records = CHECK_RECORDS;
    };
    const std::string serial = R"("counters": [{"name": "SERIAL", "width": 4}],
        "fields": [{"name": "SERIAL", "x_mm": 0, "y_mm": 5}])";
    LabelValueOptions unknown_start;
    unknown_start.counter_starts = {{"SERAIL", 5}};
    LabelValueOptions doubled;
    doubled.copies = 2;
    doubled.counter_starts = {{"SERIAL", 41}};
    LabelValueOptions at_2024;
    at_2024.now = platform::LocalTime{2024, 1, 1, 0, 0, 0, 0};
    LabelValueOptions near_limit;
    near_limit.counter_starts = {{"SERIAL", 9007199254740991}};
    const Case cases[] = {
        {"quantities from a column, a serial used: only the note",
         R"({"has_header": true, "copies": {"field": "QTY"}, )" + serial + "}",
         "N,QTY\na,3\nb,0\nc,2\n",
         {},
         {R"(counters[0] (CounterConfig): "SERIAL" runs from "0001" to "0005" over the input's 5 labels)"}},
        {"--copies and --counter-start",
         R"({"has_header": true, "copies": {"field": "QTY"}, )" + serial + "}",
         "N,QTY\na,3\nb,0\nc,2\n",
         {},
         {R"(counters[0] (CounterConfig): "SERIAL" runs from "0041" to "0050" over the input's 10 labels)"},
         doubled},
        {"a counter per record skips the records of no labels",
         R"({"has_header": true, "copies": {"field": "QTY", "default": 4}, "collate": true,
             "counters": [{"name": "BOX", "start": 100, "step": 10, "per": "record", "prefix": "B-"}],
             "qr": {"value_template": "{BOX}", "x_mm": 0, "y_mm": 0, "size_mm": 20}})",
         "N,QTY\na,3\nb,0\nc,\nd,1\n",
         {},
         {R"(counters[0] (CounterConfig): "BOX" runs from "B-100" to "B-120" over the input's 3 records that give labels)"}},
        {"no label at all",
         R"({"copies": 0, )" + serial + "}",
         "line\n",
         {},
         {R"(counters[0] (CounterConfig): "SERIAL" prints nowhere: the input gives no label)"}},
        {"collate given as a text",
         R"({"collate": "no", "fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 5}]})",
         "line\n",
         {R"(top level: 'collate' "no" is a text, not true or false; it reads as on (a text is on unless it is empty))"},
         {}},
        {"a column the records lack",
         R"({"has_header": true, "copies": {"field": "QTY"}, "fields": [{"name": "N", "x_mm": 0, "y_mm": 5}]})",
         "N,Q\na,3\n",
         {R"(copies (CopiesConfig): 'field' "QTY" is no column of the first record; the job fails at the first record)"},
         {}},
        {"a column the records lack, with a default",
         R"({"has_header": true, "copies": {"field": "QTY", "default": 1}, "fields": [{"name": "N", "x_mm": 0, "y_mm": 5}]})",
         "N,Q\na,3\n",
         {R"(copies (CopiesConfig): 'field' "QTY" is no column of the first record; every such record gives the 'default' 1 label)"},
         {}},
        {"headerless: no such variable",
         R"({"copies": {"field": "QTY", "default": 2}, "fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 5}]})",
         "line\n",
         {std::string(R"(copies (CopiesConfig): 'field' "QTY" is no variable )") + VARS +
          "; every such record gives the 'default' 2 labels"},
         {}},
        {"a quantity that is no whole number",
         R"({"has_header": true, "copies": {"field": "QTY"}, "fields": [{"name": "N", "x_mm": 0, "y_mm": 5}]})",
         "N,QTY\na,3\nb,2.5\nc,x\n",
         {"copies (CopiesConfig): record 2: the 'copies' field 'QTY' holds '2.5', which is not a whole "
          "number from "
          "0 to 100000; the job fails there"},
         {}},
        {"a quantity past the first records, found by the counters' pass",
         R"({"has_header": true, "copies": {"field": "QTY"}, )" + serial + "}",
         "N,QTY\na,1\nb,1\nc,-1\n",
         {"copies (CopiesConfig): record 3: the 'copies' field 'QTY' holds '-1', which is not a whole number "
          "from "
          "0 to 100000; the job fails there"},
         {},
         {},
         2},
        {"counters and dates that print nowhere",
         R"({"counters": [{"name": "SERIAL"}, {"name": "USED"}], "dates": [{"name": "BB", "format": "%d"}],
             "barcodes": [{"symbology": "code128", "value_template": "X{USED}", "x_mm": 0, "y_mm": 10,
                           "width_mm": 40, "height_mm": 10}]})",
         nullptr,
         {R"(counters[0] (CounterConfig): 'name' "SERIAL" is used by no field, QR code or barcode; it prints nowhere)",
          R"(dates[0] (DateConfig): 'name' "BB" is used by no field, QR code or barcode; it prints nowhere)"},
         {"no input given, so the checks of values were skipped (columns the first record lacks, text that "
          "max_width_mm cuts, values the job cannot encode, a byte-order mark); give --input to run them"}},
        {"a column of a counter's name",
         R"({"has_header": true, )" + serial + "}",
         "N,SERIAL\na,1\n",
         {"record 1: the counter 'SERIAL' and the record's own value 'SERIAL' have the same name; rename the "
          "one or "
          "the other; the job fails there"},
         {R"(counters[0] (CounterConfig): "SERIAL" runs from "0001" to "0001" over the input's 1 label)"}},
        {"a start for no counter",
         "{" + serial + "}",
         "line\n",
         {"--counter-start names 'SERAIL', which is no counter of the layout (its counters: SERIAL)"},
         {R"(counters[0] (CounterConfig): "SERIAL" runs from "0001" to "0001" over the input's 1 label)"},
         unknown_start},
        {"a counter past its limit within the input",
         R"({"copies": 2, )" + serial + "}",
         "one\ntwo\n",
         {"counters[0] (CounterConfig): counter 'SERIAL' would pass 9007199254740992 (2^53) with value "
          "number 3 "
          "(start 9007199254740991, step 1), within the input's 4 labels; the job fails there"},
         {},
         near_limit},
        {"a date out of range",
         R"({"dates": [{"name": "BB", "format": "%Y", "add_years": 9000}],
             "fields": [{"name": "BB", "x_mm": 0, "y_mm": 5}]})",
         "line\n",
         {"date 'BB' falls outside the years 1 to 9999 (9000 years, 0 months and 0 days from 2024-01-01)"},
         {},
         at_2024},
        {"counter values are measured as printed",
         R"({"page": {"width_mm": 60, "height_mm": 40, "orientation": "landscape"}, "copies": 3,
             "counters": [{"name": "SERIAL", "start": 98, "prefix": "S/N "}],
             "fields": [{"name": "SERIAL", "x_mm": 0, "y_mm": 5, "max_width_mm": 8}]})",
         "one\ntwo\n",
         {R"(fields[0] (FieldConfig): 'max_width_mm' 8 cuts the text on 2 of the 2 records read; record 1 "S/N 98" keeps 4 of 6 characters)"},
         {R"(counters[0] (CounterConfig): "SERIAL" runs from "S/N 98" to "S/N 103" over the input's 6 labels)"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "layout.json", c.layout);
        if (c.input) write_file(dir / "in.txt", c.input);
        CheckOptions options;
        options.values = c.values;
        options.records = c.records;
        std::vector<std::string> notes;
        options.notes = &notes;
        const auto found = check_files(
            dir / "layout.json", c.input ? std::optional<fs::path>(dir / "in.txt") : std::nullopt, options);
        EXPECT_EQ(found, c.findings) << c.what;
        EXPECT_EQ(notes, c.notes) << c.what;
    }
}

TEST(LabelValuesCheck, ExampleAndCommandLine) {
    const std::string layout = (SOURCE / "examples" / "layout_serials.json").string();
    const std::string input = (SOURCE / "examples" / "serials.csv").string();
    auto [s0, o0, e0] = cli({"--check", "--layout", layout, "--input", input});
    EXPECT_EQ(s0, 0) << e0;
    EXPECT_EQ(o0, "");
    EXPECT_EQ(
        e0,
        "note: counters[0] (CounterConfig): \"SERIAL\" runs from \"000001\" to \"000006\" over the input's 6 "
        "labels\n");
    auto [s1, o1, e1] = cli({"--check", "--layout", layout, "--input", input, "--copies", "10",
                             "--counter-start", "SERIAL=120001", "--now", "2024-02-29T08:30"});
    EXPECT_EQ(s1, 0) << e1;
    EXPECT_EQ(e1,
              "note: counters[0] (CounterConfig): \"SERIAL\" runs from \"120001\" to \"120060\" over the "
              "input's 60 "
              "labels\n");
    auto [s2, o2, e2] = cli({"--check", "--layout", layout, "--input", input, "--counter-start", "LOT=1"});
    EXPECT_EQ(s2, 1);
    EXPECT_EQ(o2.substr(0, o2.find('\n')),
              "--counter-start names 'LOT', which is no counter of the layout (its counters: SERIAL)");

    struct Usage {
        std::vector<std::string> args;
        const char* error;
    };
    const Usage usages[] = {
        {{"--copies", "0"}, "--copies: '0' is not a whole number from 1 to 100000"},
        {{"--copies", "100001"}, "--copies: '100001' is not a whole number from 1 to 100000"},
        {{"--copies", "2x"}, "--copies: '2x' is not a whole number from 1 to 100000"},
        {{"--counter-start", "SERIAL"},
         "--counter-start: 'SERIAL' is not NAME=VALUE with a counter's name and a whole number from "
         "-9007199254740992 to 9007199254740992"},
        {{"--counter-start", "1X=3"},
         "--counter-start: '1X=3' is not NAME=VALUE with a counter's name and a whole number from "
         "-9007199254740992 to 9007199254740992"},
        {{"--counter-start", "SERIAL=9007199254740993"},
         "--counter-start: 'SERIAL=9007199254740993' is not NAME=VALUE with a counter's name and a whole "
         "number "
         "from -9007199254740992 to 9007199254740992"},
        {{"--counter-start", "A=1", "--counter-start", "A=2"}, "--counter-start: names 'A' twice"},
        {{"--now", "2023-02-29T08:30"},
         "--now: '2023-02-29T08:30' is not a local date and time YYYY-MM-DDTHH:MM of the years 0001 to 9999"},
        {{"--now", "2024-02-29"},
         "--now: '2024-02-29' is not a local date and time YYYY-MM-DDTHH:MM of the years 0001 to 9999"},
    };
    for (const Usage& u : usages) {
        std::vector<std::string> args = {"--check", "--layout", layout};
        args.insert(args.end(), u.args.begin(), u.args.end());
        auto [s, o, e] = cli(args);
        EXPECT_EQ(s, 2) << u.error;
        EXPECT_EQ(e.substr(0, e.find('\n')), std::string("labelgen: error: ") + u.error);
        EXPECT_EQ(o, "");
    }
    // A negative start, given with "=".
    auto [s3, o3, e3] = cli({"--check", "--layout", layout, "--input", input, "--counter-start=SERIAL=-3"});
    EXPECT_EQ(s3, 0) << e3;
    EXPECT_EQ(e3,
              "note: counters[0] (CounterConfig): \"SERIAL\" runs from \"-000003\" to \"000002\" over the "
              "input's 6 "
              "labels\n");
}
