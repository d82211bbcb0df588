#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "pdf/canvas.h"
#include "pdf/error.h"

namespace {

// Hands out numbers from 100 on, one per picture and mask, as a document does.
class FakeImages final : public pdf::ImageStore {
public:
    std::uint32_t image_object(const std::shared_ptr<const pdf::Image>& image, pdf::Mask mask) override {
        auto [it, inserted] = numbers.try_emplace({image.get(), mask}, next);
        if (inserted) ++next;
        return it->second;
    }
    std::map<std::pair<const pdf::Image*, pdf::Mask>, std::uint32_t> numbers;
    std::uint32_t next = 100;
};

}  // namespace

TEST(Canvas, TakePageHandsOverTheStreamFontsAndImagesAndStartsAfresh) {
    FakeImages images;
    pdf::PageCanvas c(images);
    EXPECT_FALSE(c.has_drawing());
    auto a = pdf::make_pixel_image(1, 1, 1, {0});
    auto b = pdf::make_pixel_image(1, 1, 1, {255});

    c.set_font(pdf::StandardFont::TimesBold, 10);
    c.save_state();
    c.set_font(pdf::StandardFont::Courier, 8);
    c.draw_text(1, 2, "A");
    c.draw_image(b, 0, 0, 1, 1, false, pdf::Mask::None);
    c.draw_image(a, 0, 0, 1, 1, false, pdf::Mask::None);
    c.draw_image(b, 0, 0, 2, 2, false, pdf::Mask::None);
    c.save_state();  // two states left open
    c.fill_rect({0, 0, 1, 1});
    EXPECT_TRUE(c.has_drawing());

    pdf::Page page = c.take_page();
    EXPECT_EQ(page.content,
              "q\nBT /F9 8 Tf 1 2 Td (A) Tj ET\n"
              "q 1 0 0 1 0 0 cm /Im100 Do Q\nq 1 0 0 1 0 0 cm /Im101 Do Q\nq 2 0 0 2 0 0 cm /Im100 Do Q\n"
              "q\n0 0 1 1 re\nf\nQ\nQ\n");
    EXPECT_EQ(page.fonts_used, 1u << static_cast<int>(pdf::StandardFont::Courier));
    EXPECT_EQ(page.image_objects, (std::vector<std::uint32_t>{100, 101}));

    // The states are closed, the font before them is current again.
    EXPECT_FALSE(c.has_drawing());
    EXPECT_EQ(c.font(), pdf::StandardFont::TimesBold);
    EXPECT_EQ(c.font_size(), 10);
    EXPECT_THROW(c.restore_state(), pdf::Error);

    c.draw_winansi(0, 0, "x");
    pdf::Page next = c.take_page();
    EXPECT_EQ(next.content, "BT /F6 10 Tf 0 0 Td (x) Tj ET\n");
    EXPECT_EQ(next.fonts_used, 1u << static_cast<int>(pdf::StandardFont::TimesBold));
    EXPECT_TRUE(next.image_objects.empty());
}

// Clipping and grey strokes: the operators as written, corners rounded
// within half the smaller side, the state closed after each stroke; bad
// values refused before anything is written.
TEST(Canvas, ClipAndStrokesWriteTheirOperators) {
    FakeImages images;
    pdf::PageCanvas c(images);
    c.save_state();
    c.clip_rect({10, 20, 30, 40});
    c.fill_rect({0, 0, 100, 100});
    c.restore_state();
    const pdf::Rect squares[] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    c.stroke_rects(squares, 0, {0.5, 0.6});
    const pdf::Segment lines[] = {{0, 1, 2, 3}};
    c.stroke_segments(lines, {0.25, 0.5});
    pdf::Page page = c.take_page();
    EXPECT_EQ(page.content,
              "q\n10 20 30 40 re W n\n0 0 100 100 re\nf\nQ\n"
              "q 0.6 G 0.5 w\n1 2 3 4 re\n5 6 7 8 re\nS Q\n"
              "q 0.5 G 0.25 w\n0 1 m 2 3 l\nS Q\n");

    // A radius of 5 on a 4 x 8 box rounds with 2: the corners are quarter
    // circles through the middle of each short side.
    const pdf::Rect tall[] = {{0, 0, 4, 8}};
    c.stroke_rects(tall, 5, {});
    const std::string round = c.take_page().content;
    EXPECT_EQ(round.rfind("q 0.5 G 0.25 w\n2 0 m 2 0 l ", 0), 0u) << round;
    EXPECT_NE(round.find(" 4 2 c 4 6 l "), std::string::npos) << round;
    EXPECT_NE(round.find(" 2 0 c h\nS Q\n"), std::string::npos) << round;

    const double nan = std::nan("");
    EXPECT_THROW(c.clip_rect({0, 0, nan, 1}), pdf::Error);
    EXPECT_THROW(c.stroke_rects(squares, -1, {}), pdf::Error);
    EXPECT_THROW(c.stroke_rects(squares, 0, {-0.1, 0.5}), pdf::Error);
    EXPECT_THROW(c.stroke_segments(lines, {0.25, 1.5}), pdf::Error);
    EXPECT_FALSE(c.has_drawing());
    EXPECT_EQ(pdf::rounded_corner({0, 0, 10, -6}, 4), 3);
}

// Coordinates go out as their thousandths, rounded half away from zero and
// written without trailing zeros or a sign on zero: every thousandth of a
// point from -1000 to 1000, and values up to a million points.
TEST(Canvas, NumbersAreTheirThousandthsWithoutTrailingZeros) {
    auto expected = [](long long thousandths) {
        const unsigned long long u = static_cast<unsigned long long>(std::llabs(thousandths));
        std::string s = (thousandths < 0 ? "-" : "") + std::to_string(u / 1000);
        std::string frac = std::to_string(1000 + u % 1000).substr(1);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        return frac.empty() ? s : s + "." + frac;
    };
    FakeImages images;
    pdf::PageCanvas c(images);
    std::vector<long long> values;
    for (long long t = -1000000; t <= 1000000; ++t) values.push_back(t);
    for (long long t : {123456789LL, 999999999LL, 1000000000LL, -987654321LL}) values.push_back(t);
    for (long long t : values) c.fill_rect({static_cast<double>(t) / 1000, 0.0004, -0.0004, 0.0015});
    const std::string content = c.take_page().content;
    std::size_t at = 0;
    for (long long t : values) {
        const std::string line = expected(t) + " 0 0 0.002 re\n";
        ASSERT_EQ(content.compare(at, line.size(), line), 0) << t << ": " << content.substr(at, 40);
        at += line.size() + 2;  // and "f\n"
    }
}
