#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "pdf/document.h"
#include "pdf/page_compressor.h"
#include "platform/stream_pipeline.h"
#include "tools.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace fs = std::filesystem;
using namespace testing_support;
using pdf::StandardFont;

namespace {

std::shared_ptr<const pdf::Image> checker_rgb(int w, int h, bool alpha) {
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 3);
    std::vector<std::uint8_t> a;
    for (int i = 0; i < w * h; ++i) {
        px[i * 3] = static_cast<std::uint8_t>(i * 7);
        px[i * 3 + 1] = 0x80;
        px[i * 3 + 2] = static_cast<std::uint8_t>(255 - i);
    }
    if (alpha) {
        a.resize(static_cast<size_t>(w) * h);
        for (int i = 0; i < w * h; ++i) a[i] = (i % 2) ? 255 : 0;
    }
    return pdf::make_pixel_image(w, h, 3, std::move(px), std::move(a));
}

// A file's bytes without the creation and modification dates, for comparing
// documents written at different moments.
std::string without_dates(std::string s) {
    for (const char* key : {"/CreationDate (", "/ModDate ("}) {
        auto p = s.find(key);
        if (p != std::string::npos) s.erase(p, s.find(')', p) - p);
    }
    return s;
}

}  // namespace

TEST(Document, WritesTextFontsAndMetadataThatReadersAccept) {
    TempDir dir;
    fs::path out = dir / "text.pdf";
    {
        pdf::Document doc(out, 283.465, 170.079);
        doc.set_title("Caf\xC3\xA9 (draft) \\ labels");
        doc.set_author("\xE2\x98\x83 Snow");  // outside PDFDocEncoding: UTF-16BE
        auto& c = doc.canvas();
        c.set_font(StandardFont::Helvetica, 10);
        c.draw_text(10.5, 20.25, "Hello, World");
        c.set_font(StandardFont::HelveticaBold, 12);
        c.draw_text(30, 100, "(x) \\ y\r\n");
        doc.end_page();
        doc.save();
    }
    std::string report;
    EXPECT_TRUE(qpdf_ok(out, &report)) << report;
    EXPECT_EQ(pdfinfo_value(out, "Pages"), "1");
    EXPECT_EQ(pdfinfo_value(out, "Title"), "Caf\xC3\xA9 (draft) \\ labels");
    EXPECT_EQ(pdfinfo_value(out, "Author"), "\xE2\x98\x83 Snow");
    EXPECT_NE(pdfinfo_value(out, "Page size").find("283.465 x 170.079"), std::string::npos);
    EXPECT_FALSE(pdfinfo_value(out, "CreationDate").empty());

    std::string fonts = run("pdffonts " + quote(out)).output;
    for (const char* name : {"Helvetica ", "Helvetica-Bold "}) {
        auto p = fonts.find(name);
        ASSERT_NE(p, std::string::npos) << fonts;
        std::string line = fonts.substr(p, fonts.find('\n', p) - p);
        EXPECT_NE(line.find("Type 1"), std::string::npos) << line;
        EXPECT_NE(line.find("WinAnsi"), std::string::npos) << line;
        EXPECT_NE(line.find(" no  "), std::string::npos) << line;  // not embedded
    }

    auto glyphs = trace_glyphs(out);
    ASSERT_EQ(glyphs.size(), 12u + 9u);  // CR and LF drawn as substitutes
    EXPECT_EQ(glyphs[0].font, "Helvetica");
    EXPECT_EQ(glyphs[0].unicode, U'H');
    EXPECT_NEAR(glyphs[0].x, 10.5, 0.01);
    EXPECT_NEAR(glyphs[0].y, 20.25, 0.01);
    EXPECT_NEAR(glyphs[0].size, 10, 0.01);
    // the "W" starts after "Hello, " = 722+556+222+222+556+278+278 units.
    EXPECT_NEAR(glyphs[7].x, 10.5 + 28.34, 0.01);
    EXPECT_EQ(glyphs[12].font, "Helvetica-Bold");
    EXPECT_EQ(glyphs[12].unicode, U'(');
    EXPECT_EQ(glyphs[13].unicode, U'x');
    EXPECT_EQ(glyphs[14].unicode, U')');
    EXPECT_EQ(glyphs[16].unicode, U'\\');
    EXPECT_NEAR(glyphs[12].size, 12, 0.01);

    std::string raw = read_file(out);
    EXPECT_NE(raw.find("/PrintScaling /None"), std::string::npos);
}

