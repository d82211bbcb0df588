#include "output_file.h"

#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "pdf/error.h"
#include "platform/platform.h"

namespace pdf::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FILE_BUFFER = 1 << 20;
constexpr int ATTEMPTS_PER_FOLDER = 8;

std::string random_suffix() {
    std::random_device rd;
    std::uniform_int_distribution<unsigned> dist;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", dist(rd));
    return buf;
}

}  // namespace

OutputFile::OutputFile(fs::path output) : output_(std::move(output)) {
    std::vector<fs::path> dirs;
    fs::path parent = output_.parent_path();
    std::error_code ec;
    if (parent.empty()) parent = ".";
    if (fs::is_directory(parent, ec)) dirs.push_back(parent);
    fs::path sys_tmp = fs::temp_directory_path(ec);
    if (!ec) dirs.push_back(sys_tmp);
    const std::string stem = platform::path_to_utf8(output_.filename());
    for (const fs::path& dir : dirs) {
        for (int attempt = 0; attempt < ATTEMPTS_PER_FOLDER && !file_; ++attempt) {
            fs::path path = dir / platform::path_from_utf8("." + stem + "." + random_suffix() + ".tmp");
            file_ = platform::create_new_file(path);
            if (file_) path_ = std::move(path);
        }
        if (file_) {
            beside_output_ = dir == dirs.front() && dir == parent;
            break;
        }
    }
    if (!file_) {
        throw Error("cannot create a temporary file for '" + platform::path_to_utf8(output_) +
                    "': " + platform::last_error_text());
    }
    std::setvbuf(file_, nullptr, _IOFBF, FILE_BUFFER);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::write(const void* data, std::size_t size) {
    if (size && std::fwrite(data, 1, size, file_) != size) failed_ = true;
    offset_ += size;
}

void OutputFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove(path_, ec);
        path_.clear();
    }
}

void OutputFile::commit() {
    const std::string out_text = platform::path_to_utf8(output_);
    if (file_) {
        if (std::fclose(file_) != 0) failed_ = true;
        file_ = nullptr;
    }
    if (failed_) throw Error("cannot write '" + out_text + "': " + platform::last_error_text());

    std::error_code ec;
    if (!beside_output_) {
        // Written in the system's temporary folder: copy beside the output first.
        fs::path beside = fs::path(output_).concat(".~" + random_suffix() + ".tmp");
        if (!fs::copy_file(path_, beside, ec)) {
            throw Error("cannot write '" + out_text + "': " + ec.message());
        }
        fs::rename(beside, output_, ec);
        if (ec) {
            std::error_code ignore;
            fs::remove(beside, ignore);
            throw Error("cannot write '" + out_text + "': " + ec.message());
        }
        discard();
    } else {
        fs::rename(path_, output_, ec);
        if (ec) throw Error("cannot write '" + out_text + "': " + ec.message());
        path_.clear();
    }
}

}  // namespace pdf::detail
