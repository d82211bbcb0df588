// A PDF 1.7 document written page by page: pages go out to a temporary file
// as they are ended, and save() moves the finished file to its path in one
// step. Nothing is ever written at the output path before save().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pdf/error.h"
#include "pdf/fonts.h"
#include "pdf/image.h"

namespace pdf {

class Document;

// An axis-parallel rectangle in the current frame, in points.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The drawing surface of the document's current page. Coordinates are in
// points in the current frame, which starts as page space (origin at the
// lower-left corner, y upward). All drawing is in black on the page.
class Canvas {
public:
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

private:
    friend class Document;
    explicit Canvas(Document& doc) : doc_(doc) {}

    void use_font(StandardFont font);
    void touch();

    Document& doc_;
    std::string content_;  // the current page's content stream
    StandardFont font_ = StandardFont::Helvetica;
    double font_size_ = 12;
    struct SavedState {
        StandardFont font;
        double font_size;
    };
    std::vector<SavedState> saved_;
    std::uint32_t fonts_used_ = 0;  // bit per StandardFont on this page
    std::vector<std::uint32_t> xobjects_used_;  // image object numbers on this page
    bool dirty_ = false;  // anything drawn since the last end_page
};

class Document {
public:
    // A document for `output` whose pages all measure width x height points.
    // Throws pdf::Error when a side is not a positive finite number.
    Document(std::filesystem::path output, double width_pt, double height_pt);
    // Dropping an unsaved document removes its temporary files; the output
    // path is left as it was.
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void set_title(std::string utf8) { title_ = std::move(utf8); }
    void set_author(std::string utf8) { author_ = std::move(utf8); }
    void set_producer(std::string utf8) { producer_ = std::move(utf8); }

    // Compresses ended pages on this many threads (1: on the caller's
    // alone). The file written is the same byte for byte either way.
    void set_threads(unsigned threads);

    // The current page's canvas.
    Canvas& canvas() { return canvas_; }

    // Ends the current page; drawing goes on on a new page of the same size.
    void end_page();

    // Number of pages ended so far.
    std::uint64_t page_count() const { return page_count_; }

    // Writes the document and replaces any file at the output path in one
    // step. A page with drawing since the last end_page() is ended first; a
    // save right after end_page() adds no page. Throws pdf::Error when the
    // file cannot be written; the output path is then left as it was.
    void save();

private:
    friend class Canvas;
    struct ImageObjects {
        std::shared_ptr<const Image> image;
        std::uint32_t masked = 0;    // object number drawn with Mask::Auto, 0: not yet
        std::uint32_t unmasked = 0;  // object number drawn with Mask::None, 0: not yet
    };
    struct Impl;

    std::uint32_t image_object(const std::shared_ptr<const Image>& image, Mask mask);

    std::unique_ptr<Impl> impl_;
    std::filesystem::path output_;
    double width_pt_;
    double height_pt_;
    std::string title_;
    std::string author_;
    std::string producer_;
    Canvas canvas_;
    std::uint64_t page_count_ = 0;
    bool saved_ = false;
};

}  // namespace pdf