TEST(Document, TransformsImagesAndInlineImagesLandWhereAsked) {
    TempDir dir;
    fs::path out = dir / "draw.pdf";
    std::vector<std::uint8_t> grey(4 * 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 20);
    {
        pdf::Document doc(out, 300, 200);
        auto& c = doc.canvas();
        c.draw_inline_grey(grey.data(), 4, 3, 10, 20, 40, 30);
        c.save_state();
        c.translate(100, 50);
        c.rotate(90);
        c.fill_rect({0, 0, 20, 5});
        c.set_font(StandardFont::Helvetica, 6);
        c.draw_text(0, 0, "A");
        c.restore_state();
        c.draw_image(checker_rgb(8, 4, false), 150, 10, 80, 40, false, pdf::Mask::None);
        doc.end_page();
        doc.save();
    }
    ASSERT_TRUE(qpdf_ok(out));
    auto items = trace_items(out);
    ASSERT_EQ(items.size(), 4u);
    auto expect_box = [](const Box& b, double x0, double y0, double x1, double y1) {
        EXPECT_NEAR(b.x0, x0, 0.01);
        EXPECT_NEAR(b.y0, y0, 0.01);
        EXPECT_NEAR(b.x1, x1, 0.01);
        EXPECT_NEAR(b.y1, y1, 0.01);
    };
    // The inline image: 4 x 3 grey pixels over 40 x 30 pt at (10, 20).
    EXPECT_EQ(items[0].kind, "fill_image");
    EXPECT_EQ(items[0].colorspace, "DeviceGray");
    EXPECT_EQ(items[0].image_width, 4);
    EXPECT_EQ(items[0].image_height, 3);
    expect_box(items[0].box, 10, 20, 50, 50);
    // The rectangle, turned by 90 degrees about (100, 50): 5 wide, 20 up.
    EXPECT_EQ(items[1].kind, "fill_path");
    expect_box(items[1].box, 95, 50, 100, 70);
    // The glyph at the turned origin.
    ASSERT_EQ(items[2].glyphs.size(), 1u);
    EXPECT_NEAR(items[2].glyphs[0].x, 100, 0.01);
    EXPECT_NEAR(items[2].glyphs[0].y, 50, 0.01);
    // The image object after the restore: 80 x 40 at (150, 10), untransformed.
    EXPECT_EQ(items[3].kind, "fill_image");
    EXPECT_EQ(items[3].colorspace, "DeviceRGB");
    expect_box(items[3].box, 150, 10, 230, 50);
}

namespace {

// The grey pixels of a PGM file (P5, 8 bits), rows top to bottom; empty if unreadable.
std::vector<std::uint8_t> pgm_pixels(const fs::path& file, int& width, int& height) {
    std::istringstream in(read_file(file));
    std::string magic;
    int max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    if (magic != "P5" || max != 255 || width <= 0 || height <= 0) return {};
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height);
    in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
    return in ? px : std::vector<std::uint8_t>{};
}

}  // namespace

