// The page canvas on screen: the engine's drawing calls painted with
// QPainter, so a preview shows exactly what the engine draws. Text is set
// glyph by glyph at the positions the standard metrics give, in a face with
// the same metrics (Nimbus Sans and friends on Linux, Arial and friends on
// Windows); text in embedded fonts with the very glyphs and positions the
// shaper gave, from the same font file.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <map>
#include <tuple>
#include <memory>
#include <vector>

#include "pdf/canvas.h"

namespace labels::gui {

// The face that stands in for a standard font on this system.
QFont screen_font(pdf::StandardFont font);

class QtCanvas final : public pdf::Canvas {
public:
    // Paints on `painter`, whose device shows a page `page_height_pt` high
    // at `px_per_pt` device pixels per point, its top-left corner at the
    // device's origin.
    QtCanvas(QPainter& painter, double px_per_pt, double page_height_pt);

    void draw_winansi(double x_pt, double y_pt, std::string_view winansi) override;
    void fill_rects(std::span<const pdf::Rect> rects) override;
    void translate(double dx_pt, double dy_pt) override;

protected:
    void place_glyphs(const std::shared_ptr<const pdf::FontFile>& font, double size_pt, double x_pt,
                      double y_pt, std::span<const pdf::Glyph> glyphs, std::string_view text,
                      int units_per_em) override;
    void place_image(const std::shared_ptr<const pdf::Image>& image, const pdf::Rect& box,
                     pdf::Mask mask) override;
    void place_inline_grey(const std::uint8_t* pixels, int width_px, int height_px,
                           const pdf::Rect& box) override;
    void push_state() override;
    void pop_state() override;
    void turn(double cos_a, double sin_a) override;
    void place_clip(const pdf::Rect& rect) override;
    void place_stroked_rects(std::span<const pdf::Rect> rects, double radius_pt,
                             const pdf::StrokeStyle& style) override;
    void place_stroked_segments(std::span<const pdf::Segment> segments,
                                const pdf::StrokeStyle& style) override;

private:
    // The pen of a stroke: its width in points, but never thinner than one
    // device pixel (as PDF readers draw hairlines), its grey, flat ends.
    QPen stroke_pen(const pdf::StrokeStyle& style) const;

    // Paints `image` over the unit square of the box, row 0 at its top;
    // `keep`: the image stays (a picture of images_), and so may its
    // shrunk copies.
    void paint_image(const QImage& image, const pdf::Rect& box, bool keep = false);

    // The face of an embedded font as Qt draws it, loaded once from its bytes.
    const QRawFont& raw_font(const std::shared_ptr<const pdf::FontFile>& font);

    QPainter& painter_;
    // Embedded fonts once loaded, by font; the fonts kept alive with them.
    std::map<const pdf::FontFile*, QRawFont> raw_fonts_;
    std::vector<std::shared_ptr<const pdf::FontFile>> fonts_kept_;
    // Pictures once converted, by the picture and its mask treatment.
    std::map<std::pair<const pdf::Image*, pdf::Mask>, QImage> images_;
    std::vector<std::shared_ptr<const pdf::Image>> kept_;  // the pictures of images_, alive
    // Pictures of images_ shrunk to a device size, by image and size.
    std::map<std::tuple<qint64, int, int>, QImage> shrunk_;
};

// A page image `width_pt` x `height_pt` at `dpi`, white, as poppler sizes
// it: whole pixels, rounded up.
QImage blank_page(double width_pt, double height_pt, double dpi);

}  // namespace labels::gui
