// The standard Type 1 fonts of PDF: their names, WinAnsiEncoding and the
// advance widths of their standard metrics. The fonts are never embedded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pdf {

// The twelve Latin standard fonts, in the order of their resource names F1 to F12.
enum class StandardFont : std::uint8_t {
    Helvetica,
    HelveticaBold,
    HelveticaOblique,
    HelveticaBoldOblique,
    TimesRoman,
    TimesBold,
    TimesItalic,
    TimesBoldItalic,
    Courier,
    CourierBold,
    CourierOblique,
    CourierBoldOblique,
};

inline constexpr int STANDARD_FONT_COUNT = 12;

// The byte drawn, and measured, for every character that WinAnsiEncoding lacks
// (anything beyond it, control characters and the five undefined codes): '?'.
inline constexpr unsigned char WINANSI_SUBSTITUTE = '?';

// The PostScript name of a font, e.g. "Helvetica-Bold".
std::string_view font_name(StandardFont font);

// The font of a PostScript name, compared exactly; nothing for an unknown name.
std::optional<StandardFont> font_by_name(std::string_view name);

// The WinAnsiEncoding byte of one Unicode code point, or WINANSI_SUBSTITUTE.
unsigned char winansi_from_code_point(char32_t cp);

// The Unicode code point a WinAnsiEncoding code stands for; 0 for a code
// that stands for none (control characters and the five undefined codes).
char32_t code_point_from_winansi(unsigned char code);

// UTF-8 text to WinAnsiEncoding, one byte per code point. Ill-formed UTF-8
// sequences become one substitute byte each.
std::string winansi_from_utf8(std::string_view utf8);

// Advance width of one code in 1/1000 of the font size.
int glyph_width(StandardFont font, unsigned char code);

// Width in points of WinAnsi-encoded text: the sum of the advance widths,
// times size, divided by 1000. No kerning.
double winansi_width(std::string_view winansi, StandardFont font, double size);

// Width in points of UTF-8 text, measured as it is drawn.
double text_width(std::string_view utf8, StandardFont font, double size);

}  // namespace pdf
