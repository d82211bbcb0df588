// Text fields in embedded fonts through the whole job: the layout's fonts
// found and read, the fields shaped, fitted and aligned by their shaped
// advances, characters a font lacks, and the standard fonts embedded at
// their own positions; read back with poppler, mupdf and qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "labels/check.h"
#include "labels/errors.h"
#include "job_fixture.h"
#include "labels/job.h"
#include "pdf/document.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "render/shaping.h"
#include "render/text.h"
#include "render/units.h"
#include "tools.h"

using namespace labels;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path SOURCE = LABELS_SOURCE_DIR;
const fs::path RESOURCES = SOURCE / "resources";

std::shared_ptr<const pdf::FontFile> shipped(const char* name) {
    return pdf::load_font_file(RESOURCES / "fonts" / name);
}

// The fonts entry of the shipped DejaVu Sans, its files taken from the resources.
const char* const BODY =
    R"("fonts": {"body": {"file": "fonts/DejaVuSans.ttf", "bold_file": "fonts/DejaVuSans-Bold.ttf"}})";

struct Outcome {
    fs::path pdf;
    std::string warnings;          // the lines the job wrote
    JobReport report;              //
    std::vector<JobWarning> seen;  // as on_warning saw them
};

// Runs a job over `input` in `dir`, pictures and fonts from `pictures`.
Outcome run_job(const TempDir& dir, const std::string& layout, const std::string& input,
                const fs::path& pictures = RESOURCES) {
    write_file(dir / "layout.json", layout);
    write_file(dir / "input.csv", input);
    Outcome out;
    out.pdf = dir / "out.pdf";
    std::ostringstream warnings;
    JobOptions options;
    options.warnings = &warnings;
    options.picture_dir = pictures;
    options.report = &out.report;
    options.on_warning = [&](const JobWarning& w) { out.seen.push_back(w); };
    build_pdf(dir / "input.csv", dir / "layout.json", out.pdf, options);
    out.warnings = warnings.str();
    return out;
}

// The text of a reader without the embedding marks (U+202A to U+202E)
// poppler puts around right-to-left runs: its non-empty lines, trimmed.
std::vector<std::string> text_lines(const std::string& text) {
    std::u32string kept;
    for (char32_t c : platform::from_utf8(text)) {
        if (c < 0x202A || c > 0x202E) kept.push_back(c);
    }
    std::istringstream in(platform::to_utf8(kept));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \f\r\t");
        if (first == std::string::npos || line.rfind("warning: ", 0) == 0) continue;  // mupdf's own notes
        lines.push_back(line.substr(first, line.find_last_not_of(" \f\r\t") + 1 - first));
    }
    return lines;
}

// poppler's text of a page in reading order (no layout), and mupdf's, as
// their searches read it.
std::string poppler_text(const fs::path& pdf, int page) {
    const std::string n = std::to_string(page);
    return run("pdftotext -f " + n + " -l " + n + " " + quote(pdf) + " -").output;
}
std::string mupdf_text(const fs::path& pdf, int page) {
    return run("mutool draw -q -F txt -o - " + quote(pdf) + " " + std::to_string(page) + " 2>/dev/null")
        .output;
}

// mupdf gives the characters of a right-to-left line in the order they
// are drawn, left to right: turned around, the line as it is written.
std::vector<std::string> in_logical_order(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        std::u32string chars = platform::from_utf8(line);
        if (std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0x0590 && c <= 0x08FF; })) {
            std::reverse(chars.begin(), chars.end());
            line = platform::to_utf8(chars);
        }
    }
    return lines;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::string composed_text(const std::string& utf8) {
    return text_line(utf8, 0, {10, false, Align::Left, std::nullopt, shipped("DejaVuSans.ttf")}).shaped->text;
}

}  // namespace

