#include "pdf/font_file.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "font_subset.h"
#include "pdf/error.h"
#include "platform/platform.h"

namespace pdf {

namespace {

constexpr hb_tag_t tag(const char (&t)[5]) { return HB_TAG(t[0], t[1], t[2], t[3]); }

// The bytes of one table of a face (empty when the face lacks it), valid
// while the face lives.
class Table {
public:
    Table(hb_face_t* face, hb_tag_t t) : blob_(hb_face_reference_table(face, t)) {
        unsigned length = 0;
        data_ = hb_blob_get_data(blob_, &length);
        size_ = length;
    }
    ~Table() { hb_blob_destroy(blob_); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    std::size_t size() const { return data_ ? size_ : 0; }
    // Big-endian numbers at a byte offset inside the table (the caller checks size()).
    std::uint8_t u8(std::size_t at) const { return static_cast<unsigned char>(data_[at]); }
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>((static_cast<unsigned char>(data_[at]) << 8) |
                                          static_cast<unsigned char>(data_[at + 1]));
    }
    std::int16_t s16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const { return (std::uint32_t{u16(at)} << 16) | u16(at + 2); }

private:
    hb_blob_t* blob_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

bool has_table(hb_face_t* face, hb_tag_t t) {
    unsigned count = 1;
    hb_tag_t found = 0;
    for (unsigned start = 0;; start += count) {
        count = 1;
        if (hb_face_get_table_tags(face, start, &count, &found) == 0 || count == 0) return false;
        if (found == t) return true;
    }
}

// The first item of the CFF INDEX at byte `at` of the table, as [begin,
// end), and where the INDEX ends; false when it does not fit in the table.
bool cff_index(const Table& cff, std::size_t at, std::size_t& begin, std::size_t& end, std::size_t& after) {
    const std::size_t n = cff.size();
    if (at + 2 > n) return false;
    const std::size_t count = cff.u16(at);
    if (count == 0) {
        begin = end = after = at + 2;
        return true;
    }
    if (at + 3 > n) return false;
    const std::size_t off_size = cff.u8(at + 2);
    const std::size_t offsets = at + 3;
    if (off_size < 1 || off_size > 4 || offsets + (count + 1) * off_size > n) return false;
    auto offset = [&](std::size_t i) {
        std::size_t v = 0;
        for (std::size_t k = 0; k < off_size; ++k) v = (v << 8) | cff.u8(offsets + i * off_size + k);
        return v;
    };
    // Offsets count from 1, the byte before the data.
    const std::size_t data = offsets + (count + 1) * off_size - 1;
    begin = data + offset(0);
    end = data + offset(1);
    after = data + offset(count);
    return begin <= end && end <= n && after <= n;
}

// Whether the face's CFF outlines are CID-keyed: its top DICT holds the
// ROS operator (12 30). Readers then take the codes drawn for CIDs and
// find the glyphs through the font's charset, while the codes written are
// glyph ids.
bool cid_keyed_cff(hb_face_t* face) {
    Table cff(face, tag("CFF "));
    if (cff.size() < 4) return false;
    std::size_t begin = 0, end = 0, after = 0;
    if (!cff_index(cff, cff.u8(2), begin, end, after)) return false;  // the Name INDEX, after the header
    if (!cff_index(cff, after, begin, end, after)) return false;      // the Top DICT INDEX
    for (std::size_t i = begin; i < end;) {
        const std::uint8_t b = cff.u8(i);
        if (b == 12) {
            if (i + 1 < end && cff.u8(i + 1) == 30) return true;
            i += 2;
        } else if (b == 28) {
            i += 3;
        } else if (b == 29) {
            i += 5;
        } else if (b == 30) {  // a real number: nibbles up to the one that is 0xF
            for (++i; i < end; ++i) {
                if ((cff.u8(i) & 0x0F) == 0x0F || (cff.u8(i) >> 4) == 0x0F) break;
            }
            ++i;
        } else if (b >= 247 && b <= 254) {
            i += 2;
        } else {
            i += 1;  // an operator, a one-byte number, or a reserved byte
        }
    }
    return false;
}

// Characters of a PostScript name that a PDF name takes without escapes
// and that leave the subset tag's "+" unambiguous.
std::string plain_name(std::string_view name) {
    std::string out;
    for (char ch : name) {
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '-' || ch == '_' || ch == '.';
        if (plain && out.size() < 63) out.push_back(ch);
    }
    return out.empty() ? "Font" : out;
}

std::string postscript_name_of(hb_face_t* face) {
    char buf[256];
    unsigned size = sizeof buf;
    const unsigned length =
        hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, buf);
    return plain_name(std::string_view(buf, std::min<unsigned>(length, size)));
}

// The OS/2 table's embedding licence bits (fsType); 0 (installable) without the table.
std::uint16_t embedding_bits(hb_face_t* face) {
    Table os2(face, tag("OS/2"));
    return os2.size() >= 10 ? os2.u16(8) : 0;
}

}  // namespace

FontFile::~FontFile() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
}

