// Embedded fonts in the PDF writer: font files opened and refused, glyphs
// drawn and read back by the real clients (subset, widths, ToUnicode), one
// subset per document, TrueType and CFF outlines and collections.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "pdf/document.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "tools.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path SHIPPED = fs::path(LABELS_SOURCE_DIR) / "resources" / "fonts";
const fs::path NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const fs::path WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

const std::shared_ptr<const pdf::FontFile>& dejavu() {
    static const auto font = pdf::load_font_file(SHIPPED / "DejaVuSans.ttf");
    return font;
}

// The glyphs of each character at its nominal advance, one cluster each:
// what a shaper gives for simple left-to-right text.
std::vector<pdf::Glyph> plain_glyphs(const pdf::FontFile& font, std::string_view utf8) {
    std::vector<pdf::Glyph> out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t at = pos;
        const std::uint32_t g = font.glyph_for(platform::next_code_point(utf8, pos));
        out.push_back({g, static_cast<std::uint32_t>(at), font.advance(g), 0, 0});
    }
    return out;
}

std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \n\f\r\t");
    if (first == std::string::npos) return {};
    s.erase(0, first);
    s.erase(s.find_last_not_of(" \n\f\r\t") + 1);
    return s;
}

std::string without_dates(std::string s) {
    for (const char* key : {"/CreationDate (", "/ModDate ("}) {
        auto p = s.find(key);
        if (p != std::string::npos) s.erase(p, s.find(')', p) - p);
    }
    return s;
}

}  // namespace

// Each bad font file fails its loading with its name and the reason.
TEST(FontFile, RefusesWhatItCannotEmbedNamingTheFile) {
    TempDir dir;
    write_file(dir / "notes.ttf", "These are notes, not a font.\n");
    write_file(dir / "empty.otf", "");
    { std::ofstream big(dir / "big.ttf", std::ios::binary); }
    fs::resize_file(dir / "big.ttf", pdf::MAX_FONT_FILE_BYTES + 1);  // sparse: no 64 MB written
    fs::create_directory(dir / "folder.ttf");
    struct Case {
        fs::path path;
        unsigned index;
        std::string reason;
    };
    const Case cases[] = {
        {dir / "missing.ttf", 0, "not found"},
        {dir / "folder.ttf", 0, "not a regular file"},
        {dir / "notes.ttf", 0, "is not a font (TrueType or OpenType)"},
        {dir / "empty.otf", 0, "is not a font (TrueType or OpenType)"},
        {dir / "big.ttf", 0, "is larger than 64 MB"},
        {SHIPPED / "DejaVuSans.ttf", 1, "has no font at index 1 (it holds 1 font)"},
        {WQY, 2, "has no font at index 2 (it holds 2 fonts)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            pdf::load_font_file(c.path, c.index);
            ADD_FAILURE() << "loaded";
        } catch (const pdf::Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "font file \"" + platform::path_to_utf8(c.path) + "\": " + c.reason);
        }
    }
#ifndef _WIN32
    if (geteuid() != 0) {  // root reads anything
        write_file(dir / "locked.ttf", read_file(SHIPPED / "DejaVuSans.ttf"));
        fs::permissions(dir / "locked.ttf", fs::perms::none);
        EXPECT_THROW(pdf::load_font_file(dir / "locked.ttf"), pdf::Error);
    }
#endif
}

// What a face tells of itself, for the three kinds of file.
TEST(FontFile, OpensTrueTypeCffAndCollectionFaces) {
    struct Case {
        fs::path path;
        unsigned index;
        std::string postscript_name;
        pdf::Outlines outlines;
    };
    const Case cases[] = {
        {SHIPPED / "DejaVuSans.ttf", 0, "DejaVuSans", pdf::Outlines::TrueType},
        {SHIPPED / "DejaVuSans-Bold.ttf", 0, "DejaVuSans-Bold", pdf::Outlines::TrueType},
        {NIMBUS, 0, "NimbusSans-Regular", pdf::Outlines::Cff},
        {WQY, 0, "WenQuanYiMicroHei", pdf::Outlines::TrueType},
        {WQY, 1, "WenQuanYiMicroHeiMono", pdf::Outlines::TrueType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + " " + std::to_string(c.index));
        const auto font = pdf::load_font_file(c.path, c.index);
        EXPECT_EQ(font->postscript_name(), c.postscript_name);
        EXPECT_EQ(font->outlines(), c.outlines);
        EXPECT_EQ(font->index(), c.index);
        EXPECT_NE(font->glyph_for(U'A'), 0u);
        EXPECT_EQ(font->glyph_for(U'\uFFFF'), 0u);
        EXPECT_GT(font->advance(font->glyph_for(U'A')), 0);
        EXPECT_GT(font->metrics().ascender, 0);
        EXPECT_LT(font->metrics().descender, 0);
        // The face alone is a font file of its own with the same glyphs.
        const auto alone = pdf::FontFile::open(font->face_bytes(), 0, "alone");
        EXPECT_EQ(alone->postscript_name(), c.postscript_name);
        EXPECT_EQ(alone->glyph_count(), font->glyph_count());
        EXPECT_EQ(alone->glyph_for(U'A'), font->glyph_for(U'A'));
    }
}

