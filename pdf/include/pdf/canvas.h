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

#include "pdf/font_file.h"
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

// A straight line from (x0, y0) to (x1, y1) in the current frame, in points.
struct Segment {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

// The radius a rectangle's corners are rounded with for a wanted radius:
// at most half the rectangle's smaller side.
double rounded_corner(const Rect& rect, double radius_pt);

// How a stroke is drawn. Strokes are the guides around labels (outlines
// for a test print, marks for cutting), the one drawing that is not black.
struct StrokeStyle {
    double width_pt = 0.25;  // pt, the line's width
    double grey = 0.5;       // 0 black to 1 white
};

// An angle in degrees reduced into [0, 360): a negative angle counts back
// from 360, and one that the reduction rounds up to 360 (-1e-20, say) is 0.
// The angle must be finite.
double normalized_angle(double angle_deg);

// A turn of the frame counterclockwise, by its cosine and sine.
struct Turn {
    double cos = 1;
    double sin = 0;
};

// The turn by an angle in degrees, any finite angle (normalized_angle
// first): exactly (1, 0), (0, 1), (-1, 0) and (0, -1) at 0, 90, 180 and 270
// degrees, so turned frames carry no rounding noise; the cosine and sine of
// the angle otherwise.
Turn turn_of(double angle_deg);

// One glyph of a shaped line, as a shaper places it, in font units of its
// font (FontFile::units_per_em() to the em).
struct Glyph {
    std::uint32_t id = 0;       // glyph id in the font (0: the missing-glyph box)
    std::uint32_t cluster = 0;  // byte offset, in the line's UTF-8 text, of the first character it stands for
    std::int32_t x_advance = 0;  // from this glyph's pen position to the next glyph's
    std::int32_t x_offset = 0;   // the glyph is drawn this far right of its pen position
    std::int32_t y_offset = 0;   // and this far up
    // Drawn in a right-to-left run. Readers take the characters of a glyph
    // as standing where the glyph does and turn right-to-left text around
    // as a whole, so such a glyph gives several characters last first.
    bool right_to_left = false;
};

// Where a canvas gets the image object of a picture it draws: the object
// number of the picture drawn with that mask treatment, written once.
class ImageStore {
public:
    virtual std::uint32_t image_object(const std::shared_ptr<const Image>& image, Mask mask) = 0;

protected:
    ~ImageStore() = default;
};

// The glyphs of one embedded font that a page draws, for the document's
// subset and ToUnicode map of the font.
struct PageFont {
    // One glyph drawn and the characters it stands for: text_size bytes of
    // `text` from text_at; none for the second and later glyphs of a
    // cluster. A glyph comes once, or twice when it was drawn first for no
    // characters and later for some.
    struct Use {
        std::uint32_t glyph = 0;
        std::uint32_t text_at = 0;
        std::uint32_t text_size = 0;
    };
    std::shared_ptr<const FontFile> font;  // drawn as /E1 for a page's first font, /E2 for its second, ...
    std::vector<Use> uses;                 // first drawn first
    std::string text;                      // UTF-8
};

// A finished page, as the canvas hands it over.
struct Page {
    std::string content;                       // the content stream, uncompressed
    std::uint32_t fonts_used = 0;              // bit per StandardFont drawn with
    std::vector<std::uint32_t> image_objects;  // object numbers drawn, first drawn first
    std::vector<PageFont> fonts;               // embedded fonts drawn, first drawn first
    // The content stream Flate-compressed, once a PageCompressor has packed
    // the page (content is then empty); empty until then.
    std::vector<std::uint8_t> packed;
};

class PageCompressor;

// Rows of one-bit pixels, as Canvas::draw_inline_bits takes them, as the
// grey pixels 255 (a set bit) and 0, width_px x height_px into `grey`.
void bits_to_grey(const std::uint8_t* rows, int width_px, int height_px, std::uint8_t* grey);

// The drawing calls of one page, whatever draws them: the PDF writer's
// PageCanvas turns them into a content stream, and other surfaces (a
// preview on screen) can answer the same calls. Coordinates are in points
// in the current frame, which starts as page space (origin at the
// lower-left corner, y upward). All drawing is in black, except strokes,
// which are in the grey of their style.
//
// The rules that do not depend on the surface live here: the current font
// and its saving with the graphics state, the checks of the arguments, the
// box of a picture that keeps its proportions and the exact matrices of
// right-angle turns.
class Canvas {
public:
    Canvas() = default;
    virtual ~Canvas() = default;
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
    virtual void draw_winansi(double x_pt, double y_pt, std::string_view winansi) = 0;

