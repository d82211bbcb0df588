#include "object_writer.h"

#include <algorithm>
#include <cstdio>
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
    write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

ObjectWriter::~ObjectWriter() = default;

void ObjectWriter::emit(const void* data, std::size_t size) {
    XXH3_128bits_update(hash_->state, data, size);
    file_.write(data, size);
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
    offsets_[id] = file_.offset();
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

void ObjectWriter::finish(std::uint32_t root, std::uint32_t info) {
    const std::uint64_t xref_at = file_.offset();
    // Free entries, each naming the next: the fixed numbers never written.
    std::vector<std::uint32_t> free_ids;
    for (std::uint32_t id = 1; id < reserved_ && id < next_obj_; ++id) {
        if (offsets_[id] == 0) free_ids.push_back(id);
    }
    std::size_t next_free = 0;
    auto free_line = [&](std::string& out, const char* generation) {
        const std::uint32_t next = next_free < free_ids.size() ? free_ids[next_free] : 0;
        ++next_free;
        char line[24];
        std::snprintf(line, sizeof line, "%010u %s f\r\n", next, generation);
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
            char line[24];
            std::snprintf(line, sizeof line, "%010llu 00000 n\r\n",
                          static_cast<unsigned long long>(offsets_[id]));
            s.append(line, 20);
        }
        if (s.size() >= CHUNK) {
            write(s);
            s.clear();
        }
    }
    write(s);
    s.clear();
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