// The example: names in Polish, Czech, Greek, Ukrainian, Hebrew, Arabic
// and Vietnamese. Every field comes back from poppler and from mupdf as
// the record has it (composed, the city upper-cased); every font is an
// embedded subset with a Unicode map; every glyph drawn is the one
// HarfBuzz gives, and none is the missing-glyph box.
TEST(EmbeddedFields, TheExampleExtractsExactlyInEveryScript) {
    TempDir dir;
    const fs::path pdf = dir / "unicode.pdf";
    JobOptions options;
    std::ostringstream warnings;
    options.warnings = &warnings;
    options.picture_dir = RESOURCES;
    build_pdf(SOURCE / "examples" / "names_unicode.csv", SOURCE / "examples" / "layout_unicode.json", pdf,
              options);
    EXPECT_EQ(warnings.str(), "");
    std::string report;
    ASSERT_TRUE(qpdf_ok(pdf, &report)) << report;

    const auto fonts = font_lines(pdf);
    EXPECT_EQ(fonts.size(), 3u);  // DejaVu Sans, its bold, and Helvetica's stand-in for the ID
    for (const std::string& f : fonts) {
        EXPECT_NE(f.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << f;
    }

    const auto regular = shipped("DejaVuSans.ttf");
    const auto bold = shipped("DejaVuSans-Bold.ttf");
    std::istringstream csv(read_file(SOURCE / "examples" / "names_unicode.csv"));
    std::string row;
    std::getline(csv, row);  // the header
    int page = 0;
    while (std::getline(csv, row)) {
        ++page;
        // ID,LANGUAGE,NAME,CITY,NOTE (a note in quotes holds commas)
        std::vector<std::string> cells;
        for (std::size_t at = 0; at <= row.size();) {
            if (row[at] == '"') {
                const std::size_t close = row.find('"', at + 1);
                cells.push_back(row.substr(at + 1, close - at - 1));
                at = close + 2;
            } else {
                std::size_t comma = row.find(',', at);
                if (comma == std::string::npos) comma = row.size();
                cells.push_back(row.substr(at, comma - at));
                at = comma + 1;
            }
        }
        ASSERT_EQ(cells.size(), 5u) << row;
        SCOPED_TRACE(cells[1]);
        const std::vector<std::string> expected = {cells[0], composed_text(cells[1]), composed_text(cells[2]),
                                                   composed_text(to_upper(cells[3])),
                                                   composed_text(cells[4])};
        EXPECT_EQ(sorted(text_lines(poppler_text(pdf, page))), sorted(expected));
        EXPECT_EQ(sorted(in_logical_order(text_lines(mupdf_text(pdf, page)))), sorted(expected));

        // The glyph ids drawn in DejaVu Sans are HarfBuzz's for the same
        // texts, and the font's character map has every character.
        std::multiset<std::string> drawn, shaped;
        for (const TracedGlyph& g : trace_glyphs(pdf, page)) {
            if (g.font.find("DejaVuSans") == std::string::npos || g.glyph.empty()) continue;
            EXPECT_NE(g.glyph, "0");
            drawn.insert(g.font.substr(g.font.find('+') + 1) + "/" + g.glyph);
        }
        const std::pair<std::size_t, const pdf::FontFile*> fields[] = {
            {1, regular.get()}, {2, bold.get()}, {3, regular.get()}, {4, regular.get()}};
        for (const auto& [cell, font] : fields) {
            const std::string text = composed_text(cell == 3 ? to_upper(cells[3]) : cells[cell]);
            for (std::size_t pos = 0; pos < text.size();)
                EXPECT_NE(font->glyph_for(platform::next_code_point(text, pos)), 0u);
            for (const pdf::Glyph& g : shape_line(*font, text).glyphs) {
                shaped.insert(font->postscript_name() + "/" + std::to_string(g.id));
            }
        }
        EXPECT_EQ(drawn, shaped);
    }
    EXPECT_EQ(page, 7);
}

namespace {

// The widths of texts shaped in a font, in points at `size`.
double width_pt(const pdf::FontFile& font, const std::string& text, double size) {
    return advance_pt(shape_line(font, text), font, size);
}

// The glyphs of a page by baseline (rounded to 0.01 pt), left to right.
std::map<long, std::vector<TracedGlyph>> lines_by_baseline(const fs::path& pdf, int page = 1) {
    std::map<long, std::vector<TracedGlyph>> lines;
    for (const TracedGlyph& g : trace_glyphs(pdf, page)) {
        if (!g.glyph.empty()) lines[std::lround(g.y * 100)].push_back(g);
    }
    for (auto& [y, glyphs] : lines) {
        std::sort(glyphs.begin(), glyphs.end(),
                  [](const TracedGlyph& a, const TracedGlyph& b) { return a.x < b.x; });
    }
    return lines;
}

}  // namespace

// Alignment and fitting by the shaped advances (kerning included): a field
// starts at its anchor, is centred on it or ends at it by the width of the
// text as HarfBuzz shapes it, and a width limit cuts whole grapheme
// clusters from the logical end (a right-to-left field keeps its first
// words, at its right end).
TEST(EmbeddedFields, AlignAndFitByTheShapedAdvances) {
    const auto regular = shipped("DejaVuSans.ttf");
    const auto bold = shipped("DejaVuSans-Bold.ttf");
    const double size = 12;
    const double anchor = mm(60);
    struct Case {
        const char* align;
        bool bold;
        std::string text;
        std::string kept;           // as drawn
        std::optional<double> cut;  // the limit: halfway between the widths of `kept` and of one cluster more
        std::string one_more;
    };
    const Case cases[] = {
        {"left", false, "AVAVA Wąż", "AVAVA Wąż", std::nullopt, ""},
        {"center", false, "AVAVA Wąż", "AVAVA Wąż", std::nullopt, ""},
        {"right", false, "AVAVA Wąż", "AVAVA Wąż", std::nullopt, ""},
        {"right", true, "AVAVA Wąż", "AVAVA Wąż", std::nullopt, ""},
        {"right", false, "AVAVA Wąż", "AVAVA Wą", 0.5, "AVAVA Wąż"},
        {"center", true, "Łódź Kraków", "Łódź Kr", 0.5, "Łódź Kra"},
        // No precomposed q with tilde: the mark goes with its letter.
        {"left", false, "abcq\u0303d", "abc", 0.5, "abcq\u0303"},
        {"right", false, "שלום עולם", "שלום", 0.5, "שלום "},
    };
    std::string fields;
    std::string header;
    std::string row;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const pdf::FontFile& font = c.bold ? *bold : *regular;
        std::string limit;
        if (c.cut) {
            const double low = width_pt(font, c.kept, size), high = width_pt(font, c.one_more, size);
            ASSERT_LT(low, high) << c.text;
            limit = R"(, "max_width_mm": )" + std::to_string((low + (high - low) * *c.cut) / MM_TO_PT);
        }
        fields += std::string(i ? ", " : "") + R"({"name": "T)" + std::to_string(i) +
                  R"(", "x_mm": 60, "y_mm": )" + std::to_string(4 + 4.5 * i) +
                  R"(, "font_size": 12, "align": ")" + c.align + "\"" + (c.bold ? R"(, "bold": true)" : "") +
                  limit + R"(, "font": "body"})";
        header += std::string(i ? "," : "") + "T" + std::to_string(i);
        row += std::string(i ? "," : "") + c.text;
    }
    TempDir dir;
    const Outcome out = run_job(
        dir,
        std::string(
            R"({"page": {"width_mm": 120, "height_mm": 45, "orientation": "landscape"}, "has_header": true, )") +
            BODY + R"(, "fields": [)" + fields + "]}",
        header + "\n" + row + "\n");
    EXPECT_EQ(out.warnings, "");
    ASSERT_TRUE(qpdf_ok(out.pdf));
    const auto lines = lines_by_baseline(out.pdf);
    const std::vector<std::string> read = text_lines(poppler_text(out.pdf, 1));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.align + " " + c.text);
        const pdf::FontFile& font = c.bold ? *bold : *regular;
        const double w = width_pt(font, c.kept, size);
        const double x0 = std::string(c.align) == "left"     ? anchor
                          : std::string(c.align) == "center" ? anchor - w / 2
                                                             : anchor - w;
        const double baseline = mm(45) - mm(4 + 4.5 * i);
        auto it = lines.lower_bound(std::lround(baseline * 100) - 1);
        ASSERT_TRUE(it != lines.end() && it->first <= std::lround(baseline * 100) + 1);
        const TracedGlyph& first = it->second.front();
        const TracedGlyph& last = it->second.back();
        EXPECT_NEAR(first.x, x0, 0.01);
        // The last glyph ends where the shaped width says.
        const double last_advance =
            font.advance(static_cast<std::uint32_t>(std::stoul(last.glyph))) * size / font.units_per_em();
        EXPECT_NEAR(last.x + last_advance, x0 + w, 0.01);
        EXPECT_NE(std::find(read.begin(), read.end(), c.kept), read.end());
    }
    // Kerning narrows the text: the shaped width is below the glyphs' own advances.
    const ShapedLine av = shape_line(*regular, "AVAVA");
    std::int64_t nominal = 0;
    for (const pdf::Glyph& g : av.glyphs) nominal += regular->advance(g.id);
    EXPECT_LT(av.advance, nominal);
}

