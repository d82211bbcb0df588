// What the PDF writer embeds of a font file: the subset of the glyphs a
// document draws, and the widths its /W array gives them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pdf/font_file.h"

namespace pdf::detail {

// The font program embedded for `glyphs` (glyph ids of the face; glyph 0
// is always kept): the face with only those glyphs, each keeping its id
// (the pages' content streams are written before the subset is made, with
// the face's own ids), without hinting instructions or layout tables.
// Under licence bits that forbid subsets, the whole face. Empty when the
// subsetter cannot read the face.
std::string subset_font(const FontFile& font, std::span<const std::uint32_t> glyphs);

// The width /W gives a glyph: the width set for it (FontFile::pdf_width),
// or its advance in 1/1000 of the font size, rounded to three decimals.
// Content streams correct their glyph positions against exactly this value.
double pdf_width(const FontFile& font, std::uint32_t glyph);

}  // namespace pdf::detail
