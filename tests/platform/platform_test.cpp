// The operating-system layer: creating files without overwriting, the local
// clock, the cores a process may use, UTF-8 paths, and staged files under
// a signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/staged_file.h"
#include "tools.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#endif

namespace {

using testing_support::TempDir;

TEST(CreateNewFile, NeverTouchesWhatExists) {
    TempDir dir;
    auto planted = dir / "planted.pdf";
    testing_support::write_file(planted, "keep me");
    EXPECT_EQ(platform::create_new_file(planted), nullptr);
    EXPECT_EQ(testing_support::read_file(planted), "keep me");

    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(platform::create_new_file(dir / "folder"), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

TEST(CreateNewFile, WritesAndReadsBackANewFile) {
    TempDir dir;
    auto path = dir / "new.bin";
    std::FILE* f = platform::create_new_file(path);
    ASSERT_NE(f, nullptr);
    const char bytes[] =
        "a\r\nb\n\x1A"
        "c";  // no text-mode translation, no end-of-file at 0x1A
    ASSERT_EQ(std::fwrite(bytes, 1, sizeof bytes - 1, f), sizeof bytes - 1);
    std::rewind(f);
    char back[sizeof bytes] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof bytes - 1, f), sizeof bytes - 1);
    std::fclose(f);
    EXPECT_EQ(std::string(back, sizeof bytes - 1), std::string(bytes, sizeof bytes - 1));
    EXPECT_EQ(testing_support::read_file(path), std::string(bytes, sizeof bytes - 1));
}

TEST(Paths, NonAsciiNamesRoundTrip) {
    TempDir dir;
    // Latin with accents, Greek, CJK: created, found, opened and stamped by UTF-8 name.
    for (const char* name :
         {"caf\xC3\xA9.txt", "\xCE\xB5\xCF\x84\xCE\xB9\xCE\xBA\xCE\xAD\xCF\x84\xCE\xB1.txt",
          "\xE6\xA0\x87\xE7\xAD\xBE.txt"}) {
        auto path = dir.path() / platform::path_from_utf8(name);
        EXPECT_EQ(platform::path_to_utf8(path.filename()), name);
        std::FILE* f = platform::create_new_file(path);
        ASSERT_NE(f, nullptr) << name;
        std::fputs("x", f);
        std::fclose(f);
        EXPECT_TRUE(std::filesystem::exists(path)) << name;
        std::FILE* r = platform::open_for_reading(path);
        ASSERT_NE(r, nullptr) << name;
        std::fclose(r);
        auto stamp = platform::file_stamp(path);
        EXPECT_TRUE(stamp.regular) << name;
        EXPECT_EQ(stamp.size, 1u) << name;
    }
    EXPECT_EQ(testing_support::list_dir(dir.path()).size(), 3u);
}

TEST(Paths, LongPathsWork) {
    TempDir dir;
    // Well beyond the 260 characters of Windows' classic limit.
    auto deep = dir.path();
    for (int i = 0; i < 8; ++i) deep /= std::string(40, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    auto path = deep / "labels.pdf";
    ASSERT_GT(path.native().size(), 330u);
    std::FILE* f = platform::create_new_file(path);
    ASSERT_NE(f, nullptr);
    std::fputs("%PDF", f);
    std::fclose(f);
    EXPECT_EQ(platform::file_stamp(path).size, 4u);
    std::FILE* r = platform::open_for_reading(path);
    ASSERT_NE(r, nullptr);
    std::fclose(r);
    EXPECT_EQ(platform::create_new_file(path), nullptr);
}

// Sets a file's write time to `ns` nanoseconds after 1970, to the system's
// own precision (the standard library's setter keeps whole seconds on Windows).
void set_write_time(const std::filesystem::path& path, long long ns) {
#ifdef _WIN32
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const unsigned long long ticks = static_cast<unsigned long long>(ns / 100) + 116444736000000000ULL;
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
#else
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1000000000), ns % 1000000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
#endif
}

// A file rewritten with the same size within one second still looks
// changed (the picture cache reads it again), and a folder is no file.
TEST(FileStamp, TellsWriteTimesApartWithinASecond) {
    TempDir dir;
    auto path = dir.path() / "logo.png";
    std::FILE* f = platform::create_new_file(path);
    ASSERT_NE(f, nullptr);
    std::fputs("four", f);
    std::fclose(f);
    const long long second = 1767225600LL * 1000000000;  // 2026-01-01 00:00:00 UTC
    set_write_time(path, second + 100000000);
    const platform::FileStamp first = platform::file_stamp(path);
    set_write_time(path, second + 600000000);
    const platform::FileStamp later = platform::file_stamp(path);
    EXPECT_TRUE(first.error.empty() && later.error.empty()) << first.error << later.error;
    EXPECT_TRUE(first.regular && later.regular);
    EXPECT_EQ(first.size, 4u);
    EXPECT_EQ(later.mtime_ns - first.mtime_ns, 500000000);
    EXPECT_EQ(first.mtime_ns, second + 100000000);

    const platform::FileStamp folder = platform::file_stamp(dir.path());
    EXPECT_TRUE(folder.error.empty()) << folder.error;
    EXPECT_FALSE(folder.regular);
    EXPECT_EQ(platform::file_stamp(dir.path() / "missing.png").error, "No such file or directory");
}

// CTest runs this with TZ set to a zone name; elsewhere only consistency with
// the UTC clock is checked.
TEST(LocalTime, FollowsTheSystemZone) {
    auto before = std::chrono::system_clock::now();
    platform::LocalTime t = platform::local_now();
    auto after = std::chrono::system_clock::now();

    // The local fields minus the offset name a moment between `before` and `after`.
    using namespace std::chrono;
    auto day = sys_days(year{t.year} / month{static_cast<unsigned>(t.month)} / t.day);
    auto moment = day + hours{t.hour} + minutes{t.minute} + seconds{t.second} - minutes{t.utc_offset_min};
    EXPECT_GE(moment, floor<seconds>(before) - seconds{1});
    EXPECT_LE(moment, ceil<seconds>(after) + seconds{1});

    const char* tz = std::getenv("TZ");
    if (tz && std::string(tz) == "Europe/Berlin") {
        EXPECT_TRUE(t.utc_offset_min == 60 || t.utc_offset_min == 120) << t.utc_offset_min;
    }
}

TEST(Cores, FollowTheAffinityMask) {
    unsigned all = platform::usable_cores();
    EXPECT_GE(all, 1u);
    {
        testing_support::OneCore one;
        ASSERT_TRUE(one.ok());
        EXPECT_EQ(platform::usable_cores(), 1u);
    }
    EXPECT_EQ(platform::usable_cores(), all);
}

#ifndef _WIN32
// SIGTERM taken on the main thread while another thread keeps replacing a
// file, each new one going in under a watched hidden name: the clean-up
// handler is in place, runs there, and ends the process by the same signal;
// the target is left a whole file. Under ThreadSanitizer this shows too that
// the handler's look at the watched names is ordered against the thread
// that sets them.
TEST(StagedFile, SignalOnAnotherThreadWhileFilesAreStaged) {
    TempDir dir;
    const auto target = dir / "out.pdf";
    testing_support::write_file(target, "old");
    auto stage_until_signalled = [&] {
        std::signal(SIGTERM, SIG_DFL);
        std::atomic<int> commits{0};
        std::thread stager([&] {
            for (int i = 0;; ++i) {
                platform::StagedFile f;
                if (!f.open(target).empty()) std::_Exit(3);
                const std::string body = "whole " + std::to_string(i);
                std::fwrite(body.data(), 1, body.size(), f.file());
                if (!f.commit().empty()) std::_Exit(4);
                commits.fetch_add(1);
            }
        });
        while (commits.load() < 200) std::this_thread::yield();
        struct sigaction current {};
        if (sigaction(SIGTERM, nullptr, &current) != 0 || current.sa_handler == SIG_DFL) std::_Exit(5);
        pthread_kill(pthread_self(), SIGTERM);
        std::_Exit(6);  // the handler returned without ending the process
    };
    EXPECT_EXIT(stage_until_signalled(), testing::KilledBySignal(SIGTERM),
                testing::Not(testing::HasSubstr("ThreadSanitizer")));
    EXPECT_TRUE(std::regex_match(testing_support::read_file(target), std::regex("whole [0-9]+")));
}
#endif

}  // namespace