// In an embedded font a field's value is upper-cased in full, as the font
// shows every character it has; the standard fonts keep what they cannot
// show in capitals (printable_upper).
TEST(EmbeddedFields, UpperCasesInFull) {
    struct Case {
        std::string value;
        std::string embedded;  // as drawn in DejaVu Sans
        std::string standard;  // as drawn in Helvetica
    };
    const Case cases[] = {
        {"straße", "STRASSE", "STRASSE"},
        {"5 µm", "5 ΜM", "5 µM"},         // the micro sign's capital is Greek
        {"ǰ jó", "J\u030C JÓ", "J? JÓ"},  // no precomposed capital: J and a combining caron
        {"ﬁne Ωmega", "FINE ΩMEGA", "FINE ?MEGA"},
    };
    std::string header = "A,B", rows;
    for (const Case& c : cases) rows += c.value + "," + c.value + "\n";
    TempDir dir;
    const Outcome out = run_job(
        dir,
        std::string(
            R"({"page": {"width_mm": 80, "height_mm": 30, "orientation": "landscape"}, "has_header": true, )") +
            BODY +
            R"(, "fields": [{"name": "A", "x_mm": 5, "y_mm": 10, "uppercase": true, "font": "body"},
                           {"name": "B", "x_mm": 5, "y_mm": 20, "uppercase": true}]})",
        header + "\n" + rows);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].value);
        EXPECT_EQ(text_lines(poppler_text(out.pdf, static_cast<int>(i) + 1)),
                  (std::vector<std::string>{cases[i].embedded, cases[i].standard}));
    }
}

