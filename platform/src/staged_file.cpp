#include "platform/staged_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <system_error>

#include "platform/platform.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr int ATTEMPTS = 16;
constexpr std::size_t MAX_NAME = 10;  // of a named temporary file

// A hidden name of random letters and digits, as long as the target's name
// when that is shorter than MAX_NAME, so that any name that fits the file
// system has a temporary name that fits too.
fs::path short_name(const fs::path& target) {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::uniform_int_distribution<int> pick(0, 35);
    std::size_t len = std::min(MAX_NAME, std::max<std::size_t>(1, path_to_utf8(target.filename()).size()));
    std::string name = len >= 2 ? "." : "";
    while (name.size() < len) name += ALPHABET[pick(rd)];
    fs::path dir = target.parent_path();
    return dir.empty() ? fs::path(name) : dir / name;
}

#ifndef _WIN32
// The one path a signal may have to remove. A signal handler can reach only
// such a static, so this is the platform layer's only mutable state; a job
// stages one file at a time.
char g_watched[4096];
volatile std::sig_atomic_t g_watching = 0;
constexpr int WATCHED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_watched_and_die(int sig) {
    if (g_watching) unlink(g_watched);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void watch(const fs::path& p) {
    const std::string& s = p.native();
    if (s.size() >= sizeof g_watched) return;
    std::memcpy(g_watched, s.c_str(), s.size() + 1);
    g_watching = 1;
    for (int sig : WATCHED_SIGNALS) {
        struct sigaction current {};
        // Only where nobody else has a say: an ignored SIGHUP (nohup) stays ignored.
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction act {};
            act.sa_handler = remove_watched_and_die;
            sigemptyset(&act.sa_mask);
            sigaction(sig, &act, nullptr);
        }
    }
}

void unwatch() { g_watching = 0; }
#endif

}  // namespace

std::string StagedFile::open(const fs::path& target) {
    discard();
    target_ = target;
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
#ifndef _WIN32
#ifdef O_TMPFILE
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_error_text();
#endif
    if (fd_ < 0) {
        for (int attempt = 0; attempt < ATTEMPTS && fd_ < 0; ++attempt) {
            fs::path name = short_name(target);
            fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                named_ = name;
                watch(named_);
            } else if (errno != EEXIST) {
                return last_error_text();
            }
        }
        if (fd_ < 0) return last_error_text();
    }
    file_ = fdopen(fd_, "wb");
    if (!file_) {
        std::string why = last_error_text();
        discard();
        return why;
    }
#else
    for (int attempt = 0; attempt < ATTEMPTS && !file_; ++attempt) {
        fs::path name = short_name(target);
        file_ = _wfopen(name.c_str(), L"wbx");
        if (file_)
            named_ = name;
        else if (errno != EEXIST)
            return last_error_text();
    }
    if (!file_) return last_error_text();
#endif
    return {};
}

std::string StagedFile::commit() {
    if (!file_) return "the file is not open";
    if (std::fflush(file_) != 0) {
        std::string why = last_error_text();
        discard();
        return why;
    }
    std::error_code ec;
    if (!named_.empty()) {
        // A named file: closed, then renamed over the target.
        int rc = std::fclose(file_);
        file_ = nullptr;
        fd_ = -1;
        if (rc != 0) {
            std::string why = last_error_text();
            discard();
            return why;
        }
        fs::rename(named_, target_, ec);
        if (ec) {
            discard();
            return ec.message();
        }
#ifndef _WIN32
        unwatch();
#endif
        named_.clear();
        return {};
    }
#ifndef _WIN32
    // A file without a name: linked in directly where nothing is in the way,
    // else under a short name that then replaces the target in one rename.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    // Through /proc, or where that is not mounted, by the descriptor itself
    // (which needs CAP_DAC_READ_SEARCH).
    auto link_to = [&](const fs::path& name) {
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != ENOENT) return false;
        return linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    };
    std::string why;
    if (!link_to(target_)) {
        if (errno != EEXIST) {
            why = last_error_text();
        } else {
            fs::path name;
            bool linked = false;
            for (int attempt = 0; attempt < ATTEMPTS && !linked; ++attempt) {
                name = short_name(target_);
                linked = link_to(name);
                if (!linked && errno != EEXIST) break;
            }
            if (!linked) {
                why = last_error_text();
            } else {
                watch(name);
                fs::rename(name, target_, ec);
                if (ec) {
                    why = ec.message();
                    unlink(name.c_str());
                }
                unwatch();
            }
        }
    }
    std::fclose(file_);
    file_ = nullptr;
    fd_ = -1;
    return why;
#else
    return "the file has no name";
#endif
}

void StagedFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        fd_ = -1;
    }
#ifndef _WIN32
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
#endif
    if (!named_.empty()) {
        std::error_code ec;
        fs::remove(named_, ec);
#ifndef _WIN32
        unwatch();
#endif
        named_.clear();
    }
}

void ignore_broken_pipe() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace platform
