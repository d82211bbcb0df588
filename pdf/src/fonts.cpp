#include "pdf/fonts.h"

#include <array>

#include "platform/utf8.h"

namespace pdf {

namespace {

struct FontMetrics {
    std::string_view name;
    std::array<std::uint16_t, 256> widths;
};

constexpr FontMetrics METRICS[STANDARD_FONT_COUNT] = {
#include "font_metrics.inc"
};

// Unicode code points of WinAnsiEncoding codes 0x80 to 0x9F; 0 where undefined.
constexpr char32_t WINANSI_80_9F[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

std::string_view font_name(StandardFont font) { return METRICS[static_cast<int>(font)].name; }

std::optional<StandardFont> font_by_name(std::string_view name) {
    for (int i = 0; i < STANDARD_FONT_COUNT; ++i) {
        if (METRICS[i].name == name) return static_cast<StandardFont>(i);
    }
    return std::nullopt;
}

unsigned char winansi_from_code_point(char32_t cp) {
    if (cp >= 0x20 && cp <= 0x7E) return static_cast<unsigned char>(cp);
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<unsigned char>(cp);
    if (cp >= 0x100) {
        for (int i = 0; i < 32; ++i) {
            if (WINANSI_80_9F[i] == cp) return static_cast<unsigned char>(0x80 + i);
        }
    }
    return WINANSI_SUBSTITUTE;
}

char32_t code_point_from_winansi(unsigned char code) {
    if (code >= 0x80 && code <= 0x9F) return WINANSI_80_9F[code - 0x80];
    if ((code >= 0x20 && code <= 0x7E) || code >= 0xA0) return code;
    return 0;
}

std::string winansi_from_utf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        unsigned char b = static_cast<unsigned char>(utf8[pos]);
        if (b < 0x80) {
            out.push_back(b >= 0x20 && b <= 0x7E ? static_cast<char>(b)
                                                 : static_cast<char>(WINANSI_SUBSTITUTE));
            ++pos;
            continue;
        }
        char32_t cp = platform::next_code_point(utf8, pos);
        out.push_back(static_cast<char>(winansi_from_code_point(cp)));
    }
    return out;
}

int glyph_width(StandardFont font, unsigned char code) {
    return METRICS[static_cast<int>(font)].widths[code];
}

double winansi_width(std::string_view winansi, StandardFont font, double size) {
    const auto& widths = METRICS[static_cast<int>(font)].widths;
    long long total = 0;
    for (unsigned char c : winansi) total += widths[c];
    return static_cast<double>(total) * size / 1000.0;
}

double text_width(std::string_view utf8, StandardFont font, double size) {
    return winansi_width(winansi_from_utf8(utf8), font, size);
}

}  // namespace pdf