// Glyphs drawn on pages come back as the characters they stood for: a
// ligature as all of its characters, the later glyphs of a cluster as
// nothing, and a glyph drawn for two texts as the first.
TEST(EmbeddedFont, MapsGlyphsBackToTheirCharacters) {
    TempDir dir;
    const fs::path out = dir / "map.pdf";
    const auto& font = dejavu();
    const std::uint32_t f = font->glyph_for(U'f');
    const std::uint32_t fi = font->glyph_for(U'\uFB01');  // the ligature's glyph
    const std::uint32_t e = font->glyph_for(U'e');
    const std::uint32_t acute = font->glyph_for(U'\u0301');
    const std::uint32_t a = font->glyph_for(U'A');
    struct Case {
        std::string text;
        std::vector<pdf::Glyph> glyphs;
        std::string read_back;
    };
    const Case cases[] = {
        {"A", {{a, 0, font->advance(a), 0, 0}}, "A"},
        {"fine",
         {{fi, 0, font->advance(fi), 0, 0},
          {font->glyph_for(U'n'), 2, 600, 0, 0},
          {e, 3, font->advance(e), 0, 0}},
         "fine"},
        {"e\xCC\x81", {{e, 0, font->advance(e), 0, 0}, {acute, 0, 0, -600, 0}}, "e\xCC\x81"},
        {"off", {{font->glyph_for(U'o'), 0, 600, 0, 0}, {f, 1, 300, 0, 0}, {f, 2, 300, 0, 0}}, "off"},
        // A drawn again standing for "B": the first text stays.
        {"B", {{a, 0, font->advance(a), 0, 0}}, "A"},
    };
    {
        pdf::Document doc(out, 200, 50);
        for (const Case& c : cases) {
            doc.canvas().draw_glyphs(font, 12, 10, 20, c.glyphs, c.text);
            doc.end_page();
        }
        doc.save();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(trimmed(page_text(out, static_cast<int>(i) + 1)), cases[i].read_back);
    }
    std::string report;
    EXPECT_TRUE(qpdf_ok(out, &report)) << report;
}

// A thousand pages in one font and the standard fonts: one subset, written
// once, so each page adds only its own content: two bytes a glyph where a
// standard font takes one, and no font data; the file is the same on every run.
TEST(EmbeddedFont, WritesOneSubsetPerDocument) {
    TempDir dir;
    auto write = [&](const fs::path& out, int pages, bool embedded) {
        pdf::Document doc(out, 200, 50);
        for (int p = 0; p < pages; ++p) {
            const std::string text = "Łosoś wędzony " + std::to_string(p % 10);
            if (embedded) {
                doc.canvas().draw_glyphs(dejavu(), 12, 10, 20, plain_glyphs(*dejavu(), text), text);
            } else {
                doc.canvas().set_font(pdf::StandardFont::Helvetica, 12);
                doc.canvas().draw_text(10, 20, text);
            }
            doc.canvas().set_font(pdf::StandardFont::Helvetica, 8);
            doc.canvas().draw_text(10, 5, "page");
            doc.end_page();
        }
        doc.save();
    };
    write(dir / "one.pdf", 1, true);
    write(dir / "many.pdf", 1000, true);
    write(dir / "again.pdf", 1000, true);
    write(dir / "standard-one.pdf", 1, false);
    write(dir / "standard-many.pdf", 1000, false);
    const auto fonts = font_lines(dir / "many.pdf");
    ASSERT_EQ(fonts.size(), 2u);
    const std::string& embedded = fonts[0].find("DejaVu") != std::string::npos ? fonts[0] : fonts[1];
    const std::string& standard = fonts[0].find("DejaVu") != std::string::npos ? fonts[1] : fonts[0];
    EXPECT_NE(embedded.find("CID TrueType"), std::string::npos) << embedded;
    EXPECT_NE(embedded.find(" yes yes yes "), std::string::npos) << embedded;
    EXPECT_NE(standard.find("Helvetica"), std::string::npos) << standard;
    EXPECT_NE(standard.find(" no  no  no "), std::string::npos) << standard;
    // The whole font is 740 KB; its subset of a dozen glyphs a few.
    EXPECT_LT(fs::file_size(dir / "one.pdf"), 20000u);
    auto per_page = [&](const char* one, const char* many) {
        return static_cast<double>(fs::file_size(dir / many) - fs::file_size(dir / one)) / 999;
    };
    const double embedded_page = per_page("one.pdf", "many.pdf");
    const double standard_page = per_page("standard-one.pdf", "standard-many.pdf");
    EXPECT_LT(embedded_page, standard_page + 80) << embedded_page << " against " << standard_page;
    EXPECT_EQ(without_dates(read_file(dir / "many.pdf")), without_dates(read_file(dir / "again.pdf")));
    EXPECT_EQ(trimmed(page_text(dir / "many.pdf", 1000)), "Łosoś wędzony 9\npage");
    std::string report;
    EXPECT_TRUE(qpdf_ok(dir / "many.pdf", &report)) << report;
}

