// Text in embedded fonts: shaped lines drawn through the PDF writer and
// read back with the real clients, and the shaper's own rules (bidi order,
// ligatures, kerning, marks, missing glyphs, fitting by grapheme clusters).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "pdf/document.h"
#include "platform/utf8.h"
#include "render/shaping.h"
#include "tools.h"

namespace fs = std::filesystem;
using namespace labels;
using testing_support::font_lines;
using testing_support::TempDir;

namespace {

std::shared_ptr<const pdf::FontFile> shipped_font(const char* name = "DejaVuSans.ttf") {
    return pdf::load_font_file(fs::path(LABELS_SOURCE_DIR) / "resources" / "fonts" / name);
}

const std::shared_ptr<const pdf::FontFile>& dejavu() {
    static const std::shared_ptr<const pdf::FontFile> font = shipped_font();
    return font;
}

// pdftotext's text of a page without the embedding marks (U+202A to
// U+202E) it puts around right-to-left runs, trimmed.
std::string read_back(const fs::path& pdf, int page) {
    const std::u32string chars = platform::from_utf8(testing_support::page_text(pdf, page));
    std::u32string kept;
    for (char32_t c : chars) {
        if (c < 0x202A || c > 0x202E) kept.push_back(c);
    }
    std::string s = platform::to_utf8(kept);
    const auto first = s.find_first_not_of(" \n\f\r\t");
    if (first == std::string::npos) return {};
    s.erase(0, first);
    s.erase(s.find_last_not_of(" \n\f\r\t") + 1);
    return s;
}

// Draws each text shaped on a page of its own, 12 pt at (20, 40).
void write_lines(const fs::path& pdf, const std::shared_ptr<const pdf::FontFile>& font,
                 const std::vector<std::string>& texts) {
    pdf::Document doc(pdf, 400, 80);
    for (const std::string& t : texts) {
        const ShapedLine line = shape_line(*font, t);
        doc.canvas().draw_glyphs(font, 12, 20, 40, line.glyphs, line.text);
        doc.end_page();
    }
    doc.save();
}

struct Script {
    const char* name;
    std::string text;
};

const Script SCRIPTS[] = {
    {"Polish", "Łosoś wędzony"},
    {"Czech", "Škoda Octavia, příliš žluťoučký kůň"},
    {"Hungarian", "ő ű Győr"},
    {"Turkish", "ş ğ İstanbul"},
    {"Greek", "Καλημέρα κόσμε"},
    {"Cyrillic", "Съешь же ещё этих мягких булок"},
    {"Hebrew", "שלום עולם"},
    {"Arabic", "مرحبا بالعالم السلام عليكم"},  // with lam-alef, one glyph for two letters
    {"Vietnamese", "Tiếng Việt có dấu: Hà Nội, Đà Nẵng"},
    {"ligature", "fine office"},
    {"mixed", "Preis 12 € – Цена"},
};

}  // namespace

// Every script of the table comes back from pdftotext exactly as drawn,
// and the font is listed as an embedded subset with a Unicode map.
TEST(EmbeddedText, ReadsBackExactlyInEveryScript) {
    TempDir dir;
    const fs::path pdf = dir / "scripts.pdf";
    std::vector<std::string> texts;
    for (const Script& s : SCRIPTS) texts.push_back(s.text);
    write_lines(pdf, dejavu(), texts);

    const auto fonts = font_lines(pdf);
    ASSERT_EQ(fonts.size(), 1u) << testing_support::run("pdffonts " + testing_support::quote(pdf)).output;
    EXPECT_NE(fonts[0].find("+DejaVuSans "), std::string::npos) << fonts[0];
    EXPECT_NE(fonts[0].find("CID TrueType"), std::string::npos) << fonts[0];
    EXPECT_NE(fonts[0].find("Identity-H"), std::string::npos) << fonts[0];
    EXPECT_NE(fonts[0].find(" yes yes yes "), std::string::npos) << fonts[0];  // embedded, subset, Unicode

    for (std::size_t i = 0; i < std::size(SCRIPTS); ++i) {
        SCOPED_TRACE(SCRIPTS[i].name);
        EXPECT_EQ(read_back(pdf, static_cast<int>(i) + 1), SCRIPTS[i].text);
        // Every glyph drawn is one the font has: none is the missing-glyph box.
        const ShapedLine line = shape_line(*dejavu(), SCRIPTS[i].text);
        EXPECT_TRUE(line.missing.empty());
        for (const pdf::Glyph& g : line.glyphs) EXPECT_NE(g.id, 0u);
        // mupdf lists a ligature's further characters without a glyph.
        std::size_t drawn = 0;
        for (const auto& g : testing_support::trace_glyphs(pdf, static_cast<int>(i) + 1)) {
            if (g.glyph.empty()) continue;
            ++drawn;
            EXPECT_NE(g.glyph, "0");
        }
        EXPECT_EQ(drawn, line.glyphs.size());
    }
    std::string report;
    EXPECT_TRUE(testing_support::qpdf_ok(pdf, &report)) << report;
}

std::vector<std::uint32_t> clusters(const ShapedLine& line) {
    std::vector<std::uint32_t> out;
    for (const pdf::Glyph& g : line.glyphs) out.push_back(g.cluster);
    return out;
}

std::vector<std::uint32_t> ids(const ShapedLine& line) {
    std::vector<std::uint32_t> out;
    for (const pdf::Glyph& g : line.glyphs) out.push_back(g.id);
    return out;
}

