// The command line as a user meets it: what each case prints on standard
// output and standard error, and its exit status.
#include <gtest/gtest.h>

#include <zint.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "cli/cli.h"
#include "job_fixture.h"
#include "records/decode.h"

using namespace labels;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status = -1;
    std::vector<std::string> out, err;  // lines, without their line ends
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

CliRun cli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    CliRun r;
    r.status = run_cli(args, out, err);
    r.out = lines_of(out.str());
    r.err = lines_of(err.str());
    return r;
}

std::vector<std::string> pdfs_in(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& name : list_dir(dir)) {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".pdf") found.push_back(name);
    }
    return found;
}

// The zint release as the library tells it, "2.11.1".
std::string zint_release() {
    const int v = ZBarcode_Version();
    return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." + std::to_string(v % 100);
}

const std::string USAGE_TAIL = "Run with --help for the options.";

}  // namespace

// Each case: the arguments, the exit status, and every line on standard
// output and on standard error, each an exact text or a pattern.
TEST(CommandLine, CasesPrintWhatTheyDid) {
    TempDir dir;
    write_file(dir / "layout.json", R"({"fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 10}]})");
    write_file(dir / "pictures.json",
               R"({"page": {"background_image": "nope.png"},
                   "images": [{"file": "gone.png", "x_mm": 0, "y_mm": 0, "width_mm": 5}]})");
    write_file(dir / "header.json", R"({"has_header": true})");
    write_file(dir / "in.txt", "one\ntwo\nthree\n");
    const std::string in = (dir / "in.txt").string(), layout = (dir / "layout.json").string(),
                      out = (dir / "labels.pdf").string(), pictures = (dir / "pictures.json").string(),
                      header = (dir / "header.json").string();
    const std::string stamped = std::regex_replace(out, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    const std::string written = stamped.substr(0, stamped.size() - 5) + R"(_\d{10}\.pdf)";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out, err;  // a line starting with "~" is a pattern for the rest
        bool writes_pdf;
    };
    const Case cases[] = {
        {"an unknown option before a missing one, with the option meant",
         {"--input", in, "--layout", layout, "--ouput", out},
         2,
         {},
         {"labelgen: error: unknown option '--ouput'; did you mean '--output'?", USAGE_TAIL},
         false},
        {"an unknown option with nothing near it",
         {"--input", in, "--layout", layout, "--output", out, "--colour=red"},
         2,
         {},
         {"labelgen: error: unknown option '--colour'", USAGE_TAIL},
         false},
        {"a missing option",
         {"--input", in, "--layout", layout},
         2,
         {},
         {"labelgen: error: --output is required", USAGE_TAIL},
         false},
        {"--version: the program and its libraries",
         {"--version"},
         0,
         {"labelgen 1.0 (Varnelle Label Generator Application - Version 1.0 (Quillan) SP)",
          "zint " + zint_release(), R"(~ICU \d+\.\d+(\.\d+)*)", R"(~libdeflate \d+\.\d+)",
          R"(~HarfBuzz \d+\.\d+\.\d+)"
#ifdef LABELS_PRINT
          ,
          R"(~Qt 6\.\d+\.\d+)"
#endif
         },
         {},
         false},
        {"a job prints nothing of its own",
         {"--input", in, "--layout", layout, "--output", out},
         0,
         {},
         {},
         true},
        {"--verbose: the PDF, pages and labels, time and rate, warnings",
         {"--input", in, "--layout", layout, "--output", out, "--verbose"},
         0,
         {},
         {"~labelgen: wrote " + written + R"(: 3 pages, 3 labels in \d+\.\d\d s( \(\d+ labels/s\))?)",
          "labelgen: no warnings"},
         true},
        {"--verbose with warnings: the lines as always, and a count by kind",
         {"--input", in, "--layout", pictures, "--output", out, "--verbose", "--limit", "2"},
         0,
         {"[WARN] Background not found: nope.png (No such file or directory)",
          "[WARN] Image not found: gone.png (No such file or directory)",
          "[WARN] Background not found: nope.png (No such file or directory)",
          "[WARN] Image not found: gone.png (No such file or directory)"},
         {"~labelgen: wrote " + written + R"(: 2 pages, 2 labels in .*)",
          "labelgen: 4 warnings: 2 background not found, 2 image not found"},
         true},
        {"--verbose does not go with --check",
         {"--check", "--layout", layout, "--verbose"},
         2,
         {},
         {"labelgen: error: --check excludes --verbose", USAGE_TAIL},
         false},
        {"an unknown encoding fails the job",
         {"--input", in, "--layout", layout, "--output", out, "--encoding", "klingon-8"},
         1,
         {},
         {"labelgen: unknown text encoding 'klingon-8'"},
         false},
        {"a delimiter of two characters fails a header-mode job",
         {"--input", in, "--layout", header, "--output", out, "--delimiter", ";;"},
         1,
         {},
         {"~labelgen: .*delimiter.*"},
         false},
        {"a delimiter of two characters is not used in headerless mode",
         {"--input", in, "--layout", layout, "--output", out, "--delimiter", ";;"},
         0,
         {},
         {},
         true},
    };
    auto matches = [](const std::vector<std::string>& got, const std::vector<std::string>& want) {
        if (got.size() != want.size()) return false;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (want[i].rfind("~", 0) == 0 ? !std::regex_match(got[i], std::regex(want[i].substr(1)))
                                           : got[i] != want[i]) {
                return false;
            }
        }
        return true;
    };
    auto joined = [](const std::vector<std::string>& lines) {
        std::string t;
        for (const auto& l : lines) t += l + "\n";
        return t;
    };
    for (const Case& c : cases) {
        for (const auto& name : pdfs_in(dir.path())) fs::remove(dir / name);
        CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(matches(r.out, c.out)) << c.what << ", standard output:\n" << joined(r.out);
        EXPECT_TRUE(matches(r.err, c.err)) << c.what << ", standard error:\n" << joined(r.err);
        EXPECT_EQ(pdfs_in(dir.path()).size(), c.writes_pdf ? 1u : 0u) << c.what;
    }
}

