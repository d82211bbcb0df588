/*
 * Turns the argument list into one run of the program and its exit status. run_cli first scans the
 * raw arguments for the modes, since these decide which options configure makes required. It then
 * parses twice with CLI11: a lenient probe that finds unknown options, and a strict parse that
 * fills Values. Numbers arrive as text and are converted right after the strict parse, inside the
 * same try block, so a bad one ends as a usage error like any other. After that a listing, a
 * check, or a print or PDF job runs, with results on `out` and reasons for failure on `err`.
 */
#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cstdio>
#include <optional>

#include "cli/value_options.h"
#include "labels/check.h"
#include "labels/job.h"
#include "labels/sheets.h"
#include "layout/layout_internal.h"
#include "platform/platform.h"
#include "records/decode.h"
#ifdef LABELS_PRINT
#include "printing.h"
#endif
#ifdef LABELS_HAND_OVER
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "platform/hand_over.h"
#endif

namespace labels {

namespace {

// A decimal whole number with an optional sign; nothing otherwise.
std::optional<std::int64_t> parse_limit(const std::string& text) {
    std::string_view s = text;
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts no leading plus: "+5" gives 5, "-5"
    // gives -5, and a lone "+" is left empty and refused.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // from_chars reads a minus of its own, so without this test "--5" would lose one sign here, be
    // read as -5 and come out as 5.
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // Digits too large for 64 bits fail here. The value is still without its sign, so the negation
    // below cannot overflow, and the lowest 64-bit number is refused because its magnitude does
    // not fit.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return negative ? -v : v;
}

// What the options hold once parsed.
struct Values {
    // The limit and the first position stay text so that run_cli can quote what was typed when it
    // refuses them. The defaults of the delimiter and the encoding hold when the option is not
    // given, and the help shows them.
    std::string input, layout, output, delimiter = ",", encoding = "utf-8", limit_text, first_text;
    std::string printer;  // --print's; empty: the default printer
    bool check = false;
    bool verbose = false;
    bool list_sheets = false;
    bool list_printers = false;
    ValueOptionTexts value_texts;  // --copies, --counter-start, --now
};

// The arguments as the modes see them before the parse: what is asked for.
struct Modes {
    // These come from the raw arguments because required options must be settled before CLI11
    // parses anything.
    bool checking = false;
    bool listing = false;   // --list-sheets or --list-printers: nothing else needed
    bool printing = false;  // --print
};

#ifndef LABELS_PRINT
constexpr const char* NO_PRINTING = "printing is not available in this build (made without Qt)";
#endif

#ifdef LABELS_HAND_OVER
// Printing, the printers and the version with Qt's are told by the program
// LABELS_PRINT_HELPER beside this one: this same command built with Qt's
// printing, which this one never loads. It gets the arguments as they came
// and the standard streams; its status is ours.
int hand_over_printing(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The helper writes to the same standard streams, so text still buffered here would otherwise
    // appear after its output. `out` and `err` need not be std::cout and std::cerr, hence all
    // four.
    out.flush();
    err.flush();
    std::cout.flush();
    std::cerr.flush();
    try {
        const std::filesystem::path dir = platform::program_dir();
        // An empty folder joined with the helper's name would give a relative path, which is
        // looked up from the current folder instead of beside this program.
        if (dir.empty()) {
            throw std::runtime_error("the folder of this program, where " + std::string(LABELS_PRINT_HELPER) +
                                     " lies, is unknown");
        }
        return platform::hand_over(dir / LABELS_PRINT_HELPER, args);
    } catch (const std::exception& e) {
        err << "labelgen: printing is not available: " << e.what() << "\n";
        return 1;
    }
}
#endif

// What --version prints: the program, then each library and its version.
std::string version_text() {
    std::string text = "labelgen " LABELS_VERSION " (" + std::string(APP_TITLE) + ")\n";
    for (const LibraryVersion& lib : library_versions()) text += lib.name + " " + lib.version + "\n";
#ifdef LABELS_PRINT
    text += "Qt " + print::qt_version() + "\n";  // printing draws through it
#endif
    text.pop_back();  // CLI11 ends it
    return text;
}

// The options. With `strict` off nothing is required or excluded, so that
// a first parse finds the arguments that are no option before a missing one.
// --check needs no --input and takes no --output; --list-sheets needs nothing.
void configure(CLI::App& app, Values& v, bool strict, const Modes& modes) {
    // The parser keeps references to the fields of `v`, so `v` must stay alive until the parse is
    // over. run_cli gives each of its two parsers a Values of its own.
    auto* input =
        app.add_option("--input", v.input, "Path to TXT/CSV; - reads standard input; optional with --check");
    app.add_option("--layout", v.layout, "Path to layout.json");
    auto* output = app.add_option("--output", v.output,
                                  "Path to output PDF; the PDF is written as this path without its "
                                  "extension followed by _DDMMYYHHMM.pdf (the local day, month, year, "
                                  "hour and minute)");
    app.add_option("--delimiter", v.delimiter, "TXT delimiter")->capture_default_str();
    app.add_option("--encoding", v.encoding,
                   "TXT encoding: " + std::string(COMMON_ENCODINGS) + " or any other name ICU knows")
        ->capture_default_str();
    // The type name only changes the help: CLI11 stores the text as it is, and parse_limit reads
    // the number later.
    auto* limit = app.add_option("--limit", v.limit_text, "Limit number of records")->type_name("INT");
    app.add_option("--first", v.first_text,
                   "Position of the first label on the first sheet (from 1), for a sheet used before; "
                   "overrides the layout's sheet.first")
        ->type_name("N");
    add_value_options(app, v.value_texts);
    auto* list_sheets =
        app.add_flag("--list-sheets", v.list_sheets, "Print the catalogue of label sheets and exit");
    // Zero or one value makes a bare --print legal. The printer's name is then empty, just as
    // without the option, so run_cli asks the parser's count whether printing was wanted.
    auto* print =
        app.add_option("--print", v.printer,
                       "Print the labels on PRINTER (with no name: the default printer) in place of "
                       "writing a PDF: actual size, no margins, codes on the printer's dots")
            ->expected(0, 1)
            ->type_name("[PRINTER]");
    auto* list_printers =
        app.add_flag("--list-printers", v.list_printers, "Print the names of the printers and exit");
    auto* check = app.add_flag("--check", v.check,
                               "Check the layout (with the first " + std::to_string(CHECK_RECORDS) +
                                   " records of --input, when given) and print one line per finding; writes "
                                   "no PDF; exit 0 when nothing was found, 1 when something was");
    auto* verbose = app.add_flag("--verbose", v.verbose,
                                 "After the job, tell on standard error the PDF written, its pages and "
                                 "labels, the time taken and the rate, and the warnings by kind");
    app.set_version_flag("--version", version_text,
                         "Print the program's version and its libraries' and exit");
    app.footer(
        "Exit status: 0 when the job succeeded (or --check found nothing); 1 when it failed, with the reason "
        "on standard error and no PDF written (or --check found something); 2 for a usage error, before "
        "anything is read. An unknown --encoding or, in header mode, a --delimiter that is not one character "
        "fails the job with status 1.");
    if (!strict) return;
    // For example, --check with only --layout passes, --print needs --input and --layout but no
    // --output, and --list-sheets passes alone.
    input->required(!modes.checking && !modes.listing);
    app.get_option("--layout")->required(!modes.listing);
    output->required(!modes.checking && !modes.listing && !modes.printing);
    // An exclusion in CLI11 works in both directions, so each pair is stated once. --first is not
    // among them because run_cli hands it on to the check.
    check->excludes(output)->excludes(limit)->excludes(verbose)->excludes(print);
    print->excludes(output);
    for (CLI::Option* lister : {list_sheets, list_printers}) {
        lister->excludes(input)->excludes(app.get_option("--layout"))->excludes(output)->excludes(print);
    }
    list_sheets->excludes(list_printers);
}

// The first argument that names no option, with a hint at the one meant,
// as a usage error; nothing when every option-like argument is known.
std::optional<std::string> unknown_option(const CLI::App& app, const std::vector<std::string>& args) {
    std::vector<std::string> names;
    for (const CLI::Option* opt : app.get_options()) {
        for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
    }
    // The candidates are views into the strings of `names`, which must not change from here on.
    std::vector<std::string_view> candidates(names.begin(), names.end());
    for (const std::string& arg : args) {
        // Skips single-dash arguments such as "-" for standard input, plain words, and a bare
        // "--", which has only two characters.
        if (arg.size() < 3 || arg.rfind("--", 0) != 0) continue;
        // Cuts "--lmit=5" to "--lmit"; without an equals sign the whole argument is the name.
        const std::string name = arg.substr(0, arg.find('='));
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        std::string message = "unknown option '" + name + "'";
        if (auto near = detail::nearest_name(name, candidates))
            message += "; did you mean '" + std::string(*near) + "'?";
        return message;
    }
    // Reached when the leftover argument is, say, a stray word; the caller then shows CLI11's own
    // message.
    return std::nullopt;
}

int usage_error(std::ostream& err, const std::string& what) {
    err << "labelgen: error: " << what << "\n"
        << "Run with --help for the options.\n";
    return 2;
}

// "wrote labels.pdf: 12 pages, 12 labels in 0.84 s (14 labels/s)" and the
// warnings by kind; `done` is what was done ("wrote labels.pdf").
void tell_outcome(std::ostream& err, const std::string& done, const JobReport& report, double seconds) {
    char time[64];
    // snprintf cuts the text at the buffer's size, so even a huge duration cannot write past it.
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    err << "labelgen: " << done << ": " << report.pages << (report.pages == 1 ? " page, " : " pages, ")
        << report.labels << (report.labels == 1 ? " label" : " labels") << " in " << time;
    // The guard avoids a division by zero. Adding 0.5 before the cast rounds to the nearest whole:
    // 12 labels in 0.84 s are 14.29 a second, 14.79 after the addition, told as 14.
    if (seconds > 0) {
        err << " (" << static_cast<std::uint64_t>(static_cast<double>(report.labels) / seconds + 0.5)
            << " labels/s)";
    }
    err << "\n";
    std::uint64_t total = 0;
    std::string kinds;
    // The first kind is led in by a colon and later ones by commas, so counts of 2 and 1 read "3
    // warnings: 2 ..., 1 ...". With no entries the line is just "no warnings".
    for (const auto& [kind, count] : report.warnings) {
        total += count;
        kinds += (kinds.empty() ? ": " : ", ") + std::to_string(count) + " " +
                 std::string(warning_kind_words(kind));
    }
    err << "labelgen: " << (total == 0 ? std::string("no") : std::to_string(total))
        << (total == 1 ? " warning" : " warnings") << kinds << "\n";
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Matches the bare name or the name followed by "=": "--print=Office" counts as --print,
    // "--printer" does not. The size test keeps the index within the argument.
    const auto given = [&](std::string_view name) {
        return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
            return a == name || (a.size() > name.size() && a.rfind(name, 0) == 0 && a[name.size()] == '=');
        });
    };
    const Modes modes{given("--check"), given("--list-sheets") || given("--list-printers"), given("--print")};
    // CLI11's parse of a vector takes the arguments from the back, so they are given in reverse.
    // It also consumes its vector, so each parse gets a fresh copy.
    const std::vector<std::string> reversed(args.rbegin(), args.rend());
    {
        // An argument that is no option is told before a missing option.
        CLI::App probe{std::string(APP_TITLE), "labelgen"};
        Values ignored;
        configure(probe, ignored, false, modes);
        try {
            // Given only "--lmit 5", this names --lmit, where the strict parse could complain of
            // the missing --input. Requests for help or the version are CLI::Error kinds too; they
            // are dropped here and thrown again by the strict parse.
            probe.parse(std::vector<std::string>(reversed));
        } catch (const CLI::ExtrasError& e) {
            return usage_error(err, unknown_option(probe, args).value_or(e.what()));
        } catch (const CLI::Error&) {
            // Told by the parse below.
        }
    }

