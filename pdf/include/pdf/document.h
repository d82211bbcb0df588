// A PDF 1.7 document written page by page: pages go out to a temporary file
// as they are ended, and save() moves the finished file to its path in one
// step. Nothing is ever written at the output path before save().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pdf/canvas.h"
#include "pdf/error.h"
#include "pdf/fonts.h"
#include "pdf/image.h"

namespace pdf {

class Document {
public:
    // A document for `output` whose pages all measure width x height points.
    // Throws pdf::Error when a side is not a positive finite number.
    Document(std::filesystem::path output, double width_pt, double height_pt);
    // Dropping an unsaved document removes its temporary file; the output
    // path is left as it was.
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void set_title(std::string utf8) { title_ = std::move(utf8); }
    void set_author(std::string utf8) { author_ = std::move(utf8); }
    void set_producer(std::string utf8) { producer_ = std::move(utf8); }

    // The current page's canvas.
    Canvas& canvas() { return canvas_; }

    // Ends the current page, compressing and writing it on the caller's
    // thread; drawing goes on on a new page of the same size.
    void end_page();

    // Where the pictures drawn on this document's pages are stored: a canvas
    // made with it draws pages that add_page() takes.
    ImageStore& image_store();

    // Compresses what drawing `image` with `mask` will write, ahead of the
    // first page that draws it, so that page then writes it at once; it
    // numbers and writes nothing, and a picture no page draws leaves no
    // trace. May run on another thread while the document is otherwise left
    // alone.
    void prepare_image(const Image& image, Mask mask);

    // Adds a page drawn on another canvas (one made with image_store()) as
    // the next page, after the pages ended so far, and writes it. A page
    // that a PageCompressor has packed (on any thread) is written as it is;
    // any other is compressed here first, to the same bytes.
    void add_page(Page page);
    // The same, leaving `page` to the caller (its room to be drawn in again).
    void write_page(const Page& page);

    // Number of pages ended so far.
    std::uint64_t page_count() const { return page_ids_.size(); }

    // Writes the document and replaces any file at the output path in one
    // step. A page with drawing since the last end_page() is ended first; a
    // save right after end_page() adds no page. Each embedded font the pages
    // drew with (Canvas::draw_glyphs) is written here, once: a subset of
    // the glyphs of all pages, keeping their ids, as a Type0 font with
    // Identity-H encoding, /W widths and a ToUnicode map that gives each
    // glyph the characters it stood for where it was first drawn. Throws
    // pdf::Error when the file cannot be written or a font cannot be
    // subset; the output path is then left as it was.
    void save();

private:
    struct Impl;

    void write_fixed_objects();

    double width_pt_;
    double height_pt_;
    std::unique_ptr<Impl> impl_;  // after the sizes: no file is made for a bad size
    std::string title_;
    std::string author_;
    std::string producer_;
    PageCanvas canvas_;
    std::vector<std::uint32_t> page_ids_;  // page object numbers, in page order
    std::uint32_t fonts_used_ = 0;         // bit per StandardFont on any page
    bool saved_ = false;
};

}  // namespace pdf
