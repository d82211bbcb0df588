// Scratch files for fuzz targets whose code under test reads paths: one
// folder per process under the system's temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

inline const std::filesystem::path& scratch_dir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::temp_directory_path() /
                                  ("labels-fuzz-" + std::to_string(static_cast<long>(getpid())));
        std::filesystem::create_directories(d / "pictures");
        // The shipped pictures and fonts, so that layouts which name them draw them.
        std::error_code ec;
        for (const char* name : {"logo.png", "background.png"}) {
            std::filesystem::copy_file(std::filesystem::path(LABELS_RESOURCES) / name, d / "pictures" / name,
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        std::filesystem::create_directories(d / "pictures" / "fonts", ec);
        for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
            std::filesystem::copy_file(std::filesystem::path(LABELS_RESOURCES) / "fonts" / name,
                                       d / "pictures" / "fonts" / name,
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        return d;
    }();
    return dir;
}

// A file holding the given bytes for as long as the object lives.
class ScratchFile {
public:
    ScratchFile(const char* name, const std::uint8_t* data, std::size_t size) : path_(scratch_dir() / name) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f) {
            if (size) std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace fuzz