// An inline grey image of only black and white goes out at one bit a pixel
// (rows padded to whole bytes), any other at eight bits, and so do bits
// that would hold "EI", which readers that look for an inline image's end
// could stop at. Readers see the source's pixels either way: rendered at
// one device pixel per image pixel by poppler and by mupdf.
TEST(Document, InlineGreyKeepsItsPixelsAtOneBitOrEight) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::uint8_t> pixels;  // empty: made by `pattern`
        int bits;                          // per pixel, as written
    };
    // A QR-like raster: modules of 2 x 2 pixels, its rows in pairs.
    auto modules = [](int n) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) px[y * n + x] = ((x / 2) * 7 + (y / 2) * 13) % 3 ? 255 : 0;
        return px;
    };
    // Pixels from the bits of bytes, 1 white, eight to a byte.
    auto of_bytes = [](std::string_view bytes) {
        std::vector<std::uint8_t> px;
        for (unsigned char b : bytes)
            for (int k = 7; k >= 0; --k) px.push_back((b >> k) & 1 ? 255 : 0);
        return px;
    };
    auto scattered = [](int w, int h) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i * 2654435761u >> 7) & 1 ? 255 : 0;
        return px;
    };
    std::vector<std::uint8_t> one_grey = scattered(8, 8);
    one_grey[27] = 128;
    const Case cases[] = {
        {"74 x 74 modules of 2 pixels", 74, 74, modules(74), 1},
        {"one black pixel", 1, 1, {0}, 1},
        {"7 wide", 7, 3, scattered(7, 3), 1},
        {"9 wide", 9, 5, scattered(9, 5), 1},
        {"17 wide, rows alike", 17, 4, {}, 1},
        {"one grey pixel", 8, 8, one_grey, 8},
        {"bits that spell EI", 16, 1, of_bytes("EI"), 8},
        {"E ending a row, I starting the next", 8, 2, of_bytes("EI"), 8},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> px = c.pixels;
        if (px.empty()) {
            const std::vector<std::uint8_t> row = scattered(c.width, 1);
            for (int y = 0; y < c.height; ++y) px.insert(px.end(), row.begin(), row.end());
        }
        const fs::path out = dir / "inline.pdf";
        {
            pdf::Document doc(out, 80, 80);
            doc.canvas().draw_inline_grey(px.data(), c.width, c.height, 0, 80 - c.height, c.width, c.height);
            doc.end_page();
            doc.save();
        }
        ASSERT_TRUE(qpdf_ok(out)) << c.what;
        run("qpdf --qdf --object-streams=disable " + quote(out) + " " + quote(dir / "qdf.pdf"));
        const std::string qdf = read_file(dir / "qdf.pdf");
        const std::size_t bi = qdf.find(" BI ");
        ASSERT_NE(bi, std::string::npos) << c.what;
        const std::string head = qdf.substr(bi, qdf.find(" ID ", bi) - bi);
        EXPECT_NE(head.find("/BPC " + std::to_string(c.bits)), std::string::npos) << c.what << ": " << head;
        // mupdf at one device pixel per image pixel; poppler, which smooths
        // images enlarged less than four times, at eight, read at the
        // centre of each pixel's square.
        struct Render {
            const char* file;
            int scale;
            std::string command;
        };
        const Render renders[] = {
            {"mupdf.pgm", 1,
             "mutool draw -q -c gray -r 72 -o " + quote(dir / "mupdf.pgm") + " " + quote(out) +
                 " 2>/dev/null"},
            {"poppler.pgm", 8,
             "pdftoppm -gray -r 576 -singlefile " + quote(out) + " " + quote(dir / "poppler")},
        };
        for (const Render& r : renders) {
            run(r.command);
            const char* file = r.file;
            int w = 0, h = 0;
            const std::vector<std::uint8_t> page = pgm_pixels(dir / file, w, h);
            ASSERT_EQ(w, 80 * r.scale) << c.what << " " << file;
            ASSERT_EQ(h, 80 * r.scale) << c.what << " " << file;
            int wrong = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    wrong += page[(y * r.scale + r.scale / 2) * w + x * r.scale + r.scale / 2] !=
                             px[y * c.width + x];
            EXPECT_EQ(wrong, 0) << c.what << " " << file;
        }
    }
}

TEST(Document, SharedPictureIsStoredOnceAndAlphaBecomesASoftMask) {
    TempDir dir;
    fs::path once = dir / "once.pdf";
    auto picture = checker_rgb(64, 64, true);
    {
        pdf::Document doc(once, 200, 200);
        for (int i = 0; i < 50; ++i) {
            doc.canvas().draw_image(picture, 0, 0, 100, 100, true, pdf::Mask::Auto);
            doc.end_page();
        }
        doc.save();
    }
    ASSERT_TRUE(qpdf_ok(once));
    EXPECT_EQ(pdfinfo_value(once, "Pages"), "50");
    std::string images = run("pdfimages -list " + quote(once)).output;
    // Every page lists the same object, and its soft mask.
    size_t image_rows = 0, smask_rows = 0;
    std::istringstream in(images);
    std::string line;
    std::set<std::string> objects;
    while (std::getline(in, line)) {
        std::istringstream cols(line);
        std::vector<std::string> v;
        for (std::string col; cols >> col;) v.push_back(col);
        if (v.size() < 11 || v[0] == "page") continue;
        if (v[2] == "image") {
            ++image_rows;
            objects.insert(v[10]);
        }
        if (v[2] == "smask") ++smask_rows;
    }
    EXPECT_EQ(image_rows, 50u);
    EXPECT_EQ(smask_rows, 50u);
    EXPECT_EQ(objects.size(), 1u) << images;
    EXPECT_LT(fs::file_size(once), 64 * 64 * 4 + 50 * 400);
}