    CLI::App app{std::string(APP_TITLE), "labelgen"};
    Values v;
    configure(app, v, true, modes);
    std::optional<std::int64_t> limit, first;
    LabelValueOptions values;
    try {
        app.parse(std::vector<std::string>(reversed));
        // The count tells an option not given, which leaves `limit` unset, from one with
        // unreadable text. Zero and negative numbers pass here, unlike for --first.
        if (app.count("--limit")) {
            limit = parse_limit(v.limit_text);
            if (!limit) {
                throw CLI::ValidationError("--limit", "'" + v.limit_text + "' is not a whole number");
            }
        }
        if (app.count("--first")) {
            first = parse_limit(v.first_text);
            if (!first || *first < 1) {
                throw CLI::ValidationError("--first", "'" + v.first_text + "' is not a whole number from 1");
            }
        }
        values = read_value_options(app, v.value_texts);
    } catch (const CLI::CallForHelp&) {
        // Help and version requests derive from ParseError, so their handlers must stand before
        // the general one, or they would end as usage errors with status 2.
        out << app.help();
        return 0;
    } catch (const CLI::CallForVersion& e) {
#ifdef LABELS_HAND_OVER
        (void)e;
        return hand_over_printing(args, out, err);
#else
        out << e.what() << "\n";
        return 0;
#endif
    } catch (const CLI::ParseError& e) {
        return usage_error(err, e.what());
    }
#ifdef LABELS_HAND_OVER
    // Placed after the strict parse, so a faulty command line is told here with status 2 and the
    // helper is not started for it.
    if (v.list_printers || app.count("--print") > 0) return hand_over_printing(args, out, err);
#endif