// A character a field's font lacks is told once per job for each field,
// on the first page that has it, naming the character, the font and the
// field, whichever thread draws the page; the report and the callback get
// it once; the preview's drawing tells it once too, and the check names
// it with the first record that has it.
TEST(EmbeddedFields, TellsEachMissingCharacterOncePerFieldAndJob) {
    std::string rows = "NAME,CITY\n";
    for (int i = 1; i <= 300; ++i) {
        rows += "Li 中 " + std::to_string(i) + "," + (i % 2 == 0 ? "漢 中" : "x") + (i == 250 ? " 字" : "") +
                "\n";
    }
    const std::string layout =
        std::string(R"({"page": {"width_mm": 80, "height_mm": 30, "orientation": "landscape"},
        "has_header": true, )") +
        BODY +
        R"(, "fields": [{"name": "NAME", "x_mm": 5, "y_mm": 10, "font": "body"},
                       {"name": "CITY", "x_mm": 5, "y_mm": 20, "font": "body"}]})";
    const std::string font = platform::path_to_utf8(RESOURCES / "fonts/DejaVuSans.ttf");
    auto line = [&](const char* code, const char* ch, const char* field) {
        return "Glyph missing: font \"body\" (" + font + ") has no glyph for " + code + " '" + ch + "', in " +
               field + "; it prints as the font's missing-glyph box";
    };
    const std::vector<std::string> expected = {
        line("U+4E2D", "中", "fields[0] (NAME)"), line("U+6F22", "漢", "fields[1] (CITY)"),
        line("U+4E2D", "中", "fields[1] (CITY)"), line("U+5B57", "字", "fields[1] (CITY)")};
    std::string lines;
    for (const std::string& e : expected) lines += "[WARN] " + e + "\n";

    TempDir dir;
    const Outcome out = run_job(dir, layout, rows);
    EXPECT_EQ(out.warnings, lines);
    EXPECT_EQ(out.report.warnings, (std::map<WarningKind, std::uint64_t>{{WarningKind::MissingGlyph, 4}}));
    ASSERT_EQ(out.seen.size(), 4u);
    const std::int64_t records[] = {1, 2, 2, 250};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out.seen[i].kind, WarningKind::MissingGlyph);
        EXPECT_EQ(out.seen[i].record, records[i]);
        EXPECT_EQ(out.seen[i].text, expected[i]);
    }
    EXPECT_EQ(page_count(out.pdf), 300);
    // The boxes read back as the characters they stand for (poppler sets
    // CJK words without a space between them).
    EXPECT_EQ(text_lines(poppler_text(out.pdf, 2)), (std::vector<std::string>{"Li 中 2", "漢中"}));

    // The preview's drawing of the first pages.
    {
        pdf::Document doc(dir / "preview.pdf", 200, 100);
        std::ostringstream warnings;
        std::vector<JobWarning> seen;
        JobOptions options;
        options.warnings = &warnings;
        options.picture_dir = RESOURCES;
        options.on_warning = [&](const JobWarning& w) { seen.push_back(w); };
        EXPECT_EQ(render_pages(dir / "input.csv", dir / "layout.json", options, 4,
                               [&](std::int64_t, double, double) -> pdf::Canvas& {
                                   doc.end_page();
                                   return doc.canvas();
                               }),
                  4);
        EXPECT_EQ(warnings.str(),
                  "[WARN] " + expected[0] + "\n[WARN] " + expected[1] + "\n[WARN] " + expected[2] + "\n");
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[2].record, 2);
    }

    CheckOptions check;
    check.picture_dir = RESOURCES;
    const std::vector<std::string> found = check_files(dir / "layout.json", dir / "input.csv", check);
    auto finding = [&](const char* field, const char* code, const char* ch, const char* record) {
        return std::string(field) + " (FieldConfig): font \"body\" (" + font + ") has no glyph for " + code +
               " '" + ch + "' (" + record + "); it prints as the font's missing-glyph box";
    };
    EXPECT_EQ(found, (std::vector<std::string>{finding("fields[0]", "U+4E2D", "中", R"(record 1 "Li 中 1")"),
                                               finding("fields[1]", "U+6F22", "漢", R"(record 2 "漢 中")"),
                                               finding("fields[1]", "U+4E2D", "中", R"(record 2 "漢 中")")}));
}