// CFF outlines and a face of a collection, embedded and read back by
// poppler, qpdf and mupdf.
TEST(EmbeddedFont, EmbedsCffOutlinesAndCollectionFaces) {
    struct Case {
        fs::path path;
        unsigned index;
        std::string text;
        std::string type;  // as pdffonts names it
    };
    const Case cases[] = {
        {NIMBUS, 0, "Łosoś wędzony, Škoda", "CID Type 0C (OT)"},
        {WQY, 0, "标签打印 Label", "CID TrueType"},
        {WQY, 1, "标签打印 Mono", "CID TrueType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + " " + std::to_string(c.index));
        TempDir dir;
        const fs::path out = dir / "font.pdf";
        const auto font = pdf::load_font_file(c.path, c.index);
        {
            pdf::Document doc(out, 300, 50);
            doc.canvas().draw_glyphs(font, 14, 10, 20, plain_glyphs(*font, c.text), c.text);
            doc.save();
        }
        const auto fonts = font_lines(out);
        ASSERT_EQ(fonts.size(), 1u);
        EXPECT_NE(fonts[0].find("+" + font->postscript_name() + " "), std::string::npos) << fonts[0];
        EXPECT_NE(fonts[0].find(c.type), std::string::npos) << fonts[0];
        EXPECT_NE(fonts[0].find(" yes yes yes "), std::string::npos) << fonts[0];
        EXPECT_EQ(trimmed(page_text(out)), c.text);
        std::string report;
        EXPECT_TRUE(qpdf_ok(out, &report)) << report;
        const auto glyphs = trace_glyphs(out);
        ASSERT_EQ(glyphs.size(), platform::from_utf8(c.text).size());
        EXPECT_EQ(traced_text(glyphs), c.text);
        for (const TracedGlyph& g : glyphs) EXPECT_NE(g.glyph, "0");
    }
}

// Where each glyph lands: kerning and offsets as TJ numbers, a raised
// glyph by the text rise, all to 0.01 pt of the shaper's positions.
TEST(EmbeddedFont, PlacesGlyphsWhereTheShaperPutThem) {
    TempDir dir;
    const fs::path out = dir / "pos.pdf";
    const auto& font = dejavu();
    const std::string text = "AVAWx";
    std::vector<pdf::Glyph> glyphs = plain_glyphs(*font, text);
    glyphs[1].x_advance -= 150;  // kerning
    glyphs[2].x_offset = 40;     // drawn right of its pen position
    glyphs[3].y_offset = 300;    // raised
    glyphs[3].x_offset = -25;
    glyphs[4].y_offset = -200;  // lowered
    const double size = 20;
    const double x0 = 30.5;
    const double y0 = 25.25;
    {
        pdf::Document doc(out, 300, 60);
        doc.canvas().draw_glyphs(font, size, x0, y0, glyphs, text);
        // Text after the line has no rise left.
        doc.canvas().set_font(pdf::StandardFont::Helvetica, 10);
        doc.canvas().draw_text(30, 5, "H");
        doc.save();
    }
    const auto traced = trace_glyphs(out);
    ASSERT_EQ(traced.size(), glyphs.size() + 1);
    const double per_unit = size / font->units_per_em();
    double pen = x0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(traced[i].x, pen + glyphs[i].x_offset * per_unit, 0.01);
        EXPECT_NEAR(traced[i].y, y0 + glyphs[i].y_offset * per_unit, 0.01);
        pen += glyphs[i].x_advance * per_unit;
    }
    EXPECT_NEAR(traced.back().x, 30, 0.01);
    EXPECT_NEAR(traced.back().y, 5, 0.01);
}

// Glyphs the font does not have, clusters beyond the text and no font are
// refused before anything is drawn.
TEST(EmbeddedFont, RefusesGlyphsTheFontLacks) {
    TempDir dir;
    pdf::Document doc(dir / "bad.pdf", 100, 100);
    pdf::PageCanvas canvas(doc.image_store());
    const auto& font = dejavu();
    const pdf::Glyph beyond{font->glyph_count(), 0, 0, 0, 0};
    const pdf::Glyph far_cluster{1, 5, 0, 0, 0};
    EXPECT_THROW(canvas.draw_glyphs(font, 10, 0, 0, {&beyond, 1}, "x"), pdf::Error);
    EXPECT_THROW(canvas.draw_glyphs(font, 10, 0, 0, {&far_cluster, 1}, "x"), pdf::Error);
    EXPECT_THROW(canvas.draw_glyphs(nullptr, 10, 0, 0, {}, ""), pdf::Error);
    EXPECT_THROW(canvas.draw_glyphs(font, NAN, 0, 0, {}, ""), pdf::Error);
    EXPECT_FALSE(canvas.has_drawing());
}
