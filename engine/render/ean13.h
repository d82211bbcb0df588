// The EAN-13 barcode element: the code from a value (twelve digits kept, the
// check digit always computed here), the symbol's bars from the zint
// encoder in the symbol's own frame, placement at any angle, and the
// human-readable line drawn with draw_text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout.h"
#include "pdf/document.h"
#include "records/record.h"

namespace labels {

inline constexpr double EAN13_HR_GAP_MM = 2;       // symbol's lower edge to the line's baseline
inline constexpr double EAN13_HR_FONT_SIZE = 6.0;  // pt
inline constexpr std::string_view EAN13_WEIGHT_FIELD = "VAR1";

// The base: the twelve digits 0-9 of a value of twelve or thirteen digits
// (a thirteenth is dropped); nothing for any other count. Other characters,
// including digits of other scripts, are dropped.
std::optional<std::string> _sanitize_ean13(std::optional<std::string_view> val);

// The base followed by its check digit; nothing unless base12 is twelve digits.
std::optional<std::string> _ean13_full_from_base12(std::optional<std::string_view> base12);

// The bars of the EAN-13 symbol of a 13-digit code, quiet zones (11 modules
// left, 7 right) and guard bars included, scaled into a w x h box whose
// lower-left corner is the origin. Guard bars run the full height; the
// others start 5 modules' worth of the symbol's height above the bottom. The
// empty code gives no bars.
std::vector<pdf::Rect> ean13_symbol(std::string_view full_code, double width_pt, double height_pt);

// Draws one barcode (see the layout's BarcodeConfig for the meaning of x, y
// and the angle). rotate_deg nullopt counts as 0.
void draw_ean13(pdf::Canvas& c, std::string_view value, double x_pt, double y_pt, double width_pt,
                double height_pt, bool human_readable = true, std::optional<double> rotate_deg = 0,
                bool hr_bold = false, double hr_font_size = EAN13_HR_FONT_SIZE);

// The barcode pass: every barcode entry of the layout with a non-empty value.
void draw_barcodes(pdf::Canvas& c, const Layout& layout, const Record& record, double margin_pt);

}  // namespace labels