// embed_standard_fonts draws the shipped layout's text in the stand-ins,
// embedded, with every glyph where the standard font puts it (to 0.01 pt)
// and the same text for the readers; no standard font is left for a
// printer to substitute.
TEST(EmbeddedFields, StandardFontsEmbeddedKeepEveryPosition) {
    TempDir dir;
    nlohmann::json layout = nlohmann::json::parse(read_file(RESOURCES / "layout.json"));
    // Every text the standard fonts draw: fields (bold too), the EAN-13's
    // line, the footer, a turned barcode's line.
    layout["barcodes"].push_back({{"field", "VAR4"},
                                  {"x_mm", 60},
                                  {"y_mm", 30},
                                  {"width_mm", 30},
                                  {"height_mm", 10},
                                  {"rotate_deg", 30}});
    write_file(dir / "standard.json", layout.dump());
    layout["embed_standard_fonts"] = true;
    write_file(dir / "embedded.json", layout.dump());
    JobOptions options;
    std::ostringstream warnings;
    options.warnings = &warnings;
    options.picture_dir = RESOURCES;
    const fs::path input = SOURCE / "examples" / "products.txt";
    build_pdf(input, dir / "standard.json", dir / "standard.pdf", options);
    build_pdf(input, dir / "embedded.json", dir / "embedded.pdf", options);
    EXPECT_EQ(warnings.str(), "");
    std::string report;
    ASSERT_TRUE(qpdf_ok(dir / "embedded.pdf", &report)) << report;

    const auto fonts = font_lines(dir / "embedded.pdf");
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_NE(fonts[0].find("+LiberationSans-Bold "), std::string::npos)
        << fonts[0];  // the first field is bold
    EXPECT_NE(fonts[1].find("+LiberationSans "), std::string::npos) << fonts[1];
    for (const std::string& f : fonts) EXPECT_NE(f.find(" yes yes yes "), std::string::npos) << f;

    const int pages = page_count(dir / "standard.pdf");
    EXPECT_EQ(pages, 5);
    ASSERT_EQ(page_count(dir / "embedded.pdf"), pages);
    std::size_t compared = 0;
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        const auto a = trace_glyphs(dir / "standard.pdf", p);
        const auto b = trace_glyphs(dir / "embedded.pdf", p);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].unicode, b[i].unicode);
            EXPECT_NEAR(a[i].x, b[i].x, 0.01);
            EXPECT_NEAR(a[i].y, b[i].y, 0.01);
            EXPECT_NEAR(a[i].size, b[i].size, 1e-9);
            EXPECT_NE(b[i].glyph, "0");
        }
        compared += a.size();
        EXPECT_EQ(poppler_text(dir / "embedded.pdf", p), poppler_text(dir / "standard.pdf", p));
    }
    EXPECT_GT(compared, 500u);
}

