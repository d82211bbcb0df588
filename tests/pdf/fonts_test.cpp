#include <gtest/gtest.h>

#include "pdf/fonts.h"

using pdf::StandardFont;

TEST(Fonts, WidthsFollowTheStandardMetrics) {
    struct Case {
        const char* text;
        StandardFont font;
        double size;
        double width;
    };
    const Case cases[] = {
        {"Hello, World", StandardFont::Helvetica, 10, 54.45},
        {"Hello, World", StandardFont::HelveticaBold, 10, 58.34},
        {" ", StandardFont::Helvetica, 8, 2.224},
        {"", StandardFont::Helvetica, 12, 0},
        {"iiii", StandardFont::Courier, 10, 24.0},                               // fixed pitch, 600 each
        {"\xC3\xA9t\xC3\xA9", StandardFont::Helvetica, 10, 5.56 + 2.78 + 5.56},  // été
        {"\xE2\x82\xAC", StandardFont::Helvetica, 10, 5.56},                     // euro, code 0x80
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(pdf::text_width(c.text, c.font, c.size), c.width, 1e-9) << c.text;
    }
}

TEST(Fonts, CharactersOutsideWinAnsiAreDrawnAndMeasuredAsTheSubstitute) {
    // U+0142 (l with stroke), U+4E2D (CJK), a control character and the
    // undefined code U+0081 all become '?'.
    EXPECT_EQ(pdf::winansi_from_utf8("a\xC5\x82"
                                     "b\xE4\xB8\xAD\x01\xC2\x81"),
              "a?b???");
    EXPECT_EQ(pdf::text_width("\xC5\x82", StandardFont::Helvetica, 10),
              pdf::text_width("?", StandardFont::Helvetica, 10));
    // Ill-formed UTF-8: one substitute per bad byte.
    EXPECT_EQ(pdf::winansi_from_utf8("\xFF"
                                     "a"),
              "?a");
    // Latin-1 and the cp1252 extras map to their codes.
    EXPECT_EQ(pdf::winansi_from_utf8("\xC3\x9F\xE2\x80\x94\xC5\xA0"), "\xDF\x97\x8A");
}

TEST(Fonts, NamesRoundTrip) {
    EXPECT_EQ(pdf::font_name(StandardFont::HelveticaBold), "Helvetica-Bold");
    EXPECT_EQ(pdf::font_by_name("Times-Roman"), StandardFont::TimesRoman);
    EXPECT_FALSE(pdf::font_by_name("helvetica").has_value());
}

// Every code a text can be drawn with maps back to the character it came
// from; codes that stand for none give 0.
TEST(Fonts, WinAnsiCodesBackToUnicode) {
    for (int code = 0; code < 256; ++code) {
        char32_t cp = pdf::code_point_from_winansi(static_cast<unsigned char>(code));
        if (cp == 0) continue;
        EXPECT_EQ(pdf::winansi_from_code_point(cp), code) << code;
    }
    EXPECT_EQ(pdf::code_point_from_winansi(0x80), U'\u20AC');
    EXPECT_EQ(pdf::code_point_from_winansi(0x41), U'A');
    EXPECT_EQ(pdf::code_point_from_winansi(0xE9), U'\u00E9');
    for (unsigned char none : {0x00, 0x1F, 0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(pdf::code_point_from_winansi(none), 0u) << int(none);
    }
}
