#include "render/text.h"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <unicode/uchar.h>

#include <cstdio>

#include "labels/errors.h"
#include "platform/utf8.h"
#include "render/context.h"
#include "render/element.h"
#include "render/units.h"

namespace labels {

namespace {

bool is_ascii(std::string_view s) {
    for (char ch : s) {
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    }
    return true;
}

const icu::Normalizer2& nfc_normaliser() {
    UErrorCode ec = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(ec);
    if (U_FAILURE(ec)) throw RenderError(std::string("cannot load the NFC normaliser: ") + u_errorName(ec));
    return *nfc;
}

// Whether composed() gives the text as it is: ASCII, text already
// composed, ill-formed text.
bool is_composed(std::string_view utf8) {
    if (is_ascii(utf8) || !platform::is_valid_utf8(utf8)) return true;
    UErrorCode ec = U_ZERO_ERROR;
    const bool normal = nfc_normaliser().isNormalizedUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), ec);
    return normal && U_SUCCESS(ec);
}

// The NFC form of well-formed UTF-8; ASCII, text already composed and
// ill-formed text come back as they are.
std::string composed(std::string_view utf8) {
    if (is_composed(utf8)) return std::string(utf8);
    const icu::Normalizer2* nfc = &nfc_normaliser();
    icu::StringPiece piece(utf8.data(), static_cast<int32_t>(utf8.size()));
    UErrorCode ec = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, piece, sink, nullptr, ec);
    if (U_FAILURE(ec)) throw RenderError(std::string("cannot compose text to NFC: ") + u_errorName(ec));
    return out;
}

// Whether the fonts show every character of UTF-8 text.
bool printable(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp = platform::next_code_point(utf8, pos);
        if (cp != pdf::WINANSI_SUBSTITUTE && pdf::winansi_from_code_point(cp) == pdf::WINANSI_SUBSTITUTE) {
            return false;
        }
    }
    return true;
}

pdf::StandardFont font_of(const TextStyle& style) {
    return style.bold ? BUILTIN_FONTS.bold : BUILTIN_FONTS.regular;
}

std::size_t code_points(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++n) platform::next_code_point(utf8, pos);
    return n;
}

// Draws WinAnsi text in a stand-in for the standard font `font`: each
// character's glyph (the stand-in's character map), advanced by the
// standard width in thousandths of an em.
void draw_stand_in(pdf::Canvas& c, const TextLine& line, double y_pt, const TextStyle& style,
                   pdf::StandardFont font) {
    std::vector<pdf::Glyph> glyphs;
    glyphs.reserve(line.winansi.size());
    std::string text;
    for (unsigned char code : line.winansi) {
        const char32_t cp = pdf::code_point_from_winansi(code);
        pdf::Glyph g;
        g.id = style.font->glyph_for(cp);
        g.cluster = static_cast<std::uint32_t>(text.size());
        g.x_advance = pdf::glyph_width(font, code);
        glyphs.push_back(g);
        platform::append_utf8(text, cp);
    }
    c.draw_glyphs(style.font, style.font_size, line.x_pt, y_pt, glyphs, text, 1000);
}

// Draws a line that text_line set, in the style's font, its baseline at
// y_pt. The canvas's current font is set to the standard font of the style
// in every case.
void draw_line(pdf::Canvas& c, const TextLine& line, double y_pt, const TextStyle& style) {
    c.set_font(font_of(style), style.font_size);
    if (line.shaped) {
        c.draw_glyphs(style.font, style.font_size, line.x_pt, y_pt, line.shaped->glyphs, line.shaped->text);
    } else if (style.font) {
        draw_stand_in(c, line, y_pt, style, font_of(style));
    } else {
        c.draw_winansi(line.x_pt, y_pt, line.winansi);
    }
}

}  // namespace

TextStyle in_standard_fonts(TextStyle style, const TextFonts* fonts) {
    if (fonts && fonts->standard.regular) {
        style.font = style.bold ? fonts->standard.bold : fonts->standard.regular;
        style.stand_in = true;
    }
    return style;
}

std::string winansi_text(std::string_view utf8) {
    if (is_composed(utf8)) return pdf::winansi_from_utf8(utf8);
    return pdf::winansi_from_utf8(composed(utf8));
}

TextLine text_line(std::string_view utf8, double x_pt, const TextStyle& style) {
    if (style.font && !style.stand_in) {
        TextLine line;
        const std::string text = composed(utf8);
        line.whole = code_points(text);
        line.shaped = shape_fitted(*style.font, text, style.font_size, style.max_width_pt);
        line.kept = code_points(line.shaped->text);
        line.width_pt = advance_pt(*line.shaped, *style.font, style.font_size);
        line.x_pt = x_pt;
        if (style.align == Align::Center) line.x_pt = x_pt - line.width_pt / 2;
        if (style.align == Align::Right) line.x_pt = x_pt - line.width_pt;
        return line;
    }
    const pdf::StandardFont font = font_of(style);
    // One WinAnsi byte per code point, so cutting bytes cuts code points.
    TextLine line{winansi_text(utf8)};
    line.whole = line.winansi.size();
    long long units = 0;  // the width in 1/1000 of the font size
    for (unsigned char ch : line.winansi) units += pdf::glyph_width(font, ch);
    auto width = [&] { return static_cast<double>(units) * style.font_size / 1000.0; };
    if (style.max_width_pt && *style.max_width_pt != 0) {
        std::size_t n = line.winansi.size();
        while (n > 0 && width() > *style.max_width_pt) {
            --n;
            units -= pdf::glyph_width(font, static_cast<unsigned char>(line.winansi[n]));
        }
        line.winansi.resize(n);
    }
    line.kept = line.winansi.size();
    line.width_pt = width();
    line.x_pt = x_pt;
    if (style.align == Align::Center) line.x_pt = x_pt - line.width_pt / 2;
    if (style.align == Align::Right) line.x_pt = x_pt - line.width_pt;
    return line;
}

