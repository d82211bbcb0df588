// A font file opened for drawing and embedding: one face of a TrueType or
// OpenType file (TrueType or CFF outlines), or of a collection of them,
// held in memory with its HarfBuzz objects. This is the project's one door
// to HarfBuzz's font objects: the shaper reads harfbuzz(), the PDF writer
// subsets the face, a screen surface draws from face_bytes().
//
// A FontFile never changes once opened, so any number of threads may shape
// with it and draw it at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace pdf {

// Font files above this size are refused: 64 MB.
inline constexpr std::uint64_t MAX_FONT_FILE_BYTES = 64u << 20;

// How a face describes its glyphs' shapes.
enum class Outlines : std::uint8_t {
    TrueType,  // quadratic outlines ('glyf'): embedded as a CIDFontType2
    Cff,       // PostScript outlines ('CFF '): embedded as a CIDFontType0
};

// What a font descriptor tells about a face, in font units.
struct FontMetrics {
    int units_per_em = 1000;  // font units per em, 16 to 16384
    int ascender = 0;         // above the baseline, as the face's horizontal metrics say
    int descender = 0;        // below the baseline: zero or negative
    int cap_height = 0;       // height of flat capitals; 0 when the face does not say
    int x_min = 0;            // the box of all glyphs (the 'head' table's)
    int y_min = 0;
    int x_max = 0;
    int y_max = 0;
    double italic_angle = 0;   // degrees counterclockwise from the vertical; 0 upright
    bool fixed_pitch = false;  // every glyph has the same advance
};

class FontFile {
public:
    // Opens face `index` (from 0) of the font file bytes. `name` names the
    // file in messages ("font file \"<name>\": ..."). Throws pdf::Error
    // when the bytes are larger than MAX_FONT_FILE_BYTES, are not a
    // TrueType or OpenType font or collection, hold no face at `index`,
    // have no outlines that PDF embeds (CFF2 and bitmap-only faces), or
    // their licence bits forbid embedding.
    static std::shared_ptr<const FontFile> open(std::string bytes, unsigned index, std::string name);

    // The same face as `face`, but with the widths a PDF gives its glyphs
    // set: `widths` holds, by glyph id, a width in 1/1000 of the font size,
    // or a negative number for a glyph that keeps its own advance. A
    // stand-in for a standard font, whose glyphs are drawn at that font's
    // widths, thus needs no correction of any glyph's place, in any reader.
    static std::shared_ptr<const FontFile> with_pdf_widths(const FontFile& face, std::vector<int> widths);

    ~FontFile();
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;

    // The file's name as given to open(), for messages.
    const std::string& name() const { return name_; }
    // The face's index in its file; 0 for a file of one face.
    unsigned index() const { return index_; }
    // The whole file, as read.
    std::string_view bytes() const { return bytes_; }
    // The face alone as a font file of its own: the file itself when it
    // holds one face, otherwise the face's tables copied out of the
    // collection (for surfaces that load fonts from bytes without an index).
    std::string face_bytes() const;

    // The face's PostScript name with only the characters a PDF name takes
    // plainly (ASCII letters, digits and "-_."), at most 63 of them; "Font"
    // when the face gives none.
    const std::string& postscript_name() const { return postscript_name_; }
    Outlines outlines() const { return outlines_; }
    const FontMetrics& metrics() const { return metrics_; }
    int units_per_em() const { return metrics_.units_per_em; }
    // Number of glyphs; glyph ids run from 0 (the missing-glyph box) below it.
    unsigned glyph_count() const { return glyph_count_; }
    // Whether the licence bits allow a subset; when not, the whole face is embedded.
    bool allows_subsetting() const { return allows_subsetting_; }

    // The glyph the face's character map gives a code point; 0 for none.
    std::uint32_t glyph_for(char32_t code_point) const;
    // The advance width of a glyph in font units (0 for an id beyond the face).
    std::int32_t advance(std::uint32_t glyph) const;
    // The width set for a glyph by with_pdf_widths, in 1/1000 of the font
    // size; negative when none is set.
    int pdf_width(std::uint32_t glyph) const { return glyph < pdf_widths_.size() ? pdf_widths_[glyph] : -1; }

    // The HarfBuzz font of the face, its scale one unit per font unit, made
    // immutable: shape with it from any thread; never destroy or change it.
    hb_font_t* harfbuzz() const { return font_; }

private:
    FontFile() = default;
    // What open() does, the face still to be completed.
    static std::shared_ptr<FontFile> make(std::string bytes, unsigned index, std::string name);

    std::string bytes_;
    std::string name_;
    unsigned index_ = 0;
    std::string postscript_name_;
    Outlines outlines_ = Outlines::TrueType;
    FontMetrics metrics_;
    unsigned glyph_count_ = 0;
    bool allows_subsetting_ = true;
    bool collection_ = false;
    std::vector<int> pdf_widths_;  // by glyph; see with_pdf_widths
    hb_blob_t* blob_ = nullptr;    // over bytes_, which outlives it
    hb_face_t* face_ = nullptr;
    hb_font_t* font_ = nullptr;
};

// Reads and opens face `index` of the font file at `path`. Throws
// pdf::Error naming the file and why: not found, not a regular file,
// cannot be read (with the system's reason), larger than
// MAX_FONT_FILE_BYTES, or any reason of FontFile::open.
std::shared_ptr<const FontFile> load_font_file(const std::filesystem::path& path, unsigned index = 0);

}  // namespace pdf