    if (v.list_sheets) {
        try {
            // The catalogue is loaded and the table formed before anything is written, so a
            // failure leaves `out` without half a table.
            out << sheet_table(load_sheet_catalogue(default_sheet_catalogue()));
        } catch (const std::exception& e) {
            err << "labelgen: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }

    if (v.list_printers) {
#ifdef LABELS_PRINT
        try {
            const print::PrinterList printers = print::list_printers();
            for (const std::string& name : printers.names) {
                out << name << (name == printers.default_name ? " (default)" : "") << "\n";
            }
        } catch (const std::exception& e) {
            err << "labelgen: " << e.what() << "\n";
            return 1;
        }
        return 0;
#else
        err << "labelgen: " << NO_PRINTING << "\n";
        return 1;
#endif
    }

    if (v.check) {
        CheckOptions options;
        options.first = first;
        options.delimiter = v.delimiter;
        // The delimiter's text is "," both by default and when typed, so whether it was given is
        // passed separately.
        options.delimiter_given = app.count("--delimiter") > 0;
        options.encoding = v.encoding;
        options.values = values;
        // The options hold only a pointer to this list, so it must outlive the call of
        // check_files.
        std::vector<std::string> notes;
        options.notes = &notes;
        std::optional<std::filesystem::path> input_path;
        if (app.count("--input")) input_path = platform::path_from_utf8(v.input);
        std::vector<std::string> found = check_files(platform::path_from_utf8(v.layout), input_path, options);
        for (const std::string& line : found) out << line << "\n";
        // Notes are no findings: on standard error, and the status stays.
        for (const std::string& line : notes) err << "note: " << line << "\n";
        return found.empty() ? 0 : 1;
    }

    const bool printing = app.count("--print") > 0;
#ifndef LABELS_PRINT
    if (printing) {
        err << "labelgen: " << NO_PRINTING << "\n";
        return 1;
    }
#endif
    // The stamp is the clock's even when --now sets the job's dates, and it is taken before the
    // job starts.
    std::string output_name =
        printing ? std::string() : timestamped_output_name(v.output, platform::local_now());
    std::string done;  // what --verbose tells
    JobReport report;
    // The steady clock is not moved by changes of the system time, so the duration cannot come out
    // negative.
    const auto start = std::chrono::steady_clock::now();
    try {
        JobOptions options;
        options.delimiter = v.delimiter;
        options.encoding = v.encoding;
        // A limit of 0 means no limit. An unset limit does not compare equal to 0 and stays unset;
        // a negative one is passed on as it is.
        options.limit = limit == 0 ? std::nullopt : limit;
        options.first = first;
        options.values = values;
        // Warnings go to `out` while failures go to `err`. The job reaches both the stream and the
        // report through pointers, so they must live until it returns.
        options.warnings = &out;
        options.report = &report;
        if (printing) {
#ifdef LABELS_PRINT
            done = "printed on " + print::print_job(v.printer, platform::path_from_utf8(v.input),
                                                    platform::path_from_utf8(v.layout), options);
#endif
        } else {
            build_pdf(platform::path_from_utf8(v.input), platform::path_from_utf8(v.layout),
                      platform::path_from_utf8(output_name), options);
            // Set only once build_pdf has returned; a throw skips it and ends with status 1 and no
            // outcome told.
            done = "wrote " + output_name;
        }
    } catch (const std::exception& e) {
        err << "labelgen: " << e.what() << "\n";
        return 1;
    }
    if (v.verbose) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        tell_outcome(err, done, report, took.count());
    }
    return 0;
}

}  // namespace labels
