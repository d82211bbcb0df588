// The layout check names each of the traps that the job itself passes over
// in silence, one line each: a top-level key that is not read, a flag given
// as a text or a number, a byte-order mark that the encoding keeps, a
// delimiter that a headerless layout never reads, an input without records,
// a matrix box that drawing refuses; and it says when it had no input.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "job_fixture.h"
#include "labels/check.h"
#include "labels/errors.h"
#include "labels/layout.h"
#include "tools.h"

using namespace labels;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A headerless record, cut by position first and at commas after. PRD-1 is padded with 15 spaces
// to 20 characters, so VAR2 starts at "Cafe"; VAR4 is the 12 digits that the barcode cases print.
// Changing the padding would shift the cut between the first two values.
const char* const LINE = "PRD-1               Cafe Creme 250g,LOT1,400638133393,\n";
// The three bytes of U+FEFF in UTF-8. It is joined to other text at run time and not written into
// the same literal, because a hex escape takes in every hex digit that follows: "\xBF" directly
// before "CODE" would swallow the C.
const char* const BOM = "\xEF\xBB\xBF";

// The two outputs of a check, kept apart because they reach the caller by different ways: findings
// are the return value of check_files, notes are written through a pointer in the options.
struct Checked {
    std::vector<std::string> findings;
    std::vector<std::string> notes;
};

// Checks `layout` with `input` (nothing: none) in a scratch folder.
Checked check(const std::string& layout, const std::optional<std::string>& input,
              const std::string& encoding = "utf-8", const char* delimiter = nullptr) {
    // The folder must exist until check_files has returned, since the check reads the files by
    // path. The result holds only texts, so it can outlive the folder.
    TempDir dir;
    write_file(dir / "layout.json", layout);
    // An empty optional means no input at all, which is another case than an empty file: the first
    // gives a note, while a file without records gives a finding.
    std::optional<fs::path> in;
    if (input) {
        write_file(dir / "in.txt", *input);
        in = dir / "in.txt";
    }
    // Declared before the options, which will hold a pointer to its notes.
    Checked out;
    CheckOptions options;
    options.encoding = encoding;
    // A null pointer leaves both the default delimiter and the given flag alone. The flag is
    // needed because the value cannot tell the difference: "," must be reported when it was given.
    if (delimiter) {
        options.delimiter = delimiter;
        options.delimiter_given = true;
    }
    // Has to be set before the call, as the check adds its notes while it runs.
    options.notes = &out.notes;
    out.findings = check_files(dir / "layout.json", in, options);
    return out;
}

}  // namespace

