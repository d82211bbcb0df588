#include "font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <cmath>

namespace pdf::detail {

namespace {

// Tables a PDF reader never looks at: shaping is done before the glyphs
// are drawn, and the glyph ids are given.
constexpr const char* DROPPED_TABLES[] = {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH",
                                          "kern", "morx", "kerx", "DSIG", "vhea", "vmtx"};

}  // namespace

std::string subset_font(const FontFile& font, std::span<const std::uint32_t> glyphs) {
    hb_face_t* face = hb_font_get_face(font.harfbuzz());
    if (!font.allows_subsetting()) return font.face_bytes();
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) return {};
    hb_set_t* keep = hb_subset_input_glyph_set(input);
    hb_set_add(keep, 0);
    for (std::uint32_t g : glyphs) hb_set_add(keep, g);
    hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* t : DROPPED_TABLES) hb_set_add(drop, hb_tag_from_string(t, 4));
    hb_subset_input_set_flags(
        input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    hb_face_t* subset = hb_subset_or_fail(face, input);
    hb_subset_input_destroy(input);
    if (!subset) return {};
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    std::string out = data ? std::string(data, length) : std::string();
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
    return out;
}

double pdf_width(const FontFile& font, std::uint32_t glyph) {
    if (const int set = font.pdf_width(glyph); set >= 0) return set;
    return static_cast<double>(
               std::llround(static_cast<double>(font.advance(glyph)) * 1e6 / font.units_per_em())) /
           1000.0;
}

}  // namespace pdf::detail
