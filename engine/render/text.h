// The text element: millimetres to points, the two fonts all labels use,
// draw_text with width fitting and alignment, value templates, and the
// text-field and footer passes of a page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "layout/layout.h"
#include "pdf/document.h"
#include "records/record.h"

namespace labels {

inline constexpr double MM_TO_PT = 2.834645669291339;  // 72 / 25.4

constexpr double mm(double x) { return x * MM_TO_PT; }

struct BuiltinFonts {
    pdf::StandardFont regular = pdf::StandardFont::Helvetica;
    pdf::StandardFont bold = pdf::StandardFont::HelveticaBold;
};
inline constexpr BuiltinFonts BUILTIN_FONTS{};

inline constexpr std::string_view PDF_FOOTER = " ";

// Draws one line of UTF-8 text. Sets the canvas font to Helvetica or
// Helvetica-Bold at font_size on every call. With max_width_pt set and not
// 0, code points are cut from the end until the text fits. align "center"
// and "right" (exactly) place the middle or end at x_pt; anything else the start.
void draw_text(pdf::Canvas& c, std::optional<std::string_view> text, double x_pt, double y_pt,
               double font_size = 10, bool bold = false, std::string_view align = "left",
               std::optional<double> max_width_pt = std::nullopt);

// Full Unicode upper-casing, the same in every locale (sharp s becomes SS).
std::string to_upper(std::string_view utf8);

// Fills a value template from a record: {name} becomes the entry's text
// (absent value: empty), {{ and }} give single braces. Throws RenderError
// for a name the record lacks and for an unmatched brace.
std::string fill_template(std::string_view tmpl, const Record& record);

// The value of a QR code or barcode: the filled template when it is set,
// else the record's entry under `field` (empty name when unset).
std::string element_value(const std::optional<std::string>& value_template,
                          const std::optional<std::string>& field, const Record& record);

// The text-field pass: every field of the layout in order.
void draw_fields(pdf::Canvas& c, const Layout& layout, const Record& record, double height_pt,
                 double margin_pt);

// The footer pass: PDF_FOOTER centred at width_pt / 2, 5 mm up, Helvetica 8.
void draw_footer(pdf::Canvas& c, double width_pt);

}  // namespace labels