// Every WinAnsi character has its glyph in both stand-ins; Liberation
// Sans's advances are Helvetica's to a quarter of a thousandth of an em,
// but for five characters, which are placed by Helvetica's all the same.
TEST(EmbeddedFields, StandInsHaveEveryWinAnsiCharacter) {
    const std::pair<const char*, pdf::StandardFont> stand_ins[] = {
        {"LiberationSans-Regular.ttf", pdf::StandardFont::Helvetica},
        {"LiberationSans-Bold.ttf", pdf::StandardFont::HelveticaBold}};
    for (const auto& [file, standard] : stand_ins) {
        SCOPED_TRACE(file);
        const auto font = pdf::load_font_file(platform::program_dir() / "fonts" / file);
        std::u32string wider;
        for (int code = 0x20; code <= 0xFF; ++code) {
            const char32_t cp = pdf::code_point_from_winansi(static_cast<unsigned char>(code));
            if (cp == 0) continue;
            const std::uint32_t glyph = font->glyph_for(cp);
            EXPECT_NE(glyph, 0u) << std::hex << static_cast<unsigned>(cp);
            const double width = font->advance(glyph) * 1000.0 / font->units_per_em();
            if (std::fabs(width - pdf::glyph_width(standard, static_cast<unsigned char>(code))) > 0.25)
                wider += cp;
        }
        EXPECT_EQ(wider, U"¯±µ·÷");
    }
}

namespace {

void put_u16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
}
void put_u32(std::string& s, std::uint32_t v) {
    put_u16(s, v >> 16);
    put_u16(s, v & 0xFFFF);
}

// An OpenType font of CFF outlines that are CID-keyed (as those of CJK
// fonts are): its top DICT begins with the ROS operator. Only the tables a
// reader looks at first: 'CFF ', 'head' and 'maxp'.
std::string cid_keyed_font() {
    std::string cff = {1, 0, 4, 1};  // header: version 1.0, 4 bytes, offsets of 1 byte
    cff += std::string(
        "\x00\x01\x01\x01\x02"
        "A",
        6);                                                  // Name INDEX: one name, "A"
    const std::string ros = "\xF8\x1B\xF8\x1C\x8B\x0C\x1E";  // 391 392 0 ROS
    cff += std::string("\x00\x01\x01\x01", 4) + static_cast<char>(1 + ros.size()) + ros;
    std::string head(54, '\0');
    head[1] = 1;                                          // version 1.0
    head[18] = 0x03, head[19] = static_cast<char>(0xE8);  // 1000 units per em
    std::string maxp = {0, 0, 0x50, 0, 0, 2};             // version 0.5, two glyphs
    const std::pair<const char*, std::string> tables[] = {{"CFF ", cff}, {"head", head}, {"maxp", maxp}};
    std::string out = "OTTO";
    put_u16(out, 3);
    put_u16(out, 32), put_u16(out, 1), put_u16(out, 16);
    std::uint32_t offset = 12 + 16 * 3;
    std::string data;
    for (const auto& [tag, bytes] : tables) {
        out += tag;
        put_u32(out, 0);
        put_u32(out, offset + static_cast<std::uint32_t>(data.size()));
        put_u32(out, static_cast<std::uint32_t>(bytes.size()));
        data += bytes;
        while (data.size() % 4) data.push_back('\0');
    }
    return out + data;
}

}  // namespace

