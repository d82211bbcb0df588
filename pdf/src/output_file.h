// The file a document is written to: staged beside the output path and put
// in its place in one step when the document is committed (see
// platform::StagedFile). Nothing is ever written at the output path before
// that, and a job that ends in any other way leaves nothing behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/staged_file.h"

namespace pdf::detail {

class OutputFile {
public:
    // Stages the file beside `output`. Where that folder cannot take it (it
    // does not exist, say), the document is written to a temporary file
    // without a name elsewhere, and commit() tries the folder again. Throws
    // pdf::Error when no file at all can be made.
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

    // Replaces whatever is at the output path with the file. Throws
    // pdf::Error with the system's reason (such as "No space left on
    // device") when anything failed; the output path is then left as it was
    // and no file remains.
    void commit();

private:
    std::filesystem::path output_;
    std::unique_ptr<char[]> buffer_;  // the stream's buffer; outlives the streams
    platform::StagedFile staged_;
    std::FILE* elsewhere_ = nullptr;  // the unnamed file when the folder could not take one
    std::FILE* file_ = nullptr;       // the one being written
    std::uint64_t offset_ = 0;
    std::string error_;  // the first write failure
};

}  // namespace pdf::detail
