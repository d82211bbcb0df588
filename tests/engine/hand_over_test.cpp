// labelgen hands --print, --list-printers and --version over to
// labelgen-print beside it: what it tells then is what labelgen-print tells
// for the same arguments, and a labelgen without it says printing is
// missing while its PDF jobs go on as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef LABELGEN_PRINT_PATH
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// One argument quoted as the C runtime reads its command line back.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring wide(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}
#endif

// Runs `program` on `args` and collects its standard output and error
// together (line ends as LF).
CommandResult run_program(const fs::path& program, const std::vector<std::string>& args) {
#ifdef _WIN32
    TempDir box;
    std::wstring line = quoted(program.wstring());
    for (const std::string& a : args) line += L" " + quoted(wide(a));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW((box / "output").wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                            0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    CommandResult result;
    if (CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD status = 0;
        if (GetExitCodeProcess(pi.hProcess, &status)) result.status = static_cast<int>(status);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(out);
    CloseHandle(in);
    for (char c : read_file(box / "output")) {
        if (c != '\r') result.output += c;
    }
    return result;
#else
    std::string command = quote(program);
    for (const std::string& a : args) command += " " + quote(a);
    return run(command + " </dev/null");
#endif
}

const fs::path LABELGEN = LABELGEN_PATH;
const fs::path LABELGEN_PRINT = LABELGEN_PRINT_PATH;

}  // namespace

// Each case told by labelgen exactly as by labelgen-print: the arguments
// reach it unchanged, spaces, quotes, backslashes and non-ASCII included.
TEST(HandOver, LabelgenTellsWhatThePrintingProgramTells) {
    TempDir dir;
    write_file(dir / "layout.json", R"({"fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 10}]})");
    write_file(dir / "in.txt", "one\n");
    const std::string printer = "Étiquettes \"Ω\" 'b' \\ 标签\\";
    struct Case {
        std::vector<std::string> args;
        std::string told;  // what the output holds
    };
    for (const Case& c : std::vector<Case>{
             {{"--version"}, "\nQt "},
             {{"--list-printers"}, ""},
             {{"--print", printer, "--input", (dir / "in.txt").string(), "--layout",
               (dir / "layout.json").string()},
              "labelgen: no printer named '" + printer + "'"},
             {{"--layout=" + (dir / "layout.json").string(), "--input", (dir / "in.txt").string(),
               "--print=" + printer, "--verbose"},
              "labelgen: no printer named '" + printer + "'"},
         }) {
        const CommandResult direct = run_program(LABELGEN_PRINT, c.args);
        const CommandResult handed = run_program(LABELGEN, c.args);
        EXPECT_EQ(handed.status, direct.status) << c.args[0];
        EXPECT_EQ(handed.output, direct.output) << c.args[0];
        EXPECT_NE(handed.output.find(c.told), std::string::npos) << handed.output;
    }
}

// labelgen alone in a folder (its resources with it, and on Windows its
// libraries but no Qt's): printing is not there, naming the program it
// looked for; PDF jobs and usage errors are as ever.
TEST(HandOver, LoneLabelgenSaysPrintingIsMissing) {
    TempDir dir;
    const fs::path home = fs::canonical(dir.path());
    fs::copy(fs::path(LABELS_SOURCE_DIR) / "resources", home, fs::copy_options::recursive);
    const fs::path lone = home / LABELGEN.filename();
    fs::copy_file(LABELGEN, lone);
#ifdef _WIN32
    for (const auto& entry : fs::directory_iterator(LABELGEN.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".dll" && name.rfind("Qt6", 0) != 0)
            fs::copy_file(entry.path(), home / name);
    }
#endif
    fs::create_directory(home / "work");
    write_file(home / "work" / "layout.json", R"({"fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 10}]})");
    write_file(home / "work" / "in.txt", "one\ntwo\n");
    const std::string in = (home / "work" / "in.txt").string(),
                      layout = (home / "work" / "layout.json").string();

    const std::string missing = "labelgen: printing is not available: cannot run '" +
                                (home / LABELGEN_PRINT.filename()).string() + "': ";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--print", "--input", in, "--layout", layout}, {"--list-printers"}, {"--version"}}) {
        const CommandResult r = run_program(lone, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.output.rfind(missing, 0), 0u) << r.output;
        EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
    }

    const CommandResult usage =
        run_program(lone, {"--print", "--output", "x.pdf", "--input", in, "--layout", layout});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.output, "labelgen: error: --output excludes --print\nRun with --help for the options.\n");

    const CommandResult job = run_program(
        lone, {"--input", in, "--layout", layout, "--output", (home / "work" / "out.pdf").string()});
    EXPECT_EQ(job.status, 0) << job.output;
    std::vector<std::string> pdfs;
    for (const std::string& name : list_dir(home / "work")) {
        if (name.rfind("out_", 0) == 0) pdfs.push_back(name);
    }
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(page_count(home / "work" / pdfs[0]), 2);
}
#endif