// The help keeps the option texts and adds what users ask about: the
// output name rule, the encodings, the exit statuses, standard input, and
// that --check needs no --input.
TEST(CommandLine, HelpNamesTheRules) {
    CliRun r = cli({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty());
    std::string help;
    for (const auto& l : r.out) help += l + "\n";
    for (const std::string& part : std::vector<std::string>{
             "Varnelle Label Generator Application - Version 1.0 (Quillan) SP", "Path to TXT/CSV",
             "Path to layout.json", "Path to output PDF", "TXT delimiter", "TXT encoding",
             "Limit number of records", "_DDMMYYHHMM.pdf", std::string(COMMON_ENCODINGS),
             "- reads standard input", "optional with --check", "--verbose", "--version",
             "Exit status: 0 when the job succeeded", "2 for a usage error",
             "An unknown --encoding or, in header mode, a --delimiter that is not one character fails the "
             "job with "
             "status 1."}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
}

// "-" reads standard input as bytes: CR LF stays, and a Ctrl+Z (which ends
// a Windows text-mode stream) is a character like any other.
TEST(CommandLine, DashReadsStandardInput) {
    TempDir dir;
    const std::string bytes =
        "A\r\nB\x1A"
        "C\r\nD\r\n";
    write_file(dir / "stdin.txt", bytes);
    write_file(dir / "layout.json", R"({"fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 10}]})");
    auto feed = [&] { ASSERT_NE(std::freopen((dir / "stdin.txt").string().c_str(), "r", stdin), nullptr); };

    feed();
    DecodedText text(STANDARD_INPUT, "utf-8");
    text.verify();
    std::u32string got;
    for (char32_t c; text.get(c);) got.push_back(c);
    EXPECT_EQ(got,
              U"A\r\nB\x1A"
              U"C\r\nD\r\n");

    feed();
    CliRun r = cli(
        {"--input", "-", "--layout", (dir / "layout.json").string(), "--output", (dir / "out.pdf").string()});
    EXPECT_EQ(r.status, 0);
    auto names = pdfs_in(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(page_count(dir / names[0]), 3);

    feed();
    r = cli({"--check", "--layout", (dir / "layout.json").string(), "--input", "-"});
    EXPECT_EQ(r.status, 0) << (r.out.empty() ? "" : r.out[0]);
}

#ifndef _WIN32
// Through the program itself, from a pipe.
TEST(CommandLine, DashReadsAPipe) {
    TempDir dir;
    write_file(dir / "layout.json", R"({"fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 10}]})");
    auto r = run("printf 'a\\nb\\n' | " + quote(LABELGEN_PATH) + " --input - --layout " +
                 quote(dir / "layout.json") + " --output " + quote(dir / "out.pdf"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    auto names = pdfs_in(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(page_count(dir / names[0]), 2);

    r = run("printf 'caf\\351\\n' | " + quote(LABELGEN_PATH) + " --input - --layout " +
            quote(dir / "layout.json") + " --output " + quote(dir / "bad.pdf"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.output,
        "labelgen: standard input does not decode as 'utf-8': byte 0xE9 at offset 3 (line 1, column 4); the "
        "file may be in Windows-1252 (encoding 'cp1252')\n");
}
#endif

// The printing options' usage errors, told before anything is printed or
// read; in a build without Qt, printing says it is not there.
TEST(CommandLine, PrintingOptions) {
    const CliRun both = cli({"--print", "p", "--output", "x.pdf", "--input", "in.txt", "--layout", "l.json"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, (std::vector<std::string>{"labelgen: error: --output excludes --print", USAGE_TAIL}));
    const CliRun listing = cli({"--list-printers", "--input", "in.txt"});
    EXPECT_EQ(listing.status, 2);
    EXPECT_EQ(listing.err,
              (std::vector<std::string>{"labelgen: error: --input excludes --list-printers", USAGE_TAIL}));
    const CliRun help = cli({"--help"});
    std::string text;
    for (const auto& l : help.out) text += l + "\n";
    EXPECT_NE(text.find("--print [PRINTER]"), std::string::npos) << text;
    EXPECT_NE(text.find("--list-printers"), std::string::npos) << text;
#ifndef LABELS_PRINT
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--list-printers"}, {"--print", "--input", "in.txt", "--layout", "l.json"}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, (std::vector<std::string>{
                             "labelgen: printing is not available in this build (made without Qt)"}));
    }
#endif
}

// A barcode value left out writes no line on standard output (its lines are
// those of unreadable pictures alone); --verbose counts it by kind.
TEST(CommandLine, ValueLeftOutPrintsNoLine) {
    TempDir dir;
    write_file(dir / "layout.json", R"({"barcodes": [{"type": "EAN13", "field": "VAR4", "x_mm": 2,
                                        "y_mm": 6, "width_mm": 40, "height_mm": 12}]})");
    write_file(dir / "in.txt", "PRD-1               A,L,12AB,\n");
    CliRun r = cli({"--input", (dir / "in.txt").string(), "--layout", (dir / "layout.json").string(),
                    "--output", (dir / "labels.pdf").string(), "--verbose"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.empty()) << r.out.front();
    ASSERT_EQ(r.err.size(), 2u);
    EXPECT_EQ(r.err[1], "labelgen: 1 warning: 1 value left out");
}