std::shared_ptr<const FontFile> FontFile::open(std::string bytes, unsigned index, std::string name) {
    return make(std::move(bytes), index, std::move(name));
}

std::shared_ptr<FontFile> FontFile::make(std::string bytes, unsigned index, std::string name) {
    const std::string what = "font file \"" + name + "\": ";
    if (bytes.size() > MAX_FONT_FILE_BYTES) throw Error(what + "is larger than 64 MB");
    std::shared_ptr<FontFile> f(new FontFile());
    f->bytes_ = std::move(bytes);
    f->name_ = std::move(name);
    f->index_ = index;
    f->blob_ = hb_blob_create(f->bytes_.data(), static_cast<unsigned>(f->bytes_.size()),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    const unsigned faces = hb_face_count(f->blob_);
    if (faces == 0) throw Error(what + "is not a font (TrueType or OpenType)");
    if (index >= faces) {
        throw Error(what + "has no font at index " + std::to_string(index) + " (it holds " +
                    std::to_string(faces) + (faces == 1 ? " font)" : " fonts)"));
    }
    // A file of one face starts with its version: TrueType, OpenType with CFF, Apple's TrueType.
    const std::string_view version = std::string_view(f->bytes_).substr(0, 4);
    f->collection_ = !(version == std::string_view("\0\1\0\0", 4) || version == "OTTO" || version == "true");
    f->face_ = hb_face_create(f->blob_, index);
    hb_face_make_immutable(f->face_);
    hb_face_t* face = f->face_;

    Table head(face, tag("head"));
    if (head.size() < 54) throw Error(what + "is not a font (it has no font header)");
    f->glyph_count_ = hb_face_get_glyph_count(face);
    if (f->glyph_count_ == 0) throw Error(what + "is not a font (it has no glyphs)");
    if (has_table(face, tag("glyf")) && has_table(face, tag("loca"))) {
        f->outlines_ = Outlines::TrueType;
    } else if (has_table(face, tag("CFF "))) {
        f->outlines_ = Outlines::Cff;
        if (cid_keyed_cff(face)) {
            throw Error(what +
                        "has CID-keyed CFF outlines (as OpenType CJK fonts do), which this program cannot "
                        "embed; use a TrueType version of the font (.ttf or .ttc) instead");
        }
    } else if (has_table(face, tag("CFF2"))) {
        throw Error(what + "has CFF2 outlines, which a PDF cannot embed");
    } else {
        throw Error(what + "has no TrueType or CFF outlines");
    }
    const std::uint16_t licence = embedding_bits(face);
    if ((licence & 0x000F) == 0x0002)
        throw Error(what + "does not allow embedding (its licence bits say so)");
    if (licence & 0x0200) throw Error(what + "allows embedding its bitmaps only, and it has none to embed");
    f->allows_subsetting_ = (licence & 0x0100) == 0;
    f->postscript_name_ = postscript_name_of(face);

    FontMetrics& m = f->metrics_;
    m.units_per_em = static_cast<int>(hb_face_get_upem(face));
    m.x_min = head.s16(36);
    m.y_min = head.s16(38);
    m.x_max = head.s16(40);
    m.y_max = head.s16(42);

    f->font_ = hb_font_create(face);
    hb_font_set_scale(f->font_, m.units_per_em, m.units_per_em);
    hb_font_make_immutable(f->font_);
    hb_position_t v = 0;
    if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v)) m.ascender = v;
    if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v)) m.descender = v;
    if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_CAP_HEIGHT, &v)) m.cap_height = v;
    if (m.descender > 0) m.descender = -m.descender;
    m.italic_angle = hb_style_get_value(f->font_, HB_STYLE_TAG_SLANT_ANGLE);
    Table post(face, tag("post"));
    m.fixed_pitch = post.size() >= 16 && post.u32(12) != 0;

    // A face whose tables the subsetter cannot read fails here, at its
    // loading, and not at the end of a long job.
    const std::uint32_t notdef = 0;
    if (detail::subset_font(*f, {&notdef, 1}).empty()) {
        throw Error(what + "is damaged (its tables cannot be read for embedding)");
    }
    return f;
}