TEST(Document, KeepAspectCentresThePictureInItsBox) {
    TempDir dir;
    fs::path out = dir / "aspect.pdf";
    {
        pdf::Document doc(out, 300, 300);
        doc.canvas().draw_image(checker_rgb(8, 4, false), 10, 10, 100, 100, true, pdf::Mask::None);
        doc.save();  // drawing since the last end_page: ended by save
    }
    EXPECT_EQ(pdfinfo_value(out, "Pages"), "1");
    // 100 x 50, centred vertically: from y 35 to 85.
    auto items = trace_items(out);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NEAR(items[0].box.x0, 10, 0.01);
    EXPECT_NEAR(items[0].box.y0, 35, 0.01);
    EXPECT_NEAR(items[0].box.x1, 110, 0.01);
    EXPECT_NEAR(items[0].box.y1, 85, 0.01);
}

TEST(Document, SaveRulesPagesAndEmptyDocuments) {
    TempDir dir;
    struct Case {
        const char* name;
        int pages_ended;
        bool draw_after;
        const char* expected_pages;
    };
    const Case cases[] = {
        {"none.pdf", 0, false, "0"},
        {"two.pdf", 2, false, "2"},
        {"three.pdf", 2, true, "3"},
    };
    for (const auto& c : cases) {
        fs::path out = dir / c.name;
        pdf::Document doc(out, 100, 100);
        for (int i = 0; i < c.pages_ended; ++i) {
            doc.canvas().fill_rect({1, 1, 2, 2});
            doc.end_page();
        }
        if (c.draw_after) doc.canvas().fill_rect({1, 1, 2, 2});
        EXPECT_FALSE(fs::exists(out)) << "written before save";
        doc.save();
        EXPECT_TRUE(qpdf_ok(out)) << c.name;
        EXPECT_EQ(run("qpdf --show-npages " + quote(out)).output, std::string(c.expected_pages) + "\n")
            << c.name;
    }
    // Only the three documents remain: no temporary files.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"none.pdf", "three.pdf", "two.pdf"}));
}

TEST(Document, FailuresLeaveNoFileAndKeepAnExistingOne) {
    TempDir dir;
    fs::path out = dir / "keep.pdf";
    write_file(out, "old contents");
    {
        pdf::Document doc(out, 100, 100);
        doc.canvas().fill_rect({0, 0, 1, 1});
        doc.end_page();
        // dropped without saving
    }
    EXPECT_EQ(read_file(out), "old contents");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"keep.pdf"});

    // A failing draw call stops the job; the old file stays.
    {
        pdf::Document doc(out, 100, 100);
        EXPECT_THROW(doc.canvas().fill_rect({NAN, 0, 1, 1}), pdf::Error);
    }
    EXPECT_EQ(read_file(out), "old contents");

    // A folder that does not exist: pages can be drawn, the save fails, nothing remains.
    fs::path missing = dir / "no-such-dir" / "out.pdf";
    {
        pdf::Document doc(missing, 100, 100);
        doc.canvas().fill_rect({0, 0, 1, 1});
        doc.end_page();
        EXPECT_THROW(doc.save(), pdf::Error);
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"keep.pdf"});

    // A save that replaces the old file.
    {
        pdf::Document doc(out, 100, 100);
        doc.save();
    }
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"keep.pdf"});

    EXPECT_THROW(pdf::Document(dir / "x.pdf", 0, 100), pdf::Error);
}

TEST(Document, JpegBytesPassThroughUnchanged) {
    TempDir dir;
    // A real JPEG, written by stb_image_write, so the bytes are a valid stream.
    std::vector<unsigned char> rgb(4 * 4 * 3, 0x80);
    std::string bytes;
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            static_cast<std::string*>(ctx)->append(static_cast<char*>(data), static_cast<size_t>(size));
        },
        &bytes, 4, 4, 3, rgb.data(), 90);
    ASSERT_FALSE(bytes.empty());
    fs::path out = dir / "jpeg.pdf";
    {
        pdf::Document doc(out, 100, 100);
        doc.canvas().draw_image(pdf::make_jpeg_image(4, 4, 3, {bytes.begin(), bytes.end()}), 0, 0, 50, 50,
                                true, pdf::Mask::Auto);
        doc.save();
    }
    ASSERT_TRUE(qpdf_ok(out));
    EXPECT_NE(read_file(out).find(bytes), std::string::npos);
    EXPECT_NE(run("pdfimages -list " + quote(out)).output.find("jpeg"), std::string::npos);
}