std::string fitted_winansi(std::string_view utf8, const TextStyle& style) {
    return text_line(utf8, 0, style).winansi;
}

void draw_text(pdf::Canvas& c, std::optional<std::string_view> text, double x_pt, double y_pt,
               const TextStyle& style) {
    draw_line(c, text_line(text.value_or(std::string_view()), x_pt, style), y_pt, style);
}

std::string to_upper(std::string_view utf8) {
    if (is_ascii(utf8)) {
        std::string out(utf8);
        for (char& ch : out) {
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        return out;
    }
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string printable_upper(std::string_view utf8) {
    if (is_ascii(utf8)) return to_upper(utf8);
    const std::string text = composed(utf8);
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        platform::next_code_point(text, pos);
        const std::string_view original(text.data() + start, pos - start);
        std::string upper = composed(to_upper(original));
        if (!printable(upper) && printable(original)) {
            out += original;
        } else {
            out += upper;
        }
    }
    return out;
}

std::string field_text(const FieldConfig& f, const Record& record, bool embedded) {
    std::string_view value = lookup_text(record, f.name);
    std::string text = f.prefix;
    if (f.uppercase && embedded) {
        text += to_upper(value);
    } else if (f.uppercase) {
        text += printable_upper(value);
    } else {
        text += value;
    }
    text += f.suffix;
    return text;
}

TextStyle field_style(const FieldConfig& f, const TextFonts* fonts) {
    TextStyle style{f.font_size, f.bold, f.align, std::nullopt};
    if (f.max_width_mm) style.max_width_pt = mm(*f.max_width_mm);
    if (!f.font) return in_standard_fonts(std::move(style), fonts);
    const FontFaces* faces = nullptr;
    if (fonts) {
        auto it = fonts->named.find(*f.font);
        if (it != fonts->named.end()) faces = &it->second;
    }
    if (!faces) throw RenderError("font \"" + *f.font + "\" is not loaded");
    style.font = f.bold ? faces->bold : faces->regular;
    if (!style.font) throw RenderError("font \"" + *f.font + "\" has no bold face");
    return style;
}

std::string missing_glyph_words(const std::string& font_name, const pdf::FontFile& font, char32_t cp) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    std::string words = "font \"" + font_name + "\" (" + font.name() + ") has no glyph for " + code;
    if (u_isprint(static_cast<UChar32>(cp)) && !u_isspace(static_cast<UChar32>(cp))) {
        words += " '";
        platform::append_utf8(words, cp);
        words += "'";
    }
    return words;
}

FieldPlacement field_placement(const FieldConfig& f, const Record& record, const LabelGeometry& g,
                               const TextFonts* fonts) {
    FieldPlacement p;
    p.x_pt = g.x_pt + (mm(f.x_mm) + g.margin_pt);
    p.y_pt = g.y_pt + (g.height_pt - (mm(f.y_mm) + g.margin_pt));
    p.style = field_style(f, fonts);
    p.text = field_text(f, record, p.style.font && !p.style.stand_in);
    p.line = text_line(p.text, p.x_pt, p.style);
    double ascent = TEXT_ASCENT, descent = TEXT_DESCENT;
    if (p.line.shaped) {
        const pdf::FontMetrics& m = p.style.font->metrics();
        ascent = static_cast<double>(m.ascender) / m.units_per_em;
        descent = -static_cast<double>(m.descender) / m.units_per_em;
    }
    p.box = {p.line.x_pt, p.y_pt - descent * f.font_size, p.line.x_pt + p.line.width_pt,
             p.y_pt + ascent * f.font_size};
    return p;
}

void draw_fields(pdf::Canvas& c, const Layout& layout, const Record& record, const LabelGeometry& g,
                 RenderContext& ctx) {
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        draw_element(ElementList::Fields, i, [&] {
            const FieldConfig& f = layout.fields[i];
            const FieldPlacement p = field_placement(f, record, g, ctx.fonts);
            draw_line(c, p.line, p.y_pt, p.style);
            if (!p.line.shaped) return;
            for (char32_t cp : p.line.shaped->missing) {
                warn(ctx, WarningKind::MissingGlyph,
                     "Glyph missing: " + missing_glyph_words(*f.font, *p.style.font, cp) + ", in fields[" +
                         std::to_string(i) + "] (" + f.name + "); it prints as the font's missing-glyph box");
            }
        });
    }
}

void draw_footer(pdf::Canvas& c, const LabelGeometry& g, const TextFonts* fonts) {
    c.set_font(BUILTIN_FONTS.regular, 8);
    draw_text(c, PDF_FOOTER, g.x_pt + g.width_pt / 2, g.y_pt + mm(5),
              in_standard_fonts({8, false, Align::Center}, fonts));
}

void prepare_text() {
    UErrorCode ec = U_ZERO_ERROR;
    icu::Normalizer2::getNFCInstance(ec);
}

}  // namespace labels