// A font the layout names that cannot be read fails the job before any
// page, naming the layout file, the entry, the key, the file and why, and
// leaves no PDF.
TEST(EmbeddedFields, FontFilesThatCannotBeUsedFailTheJob) {
    TempDir dir;
    const std::string folder = platform::path_to_utf8(dir.path());
    fs::create_directories(dir / "fonts");
    fs::create_directories(dir / "folder.ttf");
    write_file(dir / "fonts" / "DejaVuSans.ttf", read_file(RESOURCES / "fonts" / "DejaVuSans.ttf"));
    write_file(dir / "notafont.ttf", "this is no font\n");
    write_file(dir / "cid.otf", cid_keyed_font());
    {
        std::ofstream huge(dir / "huge.ttf", std::ios::binary);
        huge.seekp((64 << 20) + 1);
        huge.put('\0');
    }
    auto in_dir = [&](const char* name) {
        return platform::path_to_utf8(dir.path() / platform::path_from_utf8(name));
    };
    struct Case {
        std::string entry;
        std::string why;
    };
    const Case cases[] = {
        {R"({"file": "fonts/NotoSans.ttf"})",
         "'file': font file \"" + in_dir("fonts/NotoSans.ttf") + "\": not found"},
        {R"({"file": "no-such-font-anywhere.ttf"})",
         "'file': font file \"no-such-font-anywhere.ttf\" is in neither the picture folder (" + folder +
             ") nor the system's font folders"},
        {R"({"file": "notafont.ttf"})",
         "'file': font file \"" + in_dir("notafont.ttf") + "\": is not a font (TrueType or OpenType)"},
        {R"({"file": "folder.ttf"})",
         "'file': font file \"" + in_dir("folder.ttf") + "\": not a regular file"},
        {R"({"file": "huge.ttf"})", "'file': font file \"" + in_dir("huge.ttf") + "\": is larger than 64 MB"},
        {R"({"file": "fonts/DejaVuSans.ttf", "index": 2})",
         "'file': font file \"" + in_dir("fonts/DejaVuSans.ttf") +
             "\": has no font at index 2 (it holds 1 font)"},
        {R"({"file": "fonts/DejaVuSans.ttf", "bold_file": "fonts/Bold.ttf"})",
         "'bold_file': font file \"" + in_dir("fonts/Bold.ttf") + "\": not found"},
        {R"({"file": "cid.otf"})", "'file': font file \"" + in_dir("cid.otf") +
                                       "\": has CID-keyed CFF outlines (as OpenType CJK fonts do), which "
                                       "this program cannot embed; use a "
                                       "TrueType version of the font (.ttf or .ttc) instead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        write_file(dir / "layout.json",
                   R"({"fonts": {"body": )" + c.entry +
                       R"(}, "fields": [{"name": "VAR1", "x_mm": 5, "y_mm": 5, "font": "body"}]})");
        write_file(dir / "in.txt", "A\n");
        JobOptions options;
        options.picture_dir = dir.path();
        try {
            build_pdf(dir / "in.txt", dir / "layout.json", dir / "out.pdf", options);
            ADD_FAILURE() << "the job ran";
        } catch (const LayoutError& e) {
            EXPECT_EQ(std::string(e.what()), platform::path_to_utf8(dir / "layout.json") +
                                                 ": layout: fonts[\"body\"] (FontConfig): " + c.why);
        }
        EXPECT_FALSE(fs::exists(dir / "out.pdf"));
        // The check tells the same, and measures the other fields.
        CheckOptions check;
        check.picture_dir = dir.path();
        const auto found = check_files(dir / "layout.json", std::nullopt, check);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0], "fonts[\"body\"] (FontConfig): " + c.why);
    }
}

