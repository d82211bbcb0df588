#include "platform/hand_over.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/platform.h"

namespace platform {

#ifdef _WIN32

namespace {

std::string utf8_of(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr,
                            nullptr);
    return text;
}

std::string system_error_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return utf8_of(message);
}

// What follows the program name on this process's command line, as it came:
// the name ends at its closing quote when it starts with one, otherwise at
// the first space or tab (the rule the system's own parse follows for it).
std::wstring arguments_as_given() {
    const std::wstring line = GetCommandLineW();
    std::size_t end = 0;
    if (!line.empty() && line[0] == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(L" \t");
        if (end == std::wstring::npos) end = line.size();
    }
    return line.substr(end);
}

}  // namespace

int hand_over(const std::filesystem::path& program, const std::vector<std::string>& /*args*/) {
    const std::wstring application = program.wstring();
    std::wstring line = L"\"" + application + L"\"" + arguments_as_given();

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Only inheritable handles reach the program; a console's may refuse the
    // flag and still be shared.
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
        if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    // The program goes with this process if this one is ended first: a job
    // that kills what it holds when its last handle closes (programs the
    // program starts in turn are left out of it). Where the system refuses
    // a job, the program runs without one.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(job);
            job = nullptr;
        }
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &si, &pi)) {
        const DWORD code = GetLastError();
        if (job) CloseHandle(job);
        throw std::runtime_error("cannot run '" + path_to_utf8(program) + "': " + system_error_text(code));
    }
    if (job) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    // Ctrl+C reaches every program of the console: the program decides what
    // it does, and this one waits for it rather than ending first (set after
    // the start, so that the program does not inherit the ignoring).
    SetConsoleCtrlHandler(nullptr, TRUE);
    WaitForSingleObject(pi.hProcess, INFINITE);
    SetConsoleCtrlHandler(nullptr, FALSE);
    DWORD status = 1;
    const bool got = GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    if (job) CloseHandle(job);  // the program has ended: nothing left to end
    if (!got) throw std::runtime_error("lost the status of '" + path_to_utf8(program) + "'");
    return static_cast<int>(status);
}

#else

int hand_over(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::string path = program.string();
    std::vector<std::string> copies = args;  // execv takes them as char*
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    throw std::runtime_error("cannot run '" + path + "': " + std::strerror(errno));
}

#endif

}  // namespace platform