namespace {

// Keeps the grey pixels of the last inline image it is given.
class GreyCanvas final : public pdf::Canvas {
public:
    std::vector<std::uint8_t> grey;
    void draw_winansi(double, double, std::string_view) override {}
    void fill_rects(std::span<const pdf::Rect>) override {}
    void translate(double, double) override {}

protected:
    void place_image(const std::shared_ptr<const pdf::Image>&, const pdf::Rect&, pdf::Mask) override {}
    void place_inline_grey(const std::uint8_t* px, int w, int h, const pdf::Rect&) override {
        grey.assign(px, px + static_cast<std::size_t>(w) * h);
    }
    void push_state() override {}
    void pop_state() override {}
    void turn(double, double) override {}
};

}  // namespace

// Pixels of one bit give the page the grey image of their 255s and 0s would
// (one bit a pixel, or eight where the bits hold "EI"), and a surface that
// takes only grey gets those grey pixels.
TEST(Document, InlineBitsDrawAsTheirGreyPixels) {
    struct Case {
        const char* what;
        int width, height;
        std::string rows;  // (width + 7) / 8 bytes a row, the bits past the width clear
    };
    const Case cases[] = {
        {"whole bytes", 16, 2, std::string("\xF0\x0F\x3C\xC3", 4)},
        {"7 wide", 7, 3, std::string("\xFE\x02\x80", 3)},
        {"13 wide", 13, 2, std::string("\xFF\xF8\x00\x08", 4)},
        {"bits that spell EI", 16, 1, "EI"},
    };
    TempDir dir;
    pdf::Document doc(dir / "unused.pdf", 80, 80);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> grey;
        const std::size_t row_bytes = (static_cast<std::size_t>(c.width) + 7) / 8;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const auto byte = static_cast<unsigned char>(c.rows[y * row_bytes + x / 8]);
                grey.push_back((byte >> (7 - x % 8)) & 1 ? 255 : 0);
            }
        }
        const auto* bits = reinterpret_cast<const std::uint8_t*>(c.rows.data());
        pdf::PageCanvas by_grey(doc.image_store()), by_bits(doc.image_store());
        by_grey.draw_inline_grey(grey.data(), c.width, c.height, 1, 2, 30, 20);
        by_bits.draw_inline_bits(bits, c.width, c.height, 1, 2, 30, 20);
        EXPECT_EQ(by_bits.take_page().content, by_grey.take_page().content) << c.what;
        GreyCanvas only_grey;
        only_grey.draw_inline_bits(bits, c.width, c.height, 1, 2, 30, 20);
        EXPECT_EQ(only_grey.grey, grey) << c.what;
    }
    pdf::PageCanvas canvas(doc.image_store());
    EXPECT_THROW(canvas.draw_inline_bits(nullptr, 0, 3, 0, 0, 1, 1), pdf::Error);
}

