#include "render/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "errors.h"
#include "render/units.h"

namespace labels {

void draw_text(pdf::Canvas& c, std::optional<std::string_view> text, double x_pt, double y_pt,
               const TextStyle& style) {
    const double font_size = style.font_size;
    const std::optional<double>& max_width_pt = style.max_width_pt;
    pdf::StandardFont font = style.bold ? BUILTIN_FONTS.bold : BUILTIN_FONTS.regular;
    c.set_font(font, font_size);
    // One WinAnsi byte per code point, so cutting bytes cuts code points.
    std::string s = pdf::winansi_from_utf8(text.value_or(std::string_view()));
    // Widths in 1/1000 of the size, summed once for fitting and placing.
    long long units = 0;
    for (unsigned char ch : s) units += pdf::glyph_width(font, ch);
    auto width = [&] { return static_cast<double>(units) * font_size / 1000.0; };
    if (max_width_pt && *max_width_pt != 0) {
        std::size_t n = s.size();
        while (n > 0 && width() > *max_width_pt) {
            --n;
            units -= pdf::glyph_width(font, static_cast<unsigned char>(s[n]));
        }
        s.resize(n);
    }
    double x = x_pt;
    if (style.align == Align::Center) x = x_pt - width() / 2;
    if (style.align == Align::Right) x = x_pt - width();
    c.draw_winansi(x, y_pt, s);
}

std::string to_upper(std::string_view utf8) {
    bool ascii = true;
    for (char ch : utf8) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii) {
        std::string out(utf8);
        for (char& ch : out) {
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

void draw_fields(pdf::Canvas& c, const Layout& layout, const Record& record, double height_pt,
                 double margin_pt) {
    for (const FieldConfig& f : layout.fields) {
        std::string_view value = lookup_text(record, f.name);
        std::string text = f.prefix;
        if (f.uppercase) {
            text += to_upper(value);
        } else {
            text += value;
        }
        text += f.suffix;
        double x = mm(f.x_mm) + margin_pt;
        double y = height_pt - (mm(f.y_mm) + margin_pt);
        std::optional<double> limit;
        if (f.max_width_mm && *f.max_width_mm != 0) limit = mm(*f.max_width_mm);
        draw_text(c, text, x, y, {f.font_size, f.bold, f.align, limit});
    }
}

void draw_footer(pdf::Canvas& c, double width_pt) {
    c.set_font(BUILTIN_FONTS.regular, 8);
    draw_text(c, PDF_FOOTER, width_pt / 2, mm(5), {8, false, Align::Center});
}

}  // namespace labels
