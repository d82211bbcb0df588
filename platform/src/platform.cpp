#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>
#include <shellapi.h>
#endif

namespace platform {

#ifdef _WIN32

namespace {

// A FILETIME as the count of 100 ns units it holds.
std::int64_t filetime_ticks(const FILETIME& f) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}

}  // namespace

// The system's clock and zone. The C runtime's localtime_s honours only
// POSIX-style TZ strings and takes a zone name such as "Europe/Berlin" for UTC.
LocalTime local_now() {
    LocalTime result;
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    GetSystemTime(&utc);
    FILETIME utc_ft{};
    FILETIME local_ft{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) || !SystemTimeToFileTime(&utc, &utc_ft) ||
        !SystemTimeToFileTime(&local, &local_ft)) {
        return result;
    }
    result.year = local.wYear;
    result.month = local.wMonth;
    result.day = local.wDay;
    result.hour = local.wHour;
    result.minute = local.wMinute;
    result.second = local.wSecond;
    result.utc_offset_min =
        static_cast<int>((filetime_ticks(local_ft) - filetime_ticks(utc_ft)) / 600000000LL);
    return result;
}

#else

LocalTime local_now() {
    LocalTime result;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local) || !gmtime_r(&now, &utc)) {
        return result;
    }
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    // Offset: the local broken-down time read back as if it were UTC, minus now.
    utc.tm_isdst = local.tm_isdst;
    std::time_t as_local = std::mktime(&utc);
    if (as_local != static_cast<std::time_t>(-1)) {
        result.utc_offset_min = static_cast<int>(std::difftime(now, as_local) / 60.0);
    }
    return result;
}

#endif

std::FILE* create_new_file(const std::filesystem::path& path) {
#ifdef _WIN32
    // _O_EXCL, since not every C runtime honours fopen's "x" (msvcrt ignores
    // it and truncates what is there).
    int fd = -1;
    if (_wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (!file) _close(fd);
    return file;
#else
    return std::fopen(path.c_str(), "w+bx");
#endif
}

void release_large_blocks() {
#if defined(__GLIBC__)
    // A fixed threshold: glibc's own one rises to 32 MB after the first
    // large free, and every block below it is then kept.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

std::FILE* open_anonymous_temp_file() {
    // Linux: an unlinked file in the temporary folder (glibc opens it with
    // O_TMPFILE where it can). Windows: the C runtime's file, deleted when
    // closed or when the process ends normally.
    return std::tmpfile();
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

std::FILE* open_standard_input() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    const int fd = _dup(_fileno(stdin));
    if (fd < 0) return nullptr;
    _setmode(fd, _O_BINARY);
    std::FILE* f = _fdopen(fd, "rb");
    if (!f) _close(fd);
#else
    const int fd = dup(STDIN_FILENO);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
#endif
    return f;
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
    std::u8string text(utf8.begin(), utf8.end());
    return std::filesystem::path(text);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

FileStamp file_stamp(const std::filesystem::path& path) {
    FileStamp st;
#ifdef _WIN32
    // One query gives the attributes, the size and the write time to 100 ns;
    // the C runtime's look takes longer and has whole seconds, so a picture
    // replaced by one of its size within a second went unnoticed. Links and
    // devices, and every failure, still take the runtime's look: it follows
    // links, and its error text is the one the messages have always had.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        st.regular = !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        st.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        // 100 ns ticks since 1601 to nanoseconds since 1970.
        constexpr std::int64_t TICKS_1601_TO_1970 = 116444736000000000;
        st.mtime_ns = (filetime_ticks(data.ftLastWriteTime) - TICKS_1601_TO_1970) * 100;
        return st;
    }
    struct _stat64 info;
    if (_wstat64(path.c_str(), &info) != 0) {
        st.error = last_error_text();
        return st;
    }
    st.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    st.size = static_cast<std::uint64_t>(info.st_size);
    st.mtime_ns = static_cast<std::int64_t>(info.st_mtime) * 1000000000;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        st.error = last_error_text();
        return st;
    }
    st.regular = S_ISREG(info.st_mode);
    st.size = static_cast<std::uint64_t>(info.st_size);
    st.mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
    return st;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> out;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return out;
    for (int i = 1; i < count; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        out.push_back(std::move(arg));
    }
    LocalFree(wide);
    return out;
#else
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

Utf8Console::Utf8Console() {
#ifdef _WIN32
    UINT current = GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) previous_ = current;
#endif
}

Utf8Console::~Utf8Console() {
#ifdef _WIN32
    if (previous_ != 0) SetConsoleOutputCP(previous_);
#endif
}

void write_warning_line(const std::string& line) {
    std::cout << line << std::endl;
#ifdef _WIN32
    const std::string text = line + "\n";
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<std::size_t>(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    OutputDebugStringW(wide.c_str());
#endif
}

std::string last_error_text() {
#ifdef _WIN32
    char buf[256];
    strerror_s(buf, sizeof buf, errno);
    return buf;
#else
    return std::strerror(errno);
#endif
}

std::filesystem::path program_dir() {
#ifdef _WIN32
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    return std::filesystem::path(buf).parent_path();
#else
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
#endif
}

}  // namespace platform