// Pages drawn in turn and packed by a PageCompressor per thread on several
// threads, as the job packs them, make the same file as pages ended on the
// document's canvas one after the other.
TEST(Document, SameBytesOnOneThreadAndOnMany) {
    TempDir dir;
    auto picture = checker_rgb(16, 16, true);
    std::vector<std::uint8_t> grey(30 * 30, 128);
    auto draw = [&](pdf::Canvas& c, int p) {
        c.set_font(StandardFont::Helvetica, 9);
        c.draw_text(10, 10 + p % 100, "page " + std::to_string(p));
        c.draw_inline_grey(grey.data(), 30, 30, 50, 50, 20, 20);
        if (p == 300) c.draw_image(picture, 0, 0, 40, 40, false, pdf::Mask::Auto);  // an object mid-stream
    };
    const int pages = 700;
    auto write = [&](const fs::path& out, unsigned threads) {
        pdf::Document doc(out, 200, 200);
        if (threads == 1) {
            for (int p = 0; p < pages; ++p) {
                draw(doc.canvas(), p);
                doc.end_page();
            }
            doc.save();
            return;
        }
        platform::WorkerPool pool(threads);
        std::vector<pdf::PageCompressor> compressors(threads);
        platform::StreamPipeline<pdf::Page> pipe(
            &pool, 64, 1 << 20, [&](pdf::Page& page, unsigned slot) { compressors[slot].pack(page); },
            [&](pdf::Page& page) { doc.add_page(std::move(page)); }, nullptr);
        pdf::PageCanvas canvas(doc.image_store());
        for (int p = 0; p < pages; ++p) {
            // A picture's object is numbered when it is drawn: the pages
            // before it go in first, as the job draws such pages in their turn.
            if (p == 300) pipe.finish();
            draw(canvas, p);
            pipe.push(canvas.take_page());
        }
        pipe.finish();
        doc.save();
    };
    write(dir / "one.pdf", 1);
    write(dir / "many.pdf", 6);
    EXPECT_TRUE(qpdf_ok(dir / "many.pdf"));
    EXPECT_EQ(without_dates(read_file(dir / "one.pdf")), without_dates(read_file(dir / "many.pdf")));
    EXPECT_EQ(run("qpdf --show-npages " + quote(dir / "many.pdf")).output, "700\n");
}

// Pages drawn on canvases of their own and handed over, packed by a
// PageCompressor or not, mixed with pages ended on the document's canvas:
// the same file as ending every page on the document's canvas.
TEST(Document, PagesAddedFromOtherCanvasesPackedOrNotMatchEndedPages) {
    TempDir dir;
    auto picture = checker_rgb(16, 16, true);
    auto other = checker_rgb(8, 4, false);
    std::vector<std::uint8_t> grey(30 * 30, 128);
    auto draw = [&](pdf::Canvas& c, int p) {
        c.set_font(p % 3 ? StandardFont::Helvetica : StandardFont::CourierBold, 9);
        c.draw_text(10, 10 + p % 100, "page " + std::to_string(p));
        c.draw_inline_grey(grey.data(), 30, 30, 50, 50, 20, 20);
        if (p == 0 || p == 300) c.draw_image(picture, 0, 0, 40, 40, false, pdf::Mask::Auto);
        if (p == 301) c.draw_image(picture, 0, 0, 40, 40, false, pdf::Mask::None);  // a second object
        if (p >= 450) c.draw_image(other, 100, 100, 20, 10, true, pdf::Mask::Auto);
    };
    const int pages = 600;
    {
        pdf::Document doc(dir / "ended.pdf", 200, 200);
        for (int p = 0; p < pages; ++p) {
            draw(doc.canvas(), p);
            doc.end_page();
        }
        doc.save();
    }
    {
        pdf::Document doc(dir / "added.pdf", 200, 200);
        pdf::PageCanvas canvas(doc.image_store());
        pdf::PageCompressor compressor;
        for (int p = 0; p < pages; ++p) {
            if (p % 11 == 5) {  // now and then on the document's own canvas
                draw(doc.canvas(), p);
                doc.end_page();
                continue;
            }
            draw(canvas, p);
            pdf::Page page = canvas.take_page();
            if (p % 7 != 3) compressor.pack(page);
            doc.add_page(std::move(page));
        }
        doc.save();
    }
    EXPECT_TRUE(qpdf_ok(dir / "added.pdf"));
    EXPECT_EQ(without_dates(read_file(dir / "ended.pdf")), without_dates(read_file(dir / "added.pdf")));
}