    // Draws a shaped line of `font` at `size_pt` with its first glyph's pen
    // position at (x, y) on the baseline: `glyphs` in visual order, left to
    // right, each next pen position its x_advance further. The clusters
    // index `text`, the line's UTF-8 text in logical order. A cluster holds
    // the characters from its value up to the next greater cluster of the
    // line (or the text's end); the glyph of a cluster of one glyph stands
    // for all of them, and in a cluster of several glyphs each glyph that
    // is a character's own glyph (the font's character map) stands for that
    // character, the cluster's first glyph drawn for the others, and the
    // remaining glyphs for none (see Glyph::right_to_left for the order).
    // The advances and offsets are in 1/units_per_em of the size: the
    // font's own units (FontFile::units_per_em()) when it is 0, or other
    // units a line was placed in (1000 for the standard metrics, whose
    // widths a stand-in font then follows exactly, whatever its own units).
    // This neither uses nor changes the current font. Throws pdf::Error for no font, a
    // position or size that is not finite, a glyph id the font lacks, a
    // cluster beyond the text or units_per_em below 0.
    void draw_glyphs(const std::shared_ptr<const FontFile>& font, double size_pt, double x_pt, double y_pt,
                     std::span<const Glyph> glyphs, std::string_view text, int units_per_em = 0);

    // Draws a picture scaled into the box whose lower-left corner is (x, y).
    // keep_aspect: the picture keeps its proportions and is centred in the
    // box. Throws pdf::Error for no picture or a box that is not finite.
    void draw_image(const std::shared_ptr<const Image>& image, double x_pt, double y_pt, double width_pt,
                    double height_pt, bool keep_aspect, Mask mask);

    // Draws 8-bit grey pixels (rows top to bottom) as an inline image stretched
    // over the box whose lower-left corner is (x, y). Throws pdf::Error
    // without a pixel.
    void draw_inline_grey(const std::uint8_t* pixels, int width_px, int height_px, double x_pt, double y_pt,
                          double width_pt, double height_pt);
    // The same for pixels of one bit: rows top to bottom, each of
    // (width_px + 7) / 8 bytes, the first pixel in the highest bit, a set bit
    // white and a clear one black, the bits past the width clear. Drawn as
    // the grey pixels 255 and 0 would be.
    void draw_inline_bits(const std::uint8_t* rows, int width_px, int height_px, double x_pt, double y_pt,
                          double width_pt, double height_pt);

    // Fills rectangles in black.
    void fill_rect(const Rect& rect) { fill_rects({&rect, 1}); }
    virtual void fill_rects(std::span<const Rect> rects) = 0;

    // Graphics state: the frame and the current font are saved and restored.
    void save_state();
    void restore_state();  // throws pdf::Error without a matching save_state
    virtual void translate(double dx_pt, double dy_pt) = 0;
    // Turns the frame counterclockwise by any angle in degrees, as turn_of
    // gives it. Throws pdf::Error for an angle that is not finite.
    void rotate(double angle_deg);

    // Narrows the clip to a rectangle of the current frame: nothing drawn
    // afterwards shows outside it, until the graphics state saved before is
    // restored. Throws pdf::Error for a rectangle that is not finite.
    void clip_rect(const Rect& rect);

    // Strokes the outlines of rectangles, their corners rounded with radius_pt
    // (0: square corners; more than half the smaller side counts as half),
    // in the style's width and grey. Throws pdf::Error for a value that is
    // not finite, a negative radius or a width or grey outside their range.
    void stroke_rects(std::span<const Rect> rects, double radius_pt, const StrokeStyle& style);
    // Strokes straight lines in the style's width and grey; throws as stroke_rects.
    void stroke_segments(std::span<const Segment> segments, const StrokeStyle& style);

protected:
    // What a surface does for the calls above, their arguments checked.
    // Drawing glyphs (units_per_em resolved, above 0): a surface without
    // embedded fonts throws pdf::Error.
    virtual void place_glyphs(const std::shared_ptr<const FontFile>& font, double size_pt, double x_pt,
                              double y_pt, std::span<const Glyph> glyphs, std::string_view text,
                              int units_per_em);
    virtual void place_image(const std::shared_ptr<const Image>& image, const Rect& box, Mask mask) = 0;
    virtual void place_inline_grey(const std::uint8_t* pixels, int width_px, int height_px,
                                   const Rect& box) = 0;
    // By default the bits as grey pixels, through place_inline_grey.
    virtual void place_inline_bits(const std::uint8_t* rows, int width_px, int height_px, const Rect& box);
    virtual void push_state() = 0;
    virtual void pop_state() = 0;
    // Turns the frame by the angle whose cosine and sine these are.
    virtual void turn(double cos_a, double sin_a) = 0;
    // Clipping and strokes. A surface that has no way to show them keeps
    // these, which throw pdf::Error, so that it fails instead of drawing a
    // page that looks different. A rectangle's corners are rounded with
    // rounded_corner(rect, radius_pt).
    virtual void place_clip(const Rect& rect);
    virtual void place_stroked_rects(std::span<const Rect> rects, double radius_pt, const StrokeStyle& style);
    virtual void place_stroked_segments(std::span<const Segment> segments, const StrokeStyle& style);

