// Text set in an embedded font: one line of UTF-8 text turned into the
// glyphs of the font with their positions, as Canvas::draw_glyphs draws
// them. ICU's bidirectional algorithm orders the line's runs, HarfBuzz
// shapes each run (kerning, ligatures, marks), and widths are the shaped
// advances, so alignment and fitting place the text as it is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/canvas.h"
#include "pdf/font_file.h"

namespace labels {

// One line of text shaped in one font.
struct ShapedLine {
    std::string text;                // the UTF-8 text shaped, in logical order; the clusters index it
    std::vector<pdf::Glyph> glyphs;  // in visual order, left to right
    std::int64_t advance = 0;        // font units: the sum of the glyphs' x_advance
    // Characters the font has no glyph for (drawn as its missing-glyph
    // box, glyph 0), in text order, each once.
    std::vector<char32_t> missing;
};

// Shapes one line of UTF-8 text, composed as the caller wants it drawn
// (the text element composes to NFC first). The paragraph's direction is
// that of its first strong character (left to right without one); each
// run of one direction and one script is shaped with the font's default
// features and no language. An ill-formed UTF-8 sequence is shaped as
// U+FFFD, and `text` of the result then holds the U+FFFD. Throws
// RenderError when ICU fails.
ShapedLine shape_line(const pdf::FontFile& font, std::string_view utf8);

// The advance of a shaped line in points at `size_pt`.
double advance_pt(const ShapedLine& line, const pdf::FontFile& font, double size_pt);

// shape_line, and with a width limit (set and not 0) whole grapheme
// clusters (ICU's character boundaries) cut from the line's logical end
// until the shaped line's advance at `size_pt` is within the limit: the
// longest prefix that fits, reshaped as cut (a cut Arabic word takes its
// final forms). The search starts from the full line's advances, one
// cluster beyond the last that fits by them, and goes down; at worst the
// line is empty.
ShapedLine shape_fitted(const pdf::FontFile& font, std::string_view utf8, double size_pt,
                        std::optional<double> max_width_pt);

// Loads the data shaping needs (ICU's character break rules, its
// bidirectional and script properties) on the calling thread. A job calls
// it once before its threads start, for the reason prepare_text gives.
void prepare_shaping();

// The HarfBuzz library's version as it reports it at run time ("6.0.0").
std::string harfbuzz_version();

}  // namespace labels