namespace {

// The /ID strings of a file's trailer, as mutool reads them, in upper-case
// hex. mutool shows a string as hex (<...>) or, when most of its bytes are
// printable, as a literal ((...) with backslash escapes).
std::vector<std::string> trailer_ids(const fs::path& pdf) {
    std::string out = run("mutool show " + quote(pdf) + " trailer/ID").output;
    std::vector<std::string> ids;
    auto hex_of = [](const std::string& bytes) {
        std::string hex;
        char two[3];
        for (unsigned char b : bytes) {
            std::snprintf(two, sizeof two, "%02X", b);
            hex += two;
        }
        return hex;
    };
    for (std::size_t p = 0; p < out.size(); ++p) {
        if (out[p] == '<') {
            std::size_t e = out.find('>', p);
            std::string hex = out.substr(p + 1, e - p - 1);
            for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ids.push_back(hex);
            p = e;
        } else if (out[p] == '(') {
            std::string bytes;
            for (++p; p < out.size() && out[p] != ')'; ++p) {
                if (out[p] != '\\') {
                    bytes += out[p];
                    continue;
                }
                const char c = out[++p];
                if (c >= '0' && c <= '7') {
                    int v = 0;
                    for (int k = 0; k < 3 && p < out.size() && out[p] >= '0' && out[p] <= '7'; ++k, ++p)
                        v = v * 8 + (out[p] - '0');
                    --p;
                    bytes += static_cast<char>(v);
                } else {
                    static const std::string from = "nrtbf", to = "\n\r\t\b\f";
                    const std::size_t k = from.find(c);
                    bytes += k == std::string::npos ? c : to[k];
                }
            }
            ids.push_back(hex_of(bytes));
        }
    }
    return ids;
}

// The XXH3 128-bit hash, in upper-case hex, of the file before its trailer
// with the two date strings of the information dictionary left out.
std::string expected_id(const fs::path& pdf) {
    std::string bytes = read_file(pdf);
    bytes.resize(bytes.rfind("trailer\n"));
    for (const std::string key : {"/CreationDate ", "/ModDate "}) {
        std::size_t p = bytes.find(key) + key.size();
        bytes.erase(p, bytes.find(')', p) + 1 - p);
    }
    XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
    char hex[40];
    std::snprintf(hex, sizeof hex, "%016llX%016llX", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return hex;
}

// The fonts pdffonts lists, by name.
std::set<std::string> listed_fonts(const fs::path& pdf) {
    std::istringstream lines(run("pdffonts " + quote(pdf)).output);
    std::set<std::string> names;
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i) {
        if (i >= 2) names.insert(line.substr(0, line.find(' ')));
    }
    return names;
}

}  // namespace

// The trailer names the file by two equal hashes of what was written (the
// dates aside), and only the fonts some page uses are written.
TEST(Document, TrailerIdAndOnlyTheFontsPagesUse) {
    struct Case {
        const char* what;
        std::vector<std::vector<StandardFont>> pages;  // fonts drawn with, page by page
        const char* text;
        std::set<std::string> fonts;
    };
    const Case cases[] = {
        {"no page", {}, "", {}},
        {"one font", {{StandardFont::Helvetica}}, "A", {"Helvetica"}},
        {"other text, other hash", {{StandardFont::Helvetica}}, "B", {"Helvetica"}},
        {"fonts over pages",
         {{StandardFont::HelveticaBold}, {StandardFont::Courier, StandardFont::TimesItalic}},
         "A",
         {"Helvetica-Bold", "Courier", "Times-Italic"}},
    };
    TempDir dir;
    std::set<std::string> seen_ids;
    for (const auto& c : cases) {
        std::string first_id;
        for (int run_no = 0; run_no < 2; ++run_no) {  // written twice: the same /ID
            fs::path out = dir / (std::string(c.what) + std::to_string(run_no) + ".pdf");
            {
                pdf::Document doc(out, 200, 100);
                for (const auto& fonts : c.pages) {
                    for (StandardFont f : fonts) {
                        doc.canvas().set_font(f, 10);
                        doc.canvas().draw_text(10, 10, c.text);
                    }
                    doc.end_page();
                }
                doc.save();
            }
            EXPECT_TRUE(qpdf_ok(out)) << c.what;
            std::vector<std::string> ids = trailer_ids(out);
            ASSERT_EQ(ids.size(), 2u) << c.what;
            EXPECT_EQ(ids[0], ids[1]) << c.what;
            EXPECT_EQ(ids[0], expected_id(out)) << c.what;
            if (run_no == 0) first_id = ids[0];
            EXPECT_EQ(ids[0], first_id) << c.what;
            EXPECT_EQ(listed_fonts(out), c.fonts) << c.what;
            std::string bytes = read_file(out);
            std::size_t font_objects = 0;
            for (std::size_t p = bytes.find("/Type /Font"); p != std::string::npos;
                 p = bytes.find("/Type /Font", p + 1)) {
                ++font_objects;
            }
            EXPECT_EQ(font_objects, c.fonts.size()) << c.what;
        }
        EXPECT_TRUE(seen_ids.insert(first_id).second) << c.what << ": the same /ID as another document";
    }
}