    // Graphics states saved and not yet restored.
    std::size_t saved_states() const { return saved_.size(); }

private:
    StandardFont font_ = StandardFont::Helvetica;
    double font_size_ = 12;
    struct SavedState {
        StandardFont font;
        double font_size;
    };
    std::vector<SavedState> saved_;
};

// The PDF writer's canvas: the page's content stream, and the fonts and
// image objects it uses, until the finished page is taken away.
class PageCanvas final : public Canvas {
public:
    explicit PageCanvas(ImageStore& images) : images_(images) {}

    void draw_winansi(double x_pt, double y_pt, std::string_view winansi) override;
    void fill_rects(std::span<const Rect> rects) override;
    void translate(double dx_pt, double dy_pt) override;

    // Whether anything was drawn since the last take_page().
    bool has_drawing() const { return dirty_; }

    // Restores every state still saved, hands over the page drawn so far and
    // starts an empty one. The current font and size carry over.
    Page take_page();
    // The same with the page packed by `compressor` (as PageCompressor::pack
    // packs it): the canvas keeps its content stream's room for the next
    // page, so page after page allocates only the packed bytes.
    Page take_page(PageCompressor& compressor);
    // The same, the next page drawn in the room of `spent` (a page taken
    // before and written since: its packed bytes, picture numbers and
    // fonts' vectors), so that a thread drawing page after page with the
    // pages it is handed back allocates nothing for them.
    Page take_page(PageCompressor& compressor, Page&& spent);

protected:
    void place_glyphs(const std::shared_ptr<const FontFile>& font, double size_pt, double x_pt, double y_pt,
                      std::span<const Glyph> glyphs, std::string_view text, int units_per_em) override;
    void place_image(const std::shared_ptr<const Image>& image, const Rect& box, Mask mask) override;
    void place_inline_grey(const std::uint8_t* pixels, int width_px, int height_px, const Rect& box) override;
    void place_inline_bits(const std::uint8_t* rows, int width_px, int height_px, const Rect& box) override;
    void push_state() override;
    void pop_state() override;
    void turn(double cos_a, double sin_a) override;
    void place_clip(const Rect& rect) override;
    void place_stroked_rects(std::span<const Rect> rects, double radius_pt,
                             const StrokeStyle& style) override;
    void place_stroked_segments(std::span<const Segment> segments, const StrokeStyle& style) override;

private:
    // "q G w": a saved state in the stroke's grey and width.
    void begin_stroke(const StrokeStyle& style);
    void touch() { dirty_ = true; }
    // Ends the page being drawn and starts the next, whose content stream
    // is `content` (emptied) when the page kept it.
    Page next_page(std::string content, Page* spent = nullptr);
    // The page's record of `font`, made on its first glyph; its resource
    // is /E followed by the returned position plus one.
    std::size_t page_font(const std::shared_ptr<const FontFile>& font);
    // Notes the characters each glyph of a line stands for.
    void note_clusters(std::size_t at, const FontFile& font, std::span<const Glyph> glyphs,
                       std::string_view text);
    // Notes glyph `glyph` of the page's font `at`, standing for `chars`.
    void note_glyph(std::size_t at, std::uint32_t glyph, std::string_view chars);

    ImageStore& images_;
    Page page_;
    bool dirty_ = false;  // anything drawn since the last take_page
    // Per embedded font ever drawn here, by glyph id: 2 x the serial of the
    // page that last noted the glyph, plus 1 when it was noted with text.
    // A page then notes each glyph once without clearing anything.
    struct Noted {
        std::shared_ptr<const FontFile> font;
        std::vector<std::uint32_t> stamp;
    };
    std::vector<Noted> noted_;
    std::vector<std::size_t> noted_of_page_font_;  // by page font: its entry of noted_
    std::uint32_t page_serial_ = 1;                // of the page being drawn
};

}  // namespace pdf