// What the layout says of its fonts is checked as it loads, before any
// file is read.
TEST(EmbeddedFields, FontKeysOfTheLayout) {
    struct Case {
        std::string members;
        std::string error;  // empty: loads
    };
    const std::string field = R"("fields": [{"name": "VAR1", "x_mm": 5, "y_mm": 5)";
    const Case cases[] = {
        {R"("fonts": {"body": {"file": "a.ttf"}}, )" + field + R"(, "font": "bdy"}])",
         R"(layout: fields[0] (FieldConfig): 'font' 'bdy' is not a name in 'fonts' (names: "body"); did you mean 'body'?)"},
        {field + R"(, "font": "body"}])",
         "layout: fields[0] (FieldConfig): 'font' 'body' is not a name in 'fonts' (it names none)"},
        {R"("fonts": {"body": {"file": "a.ttf"}}, )" + field + R"(, "font": "body", "bold": true}])",
         R"(layout: fields[0] (FieldConfig): 'bold' is on and its font "body" has no 'bold_file')"},
        {R"("fonts": ["a.ttf"])", "layout: 'fonts' must be an object, got an array"},
        {R"("fonts": [])", ""},
        {R"("fonts": {"body": {}})", "layout: fonts[\"body\"] (FontConfig): missing required key 'file'"},
        {R"("fonts": {"body": {"file": ""}})",
         "layout: fonts[\"body\"] (FontConfig): 'file' must name a font file, got \"\""},
        {R"("fonts": {"body": {"file": "a.ttc", "index": 1.5}})",
         "layout: fonts[\"body\"] (FontConfig): 'index' must be a whole number from 0 to 65535, got a number "
         "1.5"},
        {R"("fonts": {"body": {"file": "a.ttf", "bold-file": "b.ttf"}})",
         "layout: fonts[\"body\"] (FontConfig): unknown key 'bold-file'; did you mean 'bold_file'?"},
        {R"("fonts": {"body": {"file": "a.ttf", "bold_file": null}}, )" + field +
             R"(, "font": ""}, {"name": "VAR2", "x_mm": 0, "y_mm": 0, "font": null}])",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        try {
            const Layout layout = parse_layout("{" + c.members + "}", "layout.json");
            EXPECT_EQ(c.error, "");
            for (const FieldConfig& f : layout.fields) EXPECT_EQ(f.font, std::nullopt);
        } catch (const LayoutError& e) {
            EXPECT_EQ(std::string(e.what()), "layout.json: " + c.error);
        }
    }
    const Layout layout = parse_layout(
        R"({"embed_standard_fonts": 1, "fonts": {"cjk": {"file": "wqy-microhei.ttc", "index": 1,
            "bold_file": "wqy-microhei.ttc", "bold_index": 0}}, )" +
            field + R"(, "font": "cjk", "bold": true}]})",
        "layout.json");
    EXPECT_TRUE(layout.embed_standard_fonts);
    ASSERT_EQ(layout.fonts.count("cjk"), 1u);
    const FontConfig& cjk = layout.fonts.at("cjk");
    EXPECT_EQ(cjk.file, "wqy-microhei.ttc");
    EXPECT_EQ(cjk.index, 1u);
    EXPECT_EQ(cjk.bold_file, "wqy-microhei.ttc");
    EXPECT_EQ(cjk.bold_index, 0u);
    EXPECT_EQ(layout.fields[0].font, "cjk");
}

// A bare file name is looked up in the picture folder first, then in the
// system's font folders (fontconfig's; on Windows the Windows fonts folder
// and the user's), so "arial.ttf" works on an operator's machine.
TEST(EmbeddedFields, BareFontNamesAreFoundInTheSystemsFontFolders) {
    TempDir dir;
    std::string name = "DejaVuSans.ttf";  // Debian's fonts-dejavu-core
#ifdef _WIN32
    // Placed in the Windows fonts folder, as an installed font is.
    const char* windir = std::getenv("WINDIR");
    ASSERT_TRUE(windir);
    name = "LabelsJobFont.ttf";
    const fs::path placed = platform::path_from_utf8(windir) / "Fonts" / name;
    fs::create_directories(placed.parent_path());
    write_file(placed, read_file(RESOURCES / "fonts" / "DejaVuSans.ttf"));
#endif
    const std::string layout = R"({"has_header": true, "fonts": {"body": {"file": ")" + name +
                               R"("}}, "fields": [{"name": "A", "x_mm": 5, "y_mm": 5, "font": "body"}]})";
    const fs::path pictures = dir / "pictures";
    fs::create_directories(pictures);
    Outcome out = run_job(dir, layout, "A\nŁódź\n", pictures);
    // The embedded font, besides the footer's Helvetica.
    auto embedded = [](const fs::path& pdf) {
        for (const std::string& f : font_lines(pdf)) {
            if (f.find(" yes yes yes ") != std::string::npos)
                return f.substr(f.find('+') + 1, f.find(' ') - f.find('+') - 1);
        }
        return std::string();
    };
    EXPECT_EQ(embedded(out.pdf), "DejaVuSans");
    EXPECT_EQ(text_lines(poppler_text(out.pdf, 1)), std::vector<std::string>{"Łódź"});
    // A file of that name in the picture folder comes first.
    write_file(pictures / name, read_file(RESOURCES / "fonts" / "DejaVuSans-Bold.ttf"));
    out = run_job(dir, layout, "A\nŁódź\n", pictures);
    EXPECT_EQ(embedded(out.pdf), "DejaVuSans-Bold");
#ifdef _WIN32
    fs::remove(placed);
#endif
}