TEST(CheckTraps, EachTrapGivesItsLine) {
    struct Case {
        // Printed when a comparison fails, so it is what tells the cases of the table apart.
        const char* what;
        std::string layout;
        // The marker is compared as a whole text, so an input that is really "-" cannot be put in
        // this table.
        std::string input;  // "-": no input
        const char* encoding;
        const char* delimiter;  // given as --delimiter; nullptr: not given
        // The complete expected findings in order. An empty list states that the check must stay
        // silent.
        std::vector<std::string> lines;
    };
    // With the mark kept, the first column's name is U+FEFF followed by CODE, so a lookup of CODE
    // misses while NAME still matches. The same bytes serve the utf-8 and the utf-8-sig case, so
    // the encoding alone makes the difference.
    const std::string header_bom = std::string(BOM) + "CODE,NAME\nP1,Cafe\n";
    // The order of lines counts. Unknown keys come sorted by bytes, not as written: 'Images'
    // precedes 'barcode_list' because capitals sort first. Flags in elements come before those at
    // the top level, and unreadable image files come last. The UTF-16LE input passes its length, 2
    // bytes of mark plus 6 of text, because a plain literal would end at the first zero byte. A
    // box of 0.3 mm is 0.3 × 72 / 25.4, about 0.85 points, so it is under the limit of one point.
    const Case cases[] = {
        {"top-level keys that are not read: the nearest known key, a list key by its '_list' name, or the "
         "keys",
         R"({"barcode_list": [{"field": "VAR4"}], "has_headr": true, "Images": [], "notes": "x"})",
         LINE,
         "utf-8",
         nullptr,
         {"top level: 'Images' is no top-level key and is ignored; did you mean 'images'?",
          "top level: 'barcode_list' is no top-level key and is ignored; did you mean 'barcodes'?",
          "top level: 'has_headr' is no top-level key and is ignored; did you mean 'has_header'?",
          "top level: 'notes' is no top-level key and is ignored (the keys are page, fields, qrs, qr, "
          "barcodes, barcode, images, vars_mode, has_leading_varline, has_header, sheet, copies, collate, "
          "counters, dates, fonts, embed_standard_fonts)"}},
        {"flags given as texts, numbers, arrays or objects, at the top level and in elements",
         R"({"has_header": "false", "has_leading_varline": 0,
             "fields": [{"name": "CODE", "x_mm": 0, "y_mm": 5, "bold": "no", "uppercase": 1}],
             "barcode": {"field": "EAN", "y_mm": 20, "human_readable": "0"},
             "images": [{"file": "nope.png", "x_mm": 0, "y_mm": 0, "width_mm": 5, "keep_aspect": []},
                        {"file": "nope.png", "x_mm": 0, "y_mm": 0, "width_mm": 5, "keep_aspect": {"a": 1}}]})",
         "CODE,EAN\nP1,400638133393\n",
         "utf-8",
         nullptr,
         {R"(fields[0] (FieldConfig): 'bold' "no" is a text, not true or false; it reads as on (a text is on unless it is empty))",
          "fields[0] (FieldConfig): 'uppercase' 1 is a number, not true or false; it reads as on (a number "
          "is on unless it is 0)",
          R"(barcode (BarcodeConfig): 'human_readable' "0" is a text, not true or false; it reads as on (a text is on unless it is empty))",
          "images[0] (ImageConfig): 'keep_aspect' [] is an array, not true or false; it reads as off (an "
          "array is on unless it is empty)",
          R"(images[1] (ImageConfig): 'keep_aspect' {"a":1} is an object, not true or false; it reads as on (an object is on unless it is empty))",
          "top level: 'has_leading_varline' 0 is a number, not true or false; it reads as off (a number is "
          "on unless it is 0)",
          R"(top level: 'has_header' "false" is a text, not true or false; it reads as on (a text is on unless it is empty))",
          R"(images[0] (ImageConfig): 'file' "nope.png" cannot be read (No such file or directory))",
          R"(images[1] (ImageConfig): 'file' "nope.png" cannot be read (No such file or directory))"}},
        {"flags written true, false or null: nothing to say",
         R"({"has_header": false, "has_leading_varline": null,
             "fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 5, "bold": true, "uppercase": false}]})",
         LINE,
         "utf-8",
         nullptr,
         {}},
        {"headerless: a byte-order mark read as utf-8 begins the first value",
         R"({"fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 5}]})",
         std::string(BOM) + LINE,
         "UTF8",
         nullptr,
         {"input: the input begins with a byte-order mark, which 'UTF8' keeps: VAR1 of the first record "
          "begins with U+FEFF; give --encoding utf-8-sig, which drops it"}},
        {"header mode: the first column is named with the mark and never matches",
         R"({"has_header": true, "fields": [{"name": "CODE", "x_mm": 0, "y_mm": 5}, {"name": "NAME", "x_mm": 0, "y_mm": 9}]})",
         header_bom,
         "utf-8",
         nullptr,
         {R"(fields[0] (FieldConfig): 'name' "CODE" is no column of the first record; it always prints empty)",
          R"(input: the input begins with a byte-order mark, which 'utf-8' keeps: the first column is named U+FEFF "CODE", so "CODE" never matches it; give --encoding utf-8-sig, which drops it)"}},
        {"the same input read as utf-8-sig: the column matches",
         R"({"has_header": true, "fields": [{"name": "CODE", "x_mm": 0, "y_mm": 5}, {"name": "NAME", "x_mm": 0, "y_mm": 9}]})",
         header_bom,
         "utf-8-sig",
         nullptr,
         {}},
        {"UTF-16LE keeps the mark too; UTF-16 reads it",
         R"({"fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 5}]})",
         std::string("\xFF\xFE"
                     "A\0B\0\n\0",
                     8),
         "utf-16le",
         nullptr,
         {"input: the input begins with a byte-order mark, which 'utf-16le' keeps: VAR1 of the first record "
          "begins with U+FEFF; give --encoding utf-16, which drops it"}},
        {"--delimiter with a headerless layout",
         R"({"fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 5}]})",
         LINE,
         "utf-8",
         ";",
         {R"(--delimiter: ";" plays no part: the layout is headerless ('has_header' is off), and a headerless line is cut by position and at commas)"}},
        {"--delimiter in header mode: it is read",
         R"({"has_header": true, "fields": [{"name": "CODE", "x_mm": 0, "y_mm": 5}]})",
         "CODE;NAME\nP1;Cafe\n",
         "utf-8",
         ";",
         {}},
        {"--delimiter with a headerless layout and no input",
         R"({})",
         "-",
         "utf-8",
         ",",
         {R"(--delimiter: "," plays no part: the layout is headerless ('has_header' is off), and a headerless line is cut by position and at commas)"}},
        {"an input without records",
         R"({})",
         "\n  \n",
         "utf-8",
         nullptr,
         {"input: the input gives no record; the document would have no pages"}},
        {"a 0.3 mm Data Matrix at printer_dpi: drawing refuses the box",
         R"({"page": {"width_mm": 50, "height_mm": 30, "orientation": "landscape", "printer_dpi": 300},
             "qrs": [{"symbology": "datamatrix", "field": "VAR1", "size_mm": 0.3}]})",
         LINE,
         "utf-8",
         nullptr,
         {"qrs[0] (QRConfig): record 1: QR code box is smaller than one point"}},
        {"the same without input",
         R"({"page": {"width_mm": 50, "height_mm": 30, "orientation": "landscape", "printer_dpi": 300},
             "qrs": [{"symbology": "datamatrix", "field": "VAR1", "size_mm": 0.3}]})",
         "-",
         "utf-8",
         nullptr,
         {"qrs[0] (QRConfig): QR code box is smaller than one point; the job fails at the first record"}},
        {"a negative border and a box past the largest raster",
         R"({"page": {"width_mm": 50, "height_mm": 30, "orientation": "landscape"},
             "qrs": [{"value_template": "A1", "size_mm": 20, "border": -1},
                     {"field": "VAR1", "size_mm": 20, "border": 1000000}]})",
         LINE,
         "utf-8",
         nullptr,
         {"qrs[0] (QRConfig): record 1: QR code border must not be negative, got -1",
          "qrs[1] (QRConfig): record 1: QR code box is too large"}},
    };
    for (const auto& c : cases) {
        const bool none = c.input == "-";
        const Checked got =
            check(c.layout, none ? std::nullopt : std::optional(c.input), c.encoding, c.delimiter);
        // Compares whole vectors, so a missing, an extra or a misplaced line fails alike. EXPECT
        // lets the remaining cases run after a failure.
        EXPECT_EQ(got.findings, c.lines) << c.what;
        // A run without input gives exactly one note, even when it also has findings, as in the
        // delimiter case; a run with input gives none.
        EXPECT_EQ(got.notes.size(), none ? 1u : 0u) << c.what;
    }
}