// Right-to-left runs come out in visual order, left to right, their
// clusters descending; the paragraph takes the direction of its first
// strong character.
TEST(Shaping, OrdersRightToLeftRunsVisually) {
    struct Case {
        std::string text;
        std::vector<std::uint32_t> clusters;  // of the glyphs from left to right
    };
    const Case cases[] = {
        {"ab", {0, 1}},
        // a b _ | ש ל ו ם reversed | _ c d
        {"ab שלום cd", {0, 1, 2, 9, 7, 5, 3, 11, 12, 13}},
        // A right-to-left paragraph: the Latin run stands left of the Hebrew.
        {"שלום ab", {9, 10, 8, 6, 4, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(clusters(shape_line(*dejavu(), c.text)), c.clusters);
    }
}

// HarfBuzz's shaping with the font's features: ligatures, kerning,
// marks placed on their base, and Arabic joining forms.
TEST(Shaping, AppliesLigaturesKerningMarksAndJoining) {
    const pdf::FontFile& font = *dejavu();

    const ShapedLine fi = shape_line(font, "fi");
    ASSERT_EQ(fi.glyphs.size(), 1u);  // one glyph for both characters
    EXPECT_EQ(fi.glyphs[0].id, font.glyph_for(U'\uFB01'));
    EXPECT_EQ(fi.glyphs[0].cluster, 0u);

    const ShapedLine av = shape_line(font, "AV");
    EXPECT_LT(av.advance, font.advance(font.glyph_for(U'A')) + font.advance(font.glyph_for(U'V')));

    // No precomposed X with acute: the mark is a glyph of its own, in the
    // same cluster, without advance, moved onto the capital.
    const ShapedLine mark = shape_line(font, "X\u0301");
    ASSERT_EQ(mark.glyphs.size(), 2u);
    EXPECT_EQ(clusters(mark), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(mark.glyphs[1].x_advance, 0);
    EXPECT_TRUE(mark.glyphs[1].x_offset != 0 || mark.glyphs[1].y_offset != 0);

    // Two joined beh: initial and final forms, neither the isolated one.
    const ShapedLine beh = shape_line(font, "بب");
    ASSERT_EQ(beh.glyphs.size(), 2u);
    for (const pdf::Glyph& g : beh.glyphs) EXPECT_NE(g.id, font.glyph_for(U'ب'));
    EXPECT_NE(beh.glyphs[0].id, beh.glyphs[1].id);
    EXPECT_EQ(beh.advance, beh.glyphs[0].x_advance + beh.glyphs[1].x_advance);
}

// A character the font lacks is drawn as glyph 0 and reported once.
TEST(Shaping, ReportsCharactersTheFontLacks) {
    const ShapedLine line = shape_line(*dejavu(), "A中B中");
    EXPECT_EQ(line.missing, std::vector<char32_t>{U'中'});
    EXPECT_EQ(ids(line)[1], 0u);
    EXPECT_TRUE(shape_line(*dejavu(), "Łosoś\u200D").missing.empty());  // an invisible joiner is no loss
    // Ill-formed UTF-8 is shaped as U+FFFD.
    EXPECT_EQ(shape_line(*dejavu(), "a\xFF").text, "a\xEF\xBF\xBD");
}

// Fitting cuts whole grapheme clusters from the logical end and reshapes
// what is left.
TEST(Shaping, FitsByCuttingWholeGraphemeClusters) {
    const pdf::FontFile& font = *dejavu();
    const double size = 10;
    auto width = [&](std::string_view text) { return advance_pt(shape_line(font, text), font, size); };
    struct Case {
        std::string text;
        std::optional<double> limit;
        std::string kept;
    };
    const Case cases[] = {
        {"Łosoś wędzony", std::nullopt, "Łosoś wędzony"},
        {"Łosoś wędzony", 0.0, "Łosoś wędzony"},  // 0: no limit
        {"Łosoś wędzony", width("Łosoś wędzony"), "Łosoś wędzony"},
        {"Łosoś wędzony", width("Łosoś") + 0.001, "Łosoś"},
        {"Łosoś wędzony", width("Ł") - 0.001, ""},
        {"Łosoś wędzony", -5.0, ""},
        // A mark the font lacks takes the width of the missing-glyph box:
        // its character goes with its base or not at all.
        {"ab\u1AB0", width("ab") + 0.001, "a"},
        // A cut Arabic word ends in its final form.
        {"عليكم", width("علي") + 0.001, "علي"},
    };
    ASSERT_EQ(shape_line(font, "ab\u1AB0").missing, std::vector<char32_t>{U'\u1AB0'});
    ASSERT_GT(width("ab\u1AB0"), width("ab"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + (c.limit ? std::to_string(*c.limit) : "none"));
        const ShapedLine fitted = shape_fitted(font, c.text, size, c.limit);
        EXPECT_EQ(fitted.text, c.kept);
        EXPECT_EQ(ids(fitted), ids(shape_line(font, c.kept)));
        if (c.limit && *c.limit > 0) {
            EXPECT_LE(advance_pt(fitted, font, size), *c.limit);
        }
    }
    // The cut word's last letter (yeh, from byte 4) takes its final form,
    // not the medial form it has in the whole word.
    auto yeh = [&](std::string_view text) {
        for (const pdf::Glyph& g : shape_line(font, text).glyphs) {
            if (g.cluster == 4) return g.id;
        }
        return 0u;
    };
    EXPECT_NE(yeh("علي"), yeh("عليكم"));
}
