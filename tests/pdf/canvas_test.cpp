#include <gtest/gtest.h>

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