// Every key of TOP_LEVEL_KEYS is one the loader reads: none is noted.
TEST(CheckTraps, TheTopLevelKeysAreTheLoadersOwn) {
    // Builds one layout that holds each key once, so that a key added to the list is tested
    // without touching this code.
    std::string layout = "{";
    for (std::string_view key : TOP_LEVEL_KEYS) {
        // The text is longer than the opening brace only once a key has been written, so no comma
        // comes before the first.
        if (layout.size() > 1) layout += ", ";
        layout += '"';
        layout += key;
        layout += "\": ";
        // Each value must be of a kind the loader takes without a remark, or a fallback about the
        // value would fail a test that is about the names. A new key that takes no array needs its
        // own branch here.
        if (key == "page") {
            layout += "{}";
        } else if (key == "qr" || key == "barcode") {
            // These keys hold a single object where their plurals hold a list; null stands for no
            // element.
            layout += "null";
        } else if (key == "vars_mode") {
            layout += "\"row\"";
        } else if (key.starts_with("has_") || key == "collate" || key == "embed_standard_fonts") {
            // A real false is needed: 0 or a text would itself be noted as a flag of the wrong
            // type.
            layout += "false";
        } else if (key == "copies") {
            layout += "1";
        } else {
            layout += "[]";
        }
    }
    layout += "}";
    // The built layout is printed on failure, as it appears nowhere in the source.
    EXPECT_EQ(parse_layout(layout, "layout.json").fallbacks, std::vector<std::string>{}) << layout;
    // The counterpart: an unknown key is noted. Without '_list' the name is 'qr', itself a known
    // key, yet the list key 'qrs' is suggested, even though the layout already has it.
    EXPECT_EQ(
        parse_layout(R"({"qrs": [], "qr_list": []})", "layout.json").fallbacks,
        std::vector<std::string>{"top level: 'qr_list' is no top-level key and is ignored; did you mean "
                                 "'qrs'?"});
}

// The flags still read by the set rule: the note changes nothing drawn.
TEST(CheckTraps, FlagsReadAsBefore) {
    const Layout l = parse_layout(R"({"has_header": "false", "has_leading_varline": "",
        "fields": [{"name": "A", "x_mm": 0, "y_mm": 0, "bold": "no", "uppercase": 0}],
        "barcode": {"human_readable": 0}, "images": [{"file": "a.png", "x_mm": 0, "y_mm": 0, "width_mm": 1,
        "keep_aspect": "false"}]})",
                                  "layout.json");
    // The text "false" is not empty, so it reads as on; the same rule turns on "no" and the
    // image's "false" below.
    EXPECT_TRUE(l.has_header);
    EXPECT_FALSE(l.has_leading_varline);
    EXPECT_TRUE(l.fields[0].bold);
    EXPECT_FALSE(l.fields[0].uppercase);
    // The single 'barcode' object ends up as the first entry of the barcodes list, and the number
    // 0 reads as off.
    EXPECT_FALSE(l.barcodes[0].human_readable);
    EXPECT_TRUE(l.images[0].keep_aspect);
}

