// The text element: the two fonts all labels use, draw_text with width
// fitting and alignment, upper-casing, and the text-field and footer passes
// of a page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "labels/layout.h"
#include "labels/record.h"
#include "pdf/canvas.h"
#include "render/fonts.h"
#include "render/geometry.h"
#include "render/shaping.h"

namespace labels {

struct BuiltinFonts {
    pdf::StandardFont regular = pdf::StandardFont::Helvetica;
    pdf::StandardFont bold = pdf::StandardFont::HelveticaBold;
};
inline constexpr BuiltinFonts BUILTIN_FONTS{};

inline constexpr std::string_view PDF_FOOTER = " ";

// The ascender and descender of both fonts, in font sizes: a line's box runs
// from TEXT_DESCENT below its baseline to TEXT_ASCENT above it.
inline constexpr double TEXT_ASCENT = 0.718;
inline constexpr double TEXT_DESCENT = 0.207;

// How draw_text sets one line.
struct TextStyle {
    double font_size = 10;                 // pt
    bool bold = false;                     // Helvetica-Bold instead of Helvetica
    Align align = Align::Left;             // where x lies: the start, the middle or the end of the text
    std::optional<double> max_width_pt{};  // pt; nullopt or 0: no limit
    // An embedded font the text is shaped and drawn in (the face chosen
    // for `bold` already); null: the standard font of `bold`.
    std::shared_ptr<const pdf::FontFile> font{};
    // `font` stands in for the standard font of `bold`: the text is set as
    // in that font (its WinAnsi characters, cut and placed by its standard
    // widths) and each glyph drawn from `font` where the standard font's
    // would be.
    bool stand_in = false;
};

// The style of text in the standard fonts: in their stand-ins when
// `fonts` has them (embed_standard_fonts), otherwise as it is.
TextStyle in_standard_fonts(TextStyle style, const TextFonts* fonts);

// One line as draw_text sets it, before it is drawn.
struct TextLine {
    std::string winansi;    // the text in WinAnsi bytes, cut to the width limit (not shaped)
    std::size_t whole = 0;  // its characters (code points of the composed text) before the cut
    std::size_t kept = 0;   // and after it
    double x_pt = 0;        // where its baseline starts, after alignment
    double width_pt = 0;    // its advance width
    // In an embedded font that is not a stand-in: the composed text
    // shaped and cut (winansi stays empty).
    std::optional<ShapedLine> shaped{};
};

// The line of UTF-8 text whose anchor is x_pt (its start, middle or end by
// the style's alignment): code points are cut from the end until the text
// fits the width limit; alignment places the text as cut. In an embedded
// font the composed text is shaped and whole grapheme clusters are cut
// (shape_fitted), the width being the shaped advance.
TextLine text_line(std::string_view utf8, double x_pt, const TextStyle& style);

// Draws one line of UTF-8 text with its baseline at y_pt, as text_line sets
// it. Sets the canvas font on every call.
void draw_text(pdf::Canvas& c, std::optional<std::string_view> text, double x_pt, double y_pt,
               const TextStyle& style = {});

// Full Unicode upper-casing, the same in every locale (sharp s becomes SS).
std::string to_upper(std::string_view utf8);

// UTF-8 text as the fonts draw and measure it: composed to NFC (so "e" and a
// combining acute are the one character "é"), then one WinAnsi byte per code
// point, '?' for a character the fonts lack.
std::string winansi_text(std::string_view utf8);

// Upper-casing for printing: each character of the composed text is
// upper-cased in full (to_upper), except where the fonts could show the
// original but not its upper case ("µ" stays, as its capital is Greek).
std::string printable_upper(std::string_view utf8);

// The text a field prints for `record`: prefix, the value (upper-cased for
// printing when the field says so), suffix; UTF-8, before fitting. In an
// embedded font (`embedded`) the value is upper-cased in full (to_upper),
// as the font shows any character it has.
std::string field_text(const FieldConfig& f, const Record& record, bool embedded = false);

// The style a field's text is set in: its size, weight, alignment and width
// limit (mm(max_width_mm)), in its font of `fonts` (the bold face when
// bold) or the standard fonts (in their stand-ins when `fonts` has them).
// `fonts` null: the standard fonts. Throws RenderError when `fonts` lacks
// the field's font.
TextStyle field_style(const FieldConfig& f, const TextFonts* fonts);

// The words of a missing-glyph warning and finding: "font \"body\"
// (<file>) has no glyph for U+0416 'Ж'".
std::string missing_glyph_words(const std::string& font_name, const pdf::FontFile& font, char32_t cp);

// The WinAnsi text draw_text draws for `style`: winansi_text of `utf8`, cut
// from its end to style.max_width_pt when a limit is set.
std::string fitted_winansi(std::string_view utf8, const TextStyle& style);

// Where a text field lands for one record on a label of geometry `g`.
struct FieldPlacement {
    double x_pt = 0;   // the anchor: mm(x_mm) right of the left margin line
    double y_pt = 0;   // the baseline: mm(y_mm) below the top margin line
    TextStyle style;   // the field's size, weight, alignment and width limit (mm(max_width_mm))
    std::string text;  // field_text, before the cut
    TextLine line;     // as drawn
    PageBox box;  // the line from its descender to its ascender (an embedded font's own); meaningless for an
                  // empty line
};
// In `fonts` (see field_style; null: the standard fonts).
FieldPlacement field_placement(const FieldConfig& f, const Record& record, const LabelGeometry& g,
                               const TextFonts* fonts = nullptr);

struct RenderContext;  // render/context.h

// The text-field pass: every field of the layout in order, at
// field_placement in the context's fonts. A character that a field's font
// has no glyph for gives a MissingGlyph warning through the context.
void draw_fields(pdf::Canvas& c, const Layout& layout, const Record& record, const LabelGeometry& g,
                 RenderContext& ctx);

// The footer pass: PDF_FOOTER centred on the label's middle, 5 mm up from
// its lower edge, Helvetica 8 (in its stand-in when `fonts` has one).
void draw_footer(pdf::Canvas& c, const LabelGeometry& g, const TextFonts* fonts = nullptr);

// Loads the data composing text needs (ICU's NFC normaliser) on the calling
// thread. A job calls it once before its threads start: ICU loads it safely
// on first use from any thread, but ThreadSanitizer cannot see how ICU's
// own (uninstrumented) code orders that, and would report the threads that
// use it afterwards. A failure to load is left to the first text that
// needs composing, which reports it.
void prepare_text();

}  // namespace labels
