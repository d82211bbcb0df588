// The drawing surface of one page: it turns drawing calls into the page's
// content stream and notes the fonts and image objects the page uses, until
// the finished page is taken away.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/fonts.h"
#include "pdf/image.h"

namespace pdf {

// An axis-parallel rectangle in the current frame, in points.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Where a canvas gets the image object of a picture it draws: the object
// number of the picture drawn with that mask treatment, written once.
class ImageStore {
public:
    virtual std::uint32_t image_object(const std::shared_ptr<const Image>& image, Mask mask) = 0;

protected:
    ~ImageStore() = default;
};

// A finished page, as the canvas hands it over.
struct Page {
    std::string content;          // the content stream, uncompressed
    std::uint32_t fonts_used = 0;  // bit per StandardFont drawn with
    std::vector<std::uint32_t> image_objects;  // object numbers drawn, first drawn first
};

// Coordinates are in points in the current frame, which starts as page space
// (origin at the lower-left corner, y upward). All drawing is in black.
class Canvas {
public:
    explicit Canvas(ImageStore& images) : images_(images) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Sets the current font and size, used by draw_text until set again.
    void set_font(StandardFont font, double size_pt);
    StandardFont font() const { return font_; }
    double font_size() const { return font_size_; }

    // Draws UTF-8 text in the current font with its baseline start at (x, y).
    // Characters outside WinAnsiEncoding are drawn as WINANSI_SUBSTITUTE.
    void draw_text(double x_pt, double y_pt, std::string_view utf8);
    // The same for text already in WinAnsiEncoding.
    void draw_winansi(double x_pt, double y_pt, std::string_view winansi);

    // Draws a picture as an image object scaled into the box whose lower-left
    // corner is (x, y). keep_aspect: the picture keeps its proportions and is
    // centred in the box. A picture drawn on many pages is stored once.
    void draw_image(const std::shared_ptr<const Image>& image, double x_pt, double y_pt,
                    double width_pt, double height_pt, bool keep_aspect, Mask mask);

    // Draws 8-bit grey pixels (rows top to bottom) as an inline image stretched
    // over the box whose lower-left corner is (x, y).
    void draw_inline_grey(const std::uint8_t* pixels, int width_px, int height_px, double x_pt,
                          double y_pt, double width_pt, double height_pt);

    // Fills rectangles in black.
    void fill_rect(const Rect& rect);
    void fill_rects(std::span<const Rect> rects);

    // Graphics state: the frame and the current font are saved and restored.
    void save_state();
    void restore_state();
    void translate(double dx_pt, double dy_pt);
    // Turns the frame counterclockwise by any angle in degrees.
    void rotate(double angle_deg);

    // Whether anything was drawn since the last take_page().
    bool has_drawing() const { return dirty_; }

    // Restores every state still saved, hands over the page drawn so far and
    // starts an empty one. The current font and size carry over.
    Page take_page();

private:
    void touch() { dirty_ = true; }

    ImageStore& images_;
    Page page_;
    StandardFont font_ = StandardFont::Helvetica;
    double font_size_ = 12;
    struct SavedState {
        StandardFont font;
        double font_size;
    };
    std::vector<SavedState> saved_;
    bool dirty_ = false;  // anything drawn since the last take_page
};

}  // namespace pdf
