// The numbered objects of a document as they go out to its file: object
// numbers, each object's byte offset (kept in memory, 8 bytes an object),
// and the cross-reference table and trailer that close the file.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output_file.h"

namespace pdf::detail {

class ObjectWriter {
public:
    // Numbers 1 to reserved - 1 are the caller's fixed objects, which may be
    // written at any time; new_object() hands out the numbers after them,
    // which must be written in the order they were handed out. Creates the
    // output file and writes the file header.
    ObjectWriter(std::filesystem::path output, std::uint32_t reserved);
    ~ObjectWriter();
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    // A new object number.
    std::uint32_t new_object();
    // A new object number that may be written at any time up to finish()
    // (objects written last, whose number is needed before: the fonts).
    std::uint32_t reserve_object();
    // The number the next new_object() hands out; also the table's size.
    std::uint32_t next_object() const { return next_obj_; }

    // Starts object `id` ("id 0 obj"); its body follows by write() and ends
    // with "endobj". Throws pdf::Error when a handed-out number is written
    // out of turn.
    void begin_object(std::uint32_t id);
    void write(std::string_view data) { emit(data.data(), data.size()); }
    void write(const void* data, std::size_t size) { emit(data, size); }
    // Writes bytes that the file's identifier leaves out (its dates), so
    // that the same document written at another time has the same /ID.
    void write_unhashed(std::string_view data) {
        flush();
        file_.write(data);
    }

    // Writes object `id` as a whole stream; `dict` holds the dictionary
    // entries without /Length, `flate` says the payload is Flate-compressed.
    void write_stream(std::uint32_t id, std::string_view dict, std::span<const std::uint8_t> payload,
                      bool flate);

    // Writes the cross-reference table and the trailer naming the catalog and
    // the information dictionary, then moves the file into place. Fixed
    // numbers that were never written are free entries of the table. The
    // trailer's /ID is twice the 128-bit XXH3 hash of everything written
    // before the trailer but the unhashed bytes. Throws pdf::Error when the
    // file cannot be written.
    void finish(std::uint32_t root, std::uint32_t info);

private:
    void emit(const void* data, std::size_t size);
    // Hands the bytes gathered in pending_ to the hash and the file.
    void flush();
    // Bytes written so far, those still gathered included.
    std::uint64_t offset() const { return file_.offset() + pending_.size(); }

    OutputFile file_;
    std::uint32_t reserved_;
    std::uint32_t next_obj_;            // next number to hand out
    std::uint32_t next_write_;          // next handed-out number to be written
    std::vector<std::uint32_t> loose_;  // numbers of reserve_object(), ascending
    // By object number, [0] unused; in blocks, so a long document grows
    // them without copying.
    std::deque<std::uint64_t> offsets_;
    std::string scratch_;
    // Hashed bytes gathered into blocks of about PENDING_BYTES, which the hash
    // and the file take in one call each.
    static constexpr std::size_t PENDING_BYTES = 64u << 10;
    std::string pending_;
    struct Hash;
    std::unique_ptr<Hash> hash_;
};

}  // namespace pdf::detail
