#include "object_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "pdf/error.h"
#include "syntax.h"

namespace pdf::detail {

struct ObjectWriter::Hash {
    Hash() : state(XXH3_createState()) {
        if (!state || XXH3_128bits_reset(state) != XXH_OK) throw Error("cannot start the file's hash");
    }
    ~Hash() { XXH3_freeState(state); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    XXH3_state_t* state;
};

ObjectWriter::ObjectWriter(std::filesystem::path output, std::uint32_t reserved)
    : file_(std::move(output)),
      reserved_(reserved),
      next_obj_(reserved),
      next_write_(reserved),
      offsets_(reserved, 0),
      hash_(std::make_unique<Hash>()) {
    pending_.reserve(PENDING_BYTES);
    write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

ObjectWriter::~ObjectWriter() = default;

void ObjectWriter::emit(const void* data, std::size_t size) {
    if (pending_.size() + size > PENDING_BYTES) {
        flush();
        if (size > PENDING_BYTES) {
            XXH3_128bits_update(hash_->state, data, size);
            file_.write(data, size);
            return;
        }
    }
    pending_.append(static_cast<const char*>(data), size);
}

void ObjectWriter::flush() {
    if (pending_.empty()) return;
    XXH3_128bits_update(hash_->state, pending_.data(), pending_.size());
    file_.write(pending_);
    pending_.clear();
}

std::uint32_t ObjectWriter::new_object() {
    offsets_.push_back(0);
    return next_obj_++;
}

std::uint32_t ObjectWriter::reserve_object() {
    const std::uint32_t id = new_object();
    loose_.push_back(id);
    return id;
}

void ObjectWriter::begin_object(std::uint32_t id) {
    auto loose = [&](std::uint32_t n) { return std::binary_search(loose_.begin(), loose_.end(), n); };
    if (id >= reserved_ && !loose(id)) {
        while (loose(next_write_)) ++next_write_;
        if (id != next_write_) throw Error("internal: objects written out of order");
        ++next_write_;
    }
    offsets_[id] = offset();
    scratch_.clear();
    append_int(scratch_, id);
    scratch_.append(" 0 obj\n");
    write(scratch_);
}

void ObjectWriter::write_stream(std::uint32_t id, std::string_view dict,
                                std::span<const std::uint8_t> payload, bool flate) {
    begin_object(id);
    std::string& head = scratch_;
    head.assign("<< ");
    head.append(dict);
    if (flate) head.append(" /Filter /FlateDecode");
    head.append(" /Length ");
    append_int(head, static_cast<long long>(payload.size()));
    head.append(" >>\nstream\n");
    write(head);
    write(payload.data(), payload.size());
    write("\nendstream\nendobj\n");
}

namespace {

// One 20-byte cross-reference entry: `value` (below 10^10) in ten digits,
// the five-digit generation, the kind ('n' or 'f') and CR LF.
void xref_line(char line[20], std::uint64_t value, const char* generation, char kind) {
    for (int i = 9; i >= 0; --i) {
        line[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    line[10] = ' ';
    std::memcpy(line + 11, generation, 5);
    line[16] = ' ';
    line[17] = kind;
    line[18] = '\r';
    line[19] = '\n';
}

}  // namespace

void ObjectWriter::finish(std::uint32_t root, std::uint32_t info) {
    const std::uint64_t xref_at = offset();
    // The table's entries hold ten digits: no object can lie further in.
    if (xref_at > 9'999'999'999ULL) {
        throw Error("the document is too large for a PDF file (" + std::to_string(xref_at) +
                    " bytes; at most 9,999,999,999)");
    }
    // Free entries, each naming the next: the fixed numbers never written.
    std::vector<std::uint32_t> free_ids;
    for (std::uint32_t id = 1; id < reserved_ && id < next_obj_; ++id) {
        if (offsets_[id] == 0) free_ids.push_back(id);
    }
    std::size_t next_free = 0;
    auto free_line = [&](std::string& out, const char* generation) {
        const std::uint32_t next = next_free < free_ids.size() ? free_ids[next_free] : 0;
        ++next_free;
        char line[20];
        xref_line(line, next, generation, 'f');
        out.append(line, 20);
    };
    std::string s = "xref\n0 ";
    append_int(s, next_obj_);
    s.push_back('\n');
    free_line(s, "65535");
    constexpr std::size_t CHUNK = 1 << 16;
    for (std::uint32_t id = 1; id < next_obj_; ++id) {
        if (id < reserved_ && offsets_[id] == 0) {
            free_line(s, "00001");
        } else {
            char line[20];
            xref_line(line, offsets_[id], "00000", 'n');
            s.append(line, 20);
        }
        if (s.size() >= CHUNK) {
            write(s);
            s.clear();
        }
    }
    write(s);
    s.clear();
    flush();
    const XXH128_hash_t h = XXH3_128bits_digest(hash_->state);
    char id_hex[40];
    std::snprintf(id_hex, sizeof id_hex, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    s.append("trailer\n<< /Size ");
    append_int(s, next_obj_);
    s.append(" /Root ");
    append_int(s, root);
    s.append(" 0 R /Info ");
    append_int(s, info);
    s.append(" 0 R /ID [<");
    s.append(id_hex, 32);
    s.append("> <");
    s.append(id_hex, 32);
    s.append(">] >>\nstartxref\n");
    append_int(s, static_cast<long long>(xref_at));
    s.append("\n%%EOF\n");
    file_.write(s);
    file_.commit();
}

}  // namespace pdf::detail