// The document keeps the object numbers of a picture, not the picture: once
// written, its pixels may go, and a handle without them gives the same
// object, while a treatment never written cannot be made from it.
TEST(Document, AHandleWithoutPixelsGivesTheObjectsWritten) {
    TempDir dir;
    const fs::path path = dir / "handle.pdf";
    pdf::Document doc(path, 200, 200);
    pdf::ImageStore& store = doc.image_store();
    auto picture = checker_rgb(64, 64, true);
    std::weak_ptr<const pdf::Image> weak = picture;
    const std::uint32_t masked = store.image_object(picture, pdf::Mask::Auto);
    const auto handle = pdf::without_pixels(*picture);
    picture.reset();
    EXPECT_TRUE(weak.expired());  // nothing but the caller held it
    EXPECT_TRUE(handle->data.empty());
    EXPECT_TRUE(handle->alpha.empty());
    EXPECT_TRUE(handle->has_alpha());
    EXPECT_EQ(handle->width, 64);
    EXPECT_EQ(store.image_object(handle, pdf::Mask::Auto), masked);
    EXPECT_THROW(store.image_object(handle, pdf::Mask::None), pdf::Error);  // never written flattened
    // Another picture is another object, wherever it lies in memory.
    EXPECT_NE(store.image_object(checker_rgb(64, 64, true), pdf::Mask::Auto), masked);
    for (int i = 0; i < 2; ++i) {
        doc.canvas().draw_image(handle, 0, 0, 100, 100, true, pdf::Mask::Auto);
        doc.end_page();
    }
    doc.save();
    ASSERT_TRUE(qpdf_ok(path));
    std::istringstream rows(run("pdfimages -list " + quote(path)).output);
    std::set<std::string> objects;
    int images = 0;
    for (std::string line; std::getline(rows, line);) {
        std::istringstream cols(line);
        std::vector<std::string> v;
        for (std::string col; cols >> col;) v.push_back(col);
        if (v.size() < 11 || v[2] != "image") continue;
        ++images;
        objects.insert(v[10]);
    }
    EXPECT_EQ(images, 2);
    EXPECT_EQ(objects, std::set<std::string>{std::to_string(masked)});
}

// Pictures prepared ahead (on another thread) give the very file drawing
// them unprepared gives, whatever the mask treatment; a prepared picture no
// page draws leaves nothing in it, and a handle without pixels is still
// refused its unwritten treatment.
TEST(Document, PreparedPicturesWriteWhatDrawingThemWrites) {
    TempDir dir;
    auto masked = checker_rgb(48, 40, true);
    auto flattened = checker_rgb(33, 20, true);
    auto plain = checker_rgb(17, 9, false);
    auto unused = checker_rgb(8, 8, false);
    auto write = [&](const fs::path& out, bool prepare) {
        pdf::Document doc(out, 200, 200);
        if (prepare) {
            std::thread([&] {
                doc.prepare_image(*masked, pdf::Mask::Auto);
                doc.prepare_image(*flattened, pdf::Mask::None);
                doc.prepare_image(*plain, pdf::Mask::Auto);
                doc.prepare_image(*unused, pdf::Mask::None);
                doc.prepare_image(*masked, pdf::Mask::Auto);  // twice: once
            }).join();
        }
        for (int p = 0; p < 2; ++p) {
            doc.canvas().draw_image(masked, 0, 0, 60, 50, false, pdf::Mask::Auto);
            doc.canvas().draw_image(flattened, 70, 0, 60, 50, false, pdf::Mask::None);
            doc.canvas().draw_image(plain, 0, 60, 60, 50, true, pdf::Mask::None);
            doc.end_page();
        }
        doc.save();
    };
    write(dir / "drawn.pdf", false);
    write(dir / "prepared.pdf", true);
    ASSERT_TRUE(qpdf_ok(dir / "prepared.pdf"));
    EXPECT_EQ(without_dates(read_file(dir / "drawn.pdf")), without_dates(read_file(dir / "prepared.pdf")));

    pdf::Document doc(dir / "handle.pdf", 200, 200);
    doc.prepare_image(*masked, pdf::Mask::None);
    const auto handle = pdf::without_pixels(*masked);
    EXPECT_THROW(doc.image_store().image_object(handle, pdf::Mask::None), pdf::Error);
}
