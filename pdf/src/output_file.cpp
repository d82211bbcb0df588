#include "output_file.h"

#include <vector>

#include "pdf/error.h"
#include "platform/platform.h"

namespace pdf::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FILE_BUFFER = 1 << 20;

}  // namespace

OutputFile::OutputFile(fs::path output) : output_(std::move(output)) {
    std::string why = staged_.open(output_);
    if (why.empty()) {
        file_ = staged_.file();
    } else {
        elsewhere_ = platform::open_anonymous_temp_file();
        if (!elsewhere_) {
            throw Error("cannot create a temporary file for '" + platform::path_to_utf8(output_) +
                        "': " + why);
        }
        file_ = elsewhere_;
    }
    // glibc takes the size only together with a buffer; without one it writes 4 KB at a time.
    buffer_ = std::make_unique_for_overwrite<char[]>(FILE_BUFFER);
    std::setvbuf(file_, buffer_.get(), _IOFBF, FILE_BUFFER);
}

OutputFile::~OutputFile() {
    if (elsewhere_) std::fclose(elsewhere_);
}

void OutputFile::write(const void* data, std::size_t size) {
    if (size && error_.empty() && std::fwrite(data, 1, size, file_) != size)
        error_ = platform::last_error_text();
    offset_ += size;
}

void OutputFile::commit() {
    const std::string out_text = platform::path_to_utf8(output_);
    auto fail = [&](const std::string& why) {
        staged_.discard();
        throw Error("cannot write '" + out_text + "': " + why);
    };
    if (!error_.empty()) fail(error_);
    if (elsewhere_) {
        // Written elsewhere: copied into a file staged beside the output now.
        if (std::fflush(elsewhere_) != 0 || std::fseek(elsewhere_, 0, SEEK_SET) != 0) {
            fail(platform::last_error_text());
        }
        std::string why = staged_.open(output_);
        if (!why.empty()) fail(why);
        std::vector<char> chunk(FILE_BUFFER);
        for (;;) {
            std::size_t n = std::fread(chunk.data(), 1, chunk.size(), elsewhere_);
            if (n > 0 && std::fwrite(chunk.data(), 1, n, staged_.file()) != n)
                fail(platform::last_error_text());
            if (n < chunk.size()) {
                if (std::ferror(elsewhere_)) fail(platform::last_error_text());
                break;
            }
        }
        std::fclose(elsewhere_);
        elsewhere_ = nullptr;
    }
    file_ = nullptr;
    std::string why = staged_.commit();
    if (!why.empty()) throw Error("cannot write '" + out_text + "': " + why);
}

}  // namespace pdf::detail
