// The text element: the two fonts all labels use, draw_text with width
// fitting and alignment, upper-casing, and the text-field and footer passes
// of a page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "layout/layout.h"
#include "pdf/document.h"
#include "records/record.h"

namespace labels {

struct BuiltinFonts {
    pdf::StandardFont regular = pdf::StandardFont::Helvetica;
    pdf::StandardFont bold = pdf::StandardFont::HelveticaBold;
};
inline constexpr BuiltinFonts BUILTIN_FONTS{};

inline constexpr std::string_view PDF_FOOTER = " ";

// How draw_text sets one line.
struct TextStyle {
    double font_size = 10;  // pt
    bool bold = false;      // Helvetica-Bold instead of Helvetica
    Align align = Align::Left;  // where x lies: the start, the middle or the end of the text
    std::optional<double> max_width_pt;  // pt; nullopt or 0: no limit
};

// Draws one line of UTF-8 text with its baseline at y_pt. Sets the canvas
// font on every call. With a width limit, code points are cut from the end
// until the text fits; alignment places the text as cut.
void draw_text(pdf::Canvas& c, std::optional<std::string_view> text, double x_pt, double y_pt,
               const TextStyle& style = {});

// Full Unicode upper-casing, the same in every locale (sharp s becomes SS).
std::string to_upper(std::string_view utf8);

// The text-field pass: every field of the layout in order.
void draw_fields(pdf::Canvas& c, const Layout& layout, const Record& record, double height_pt,
                 double margin_pt);

// The footer pass: PDF_FOOTER centred at width_pt / 2, 5 mm up, Helvetica 8.
void draw_footer(pdf::Canvas& c, double width_pt);

}  // namespace labels