std::shared_ptr<const FontFile> FontFile::with_pdf_widths(const FontFile& face, std::vector<int> widths) {
    std::shared_ptr<FontFile> f = make(std::string(face.bytes()), face.index(), face.name());
    f->pdf_widths_ = std::move(widths);
    return f;
}

std::string FontFile::face_bytes() const {
    if (!collection_) return bytes_;
    hb_face_t* builder = hb_face_builder_create();
    std::vector<hb_tag_t> tags(64);
    for (unsigned start = 0;;) {
        unsigned count = static_cast<unsigned>(tags.size());
        const unsigned total = hb_face_get_table_tags(face_, start, &count, tags.data());
        for (unsigned i = 0; i < count; ++i) {
            hb_blob_t* table = hb_face_reference_table(face_, tags[i]);
            hb_face_builder_add_table(builder, tags[i], table);
            hb_blob_destroy(table);
        }
        start += count;
        if (count == 0 || start >= total) break;
    }
    hb_blob_t* blob = hb_face_reference_blob(builder);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    std::string out(data ? data : "", data ? length : 0);
    hb_blob_destroy(blob);
    hb_face_destroy(builder);
    return out;
}

std::uint32_t FontFile::glyph_for(char32_t code_point) const {
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(font_, code_point, &glyph)) return 0;
    return glyph;
}

std::int32_t FontFile::advance(std::uint32_t glyph) const {
    if (glyph >= glyph_count_) return 0;
    return hb_font_get_glyph_h_advance(font_, glyph);
}

std::shared_ptr<const FontFile> load_font_file(const std::filesystem::path& path, unsigned index) {
    std::string name = platform::path_to_utf8(path);
    const std::string what = "font file \"" + name + "\": ";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw Error(what + (ec ? "cannot be read: " + ec.message() : std::string("not found")));
    }
    const platform::FileStamp st = platform::file_stamp(path);
    if (!st.error.empty()) throw Error(what + "cannot be read: " + st.error);
    if (!st.regular) throw Error(what + "not a regular file");
    if (st.size > MAX_FONT_FILE_BYTES) throw Error(what + "is larger than 64 MB");
    std::FILE* in = platform::open_for_reading(path);
    if (!in) throw Error(what + "cannot be read: " + platform::last_error_text());
    // Read to the end, whatever the size said: a file that grew meanwhile
    // is still held to the limit.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.size));
    char chunk[1 << 16];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0 && bytes.size() <= MAX_FONT_FILE_BYTES) {
        bytes.append(chunk, got);
    }
    const bool failed = std::ferror(in) != 0;
    const std::string reason = failed ? platform::last_error_text() : std::string();
    std::fclose(in);
    if (failed) throw Error(what + "cannot be read: " + reason);
    return FontFile::open(std::move(bytes), index, std::move(name));
}

}  // namespace pdf