// The box the check reports as refused is the one the job fails on, in the
// same words, and the job names the element as the check does.
TEST(CheckTraps, TheJobFailsWhereTheCheckSays) {
    // The two messages differ only in order: the check puts the element before the record, the job
    // the record before the element.
    struct Case {
        const char* layout;
        const char* finding;  // the check's line
        const char* error;    // the job's message
    };
    // In both cases the first element is fine, so the index 1 shows that the right one is named.
    // The second case also fails only at record 2: "Cafe Creme 250g" can be encoded, whereas the
    // bytes D0 96 are the Cyrillic letter U+0416, which ISO 8859-1 lacks.
    const Case cases[] = {
        {R"({"page": {"printer_dpi": 300}, "qrs": [{"value_template": "x", "size_mm": 20},
             {"symbology": "datamatrix", "field": "VAR1", "size_mm": 0.3}]})",
         "qrs[1] (QRConfig): record 1: QR code box is smaller than one point",
         "record 1: qrs[1] (QRConfig): QR code box is smaller than one point"},
        {R"({"barcodes": [{"field": "VAR4", "y_mm": 10}, {"symbology": "code128", "field": "VAR2", "y_mm": 40}]})",
         "barcodes[1] (BarcodeConfig): record 2: Code 128 value '\xD0\x96' cannot be encoded: Error 204: "
         "Invalid character in input data (ISO/IEC 8859-1 only)",
         "record 2: barcodes[1] (BarcodeConfig): Code 128 value '\xD0\x96' cannot be encoded: Error 204: "
         "Invalid character in input data (ISO/IEC 8859-1 only)"},
    };
    // Padded like the first record, so that the Cyrillic letter falls in VAR2. The box of the
    // first case is refused whatever the record, yet one line is expected, for record 1.
    const std::string input = std::string(LINE) + "PRD-2               \xD0\x96,LOT2,400638133393,\n";
    for (const auto& c : cases) {
        EXPECT_EQ(check(c.layout, input).findings, std::vector<std::string>{c.finding});
        Job job;
        job.layout(c.layout).input(input);
        // Stays empty if the job does not throw, so a job that succeeds fails the comparison
        // below.
        std::string error;
        try {
            // Only a RenderError is caught; an exception of another type leaves the loop and fails
            // the test.
            job.run();
        } catch (const RenderError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
    }
}

// On the command line a note is no finding: it goes to standard error and
// the status stays 0 when nothing was found.
TEST(CheckTraps, NotesOnTheCommandLine) {
    TempDir dir;
    // A layout without elements gives no findings of its own, so whatever is printed comes from
    // the options and the input.
    write_file(dir / "good.json",
               R"({"page": {"width_mm": 60, "height_mm": 40, "orientation": "landscape"}})");
    write_file(dir / "in.txt", LINE);
    const std::string good = (dir / "good.json").string();
    // The full text expected on standard error, with its prefix and line end, so further output
    // there would fail the test.
    const std::string note =
        "note: no input given, so the checks of values were skipped (columns the first record lacks, text "
        "that max_width_mm cuts, values the job cannot encode, a byte-order mark); give --input to run "
        "them\n";
    std::ostringstream out, err;
    EXPECT_EQ(run_cli({"--check", "--layout", good}, out, err), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), note);
    std::ostringstream out2, err2;
    EXPECT_EQ(run_cli({"--check", "--layout", good, "--input", (dir / "in.txt").string()}, out2, err2), 0);
    // The streams are joined to show in one comparison that both are empty: with an input, the
    // note disappears.
    EXPECT_EQ(out2.str() + err2.str(), "");
    // The delimiter is told only when it was given, whatever its value.
    std::ostringstream out3, err3;
    // A finding turns the status to 1. The value is a comma and is still reported.
    EXPECT_EQ(run_cli({"--check", "--layout", good, "--delimiter", ","}, out3, err3), 1);
    EXPECT_EQ(out3.str(),
              "--delimiter: \",\" plays no part: the layout is headerless ('has_header' is off), and a "
              "headerless line is cut by position and at commas\n");
    // The finding does not replace the note: each goes to its own stream in the same run.
    EXPECT_EQ(err3.str(), note);
}
