// The file a document is written to: one temporary file, moved into place at
// the output path in one step when the document is committed. Nothing is
// ever written at the output path before that.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace pdf::detail {

class OutputFile {
public:
    // Creates the temporary file, exclusively, beside `output` so that
    // commit() can rename it into place; where that folder cannot take it,
    // in the system's temporary folder, and commit() then copies it beside
    // the output first. Throws pdf::Error when neither can take it.
    explicit OutputFile(std::filesystem::path output);
    // An uncommitted file is removed; the output path is left as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes. A failure is remembered and reported by commit().
    void write(std::string_view data) { write(data.data(), data.size()); }
    void write(const void* data, std::size_t size);

    // Bytes written so far.
    std::uint64_t offset() const { return offset_; }

    // Closes the file and replaces whatever is at the output path with it.
    // Throws pdf::Error when anything failed; the output path is then left
    // as it was.
    void commit();

private:
    void discard();

    std::filesystem::path output_;
    std::filesystem::path path_;  // the temporary file, empty once gone or moved
    std::FILE* file_ = nullptr;
    std::uint64_t offset_ = 0;
    bool failed_ = false;
    bool beside_output_ = false;  // the temporary file lies in the output's folder
};

}  // namespace pdf::detail
