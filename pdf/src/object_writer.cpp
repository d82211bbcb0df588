#include "object_writer.h"

#include <cstdio>

#include "pdf/error.h"
#include "syntax.h"

namespace pdf::detail {

ObjectWriter::ObjectWriter(std::filesystem::path output, std::uint32_t reserved)
    : file_(std::move(output)), reserved_(reserved), next_obj_(reserved), next_write_(reserved),
      offsets_(reserved, 0) {
    file_.write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

std::uint32_t ObjectWriter::new_object() {
    offsets_.push_back(0);
    return next_obj_++;
}

void ObjectWriter::begin_object(std::uint32_t id) {
    if (id >= reserved_) {
        if (id != next_write_) throw Error("internal: objects written out of order");
        ++next_write_;
    }
    offsets_[id] = file_.offset();
    scratch_.clear();
    append_int(scratch_, id);
    scratch_.append(" 0 obj\n");
    file_.write(scratch_);
}

void ObjectWriter::write_stream(std::uint32_t id, std::string_view dict, std::span<const std::uint8_t> payload,
                                bool flate) {
    begin_object(id);
    std::string head = "<< ";
    head.append(dict);
    if (flate) head.append(" /Filter /FlateDecode");
    head.append(" /Length ");
    append_int(head, static_cast<long long>(payload.size()));
    head.append(" >>\nstream\n");
    file_.write(head);
    file_.write(payload.data(), payload.size());
    file_.write("\nendstream\nendobj\n");
}

void ObjectWriter::finish(std::uint32_t root, std::uint32_t info) {
    const std::uint64_t xref_at = file_.offset();
    std::string s = "xref\n0 ";
    append_int(s, next_obj_);
    s.append("\n0000000000 65535 f\r\n");
    constexpr std::size_t CHUNK = 1 << 16;
    for (std::uint32_t id = 1; id < next_obj_; ++id) {
        char line[24];
        std::snprintf(line, sizeof line, "%010llu 00000 n\r\n", static_cast<unsigned long long>(offsets_[id]));
        s.append(line, 20);
        if (s.size() >= CHUNK) {
            file_.write(s);
            s.clear();
        }
    }
    s.append("trailer\n<< /Size ");
    append_int(s, next_obj_);
    s.append(" /Root ");
    append_int(s, root);
    s.append(" 0 R /Info ");
    append_int(s, info);
    s.append(" 0 R >>\nstartxref\n");
    append_int(s, static_cast<long long>(xref_at));
    s.append("\n%%EOF\n");
    file_.write(s);
    file_.commit();
}

}  // namespace pdf::detail
