#include "pdf/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "pdf/error.h"
#include "pdf/page_compressor.h"
#include "syntax.h"

namespace pdf {

using detail::append_int;
using detail::append_literal;
using detail::append_number;
using detail::check_finite;

namespace {

constexpr double PI = 3.14159265358979323846;
// Room kept for the next page's content stream at most.
constexpr std::size_t KEEP_RESERVED = 4u << 20;

// Eight grey pixels as the bits of a byte, the first pixel highest, a bit
// set for 255; `other` gains nonzero bits unless every pixel is 0 or 255.
inline std::uint8_t pack8(const std::uint8_t* p, std::uint64_t& other) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);  // pixel i in byte i
        const std::uint64_t high = (v >> 7) & 0x0101010101010101ULL;
        other |= v ^ (high * 0xFF);  // each byte 0 or 255 as its top bit says
        // Bit 8i (pixel i) to bit 63 - i: the eight products land on distinct bits.
        return static_cast<std::uint8_t>((high * 0x8040201008040201ULL) >> 56);
    } else {
        unsigned byte = 0;
        for (int k = 0; k < 8; ++k) {
            other |= (p[k] + 1u) & 0xFEu;
            byte = (byte << 1) | (p[k] & 1u);
        }
        return static_cast<std::uint8_t>(byte);
    }
}

// Whether packed bits may stand in an inline image as they are: not when
// they hold "EI", which readers that find an inline image's end by looking
// for it (pdf.js, qpdf) could take for the end; the grey bytes 0 and 255
// never do.
bool bits_are_inline_safe(std::string_view packed) { return packed.find("EI") == std::string_view::npos; }

// Appends the pixels of an 8-bit grey image at one bit each (rows top to
// bottom, each padded to a whole byte, 1 white), when every pixel is black
// (0) or white (255): the same pixels in an eighth of the bytes, which also
// cost the page's compression an eighth. Returns false, leaving `out` with
// some bytes more to cut, for any other grey, and for bits that are not
// inline safe.
bool append_two_level(std::string& out, const std::uint8_t* pixels, int width_px, int height_px) {
    const std::size_t width = static_cast<std::size_t>(width_px);
    const std::size_t row_bytes = (width + 7) / 8;
    const std::size_t start = out.size();
    out.resize(start + row_bytes * static_cast<std::size_t>(height_px));
    auto* bits = reinterpret_cast<std::uint8_t*>(out.data() + start);
    std::uint64_t other = 0;  // nonzero once a pixel is neither 0 nor 255
    for (int y = 0; y < height_px; ++y, pixels += width, bits += row_bytes) {
        // A row like the one above (rasters enlarged by whole pixels
        // repeat their rows) is the packed row above again.
        if (y > 0 && std::memcmp(pixels, pixels - width, width) == 0) {
            std::memcpy(bits, bits - row_bytes, row_bytes);
            continue;
        }
        const std::size_t whole = width / 8;  // bytes of 8 pixels; then the row's rest, if any
        for (std::size_t b = 0; b < whole; ++b) bits[b] = pack8(pixels + 8 * b, other);
        if (whole < row_bytes) {
            unsigned byte = 0;
            for (std::size_t k = 8 * whole; k < width; ++k) {
                other |= (pixels[k] + 1u) & 0xFEu;
                byte = (byte << 1) | (pixels[k] & 1u);
            }
            bits[whole] = static_cast<std::uint8_t>(byte << (8 - width % 8));
        }
        if (other) return false;
    }
    return bits_are_inline_safe({out.data() + start, out.size() - start});
}

// "q w 0 0 h x y cm": saves the state and maps the unit square onto a box.
void append_box_matrix(std::string& out, double x, double y, double w, double h) {
    out.append("q ");
    append_number(out, w, 4);
    out.append(" 0 0 ");
    append_number(out, h, 4);
    out.push_back(' ');
    append_number(out, x, 4);
    out.push_back(' ');
    append_number(out, y, 4);
}

// "q w 0 0 h x y cm BI /W w /H h": an inline image's start, over a box,
// its colour space and bits still to come.
void append_inline_head(std::string& out, const Rect& box, int width_px, int height_px) {
    append_box_matrix(out, box.x, box.y, box.width, box.height);
    out.append(" cm BI /W ");
    append_int(out, width_px);
    out.append(" /H ");
    append_int(out, height_px);
}

}  // namespace

// ------------------------------------------------------- the common rules

double normalized_angle(double angle_deg) {
    double a = std::fmod(angle_deg, 360.0);
    if (a < 0) a += 360.0;
    if (a >= 360.0) a = 0;  // -1e-20 and the like round up to 360
    return a;
}

Turn turn_of(double angle_deg) {
    const double a = normalized_angle(angle_deg);
    if (a == 0) return {1, 0};
    if (a == 90) return {0, 1};
    if (a == 180) return {-1, 0};
    if (a == 270) return {0, -1};
    return {std::cos(a * PI / 180.0), std::sin(a * PI / 180.0)};
}

double rounded_corner(const Rect& rect, double radius_pt) {
    return std::max(0.0, std::min(radius_pt, std::min(std::fabs(rect.width), std::fabs(rect.height)) / 2));
}

void Canvas::set_font(StandardFont font, double size_pt) {
    check_finite(size_pt);
    font_ = font;
    font_size_ = size_pt;
}

void Canvas::draw_text(double x_pt, double y_pt, std::string_view utf8) {
    draw_winansi(x_pt, y_pt, winansi_from_utf8(utf8));
}

void Canvas::draw_image(const std::shared_ptr<const Image>& image, double x_pt, double y_pt, double width_pt,
                        double height_pt, bool keep_aspect, Mask mask) {
    if (!image) throw Error("no picture to draw");
    check_finite(x_pt);
    check_finite(y_pt);
    check_finite(width_pt);
    check_finite(height_pt);
    if (keep_aspect && image->width > 0 && image->height > 0) {
        double scale = std::min(width_pt / image->width, height_pt / image->height);
        double w = image->width * scale;
        double h = image->height * scale;
        x_pt += (width_pt - w) / 2;
        y_pt += (height_pt - h) / 2;
        width_pt = w;
        height_pt = h;
    }
    place_image(image, {x_pt, y_pt, width_pt, height_pt}, mask);
}

void Canvas::draw_inline_grey(const std::uint8_t* pixels, int width_px, int height_px, double x_pt,
                              double y_pt, double width_pt, double height_pt) {
    if (width_px <= 0 || height_px <= 0) throw Error("an inline image needs at least one pixel");
    place_inline_grey(pixels, width_px, height_px, {x_pt, y_pt, width_pt, height_pt});
}

void bits_to_grey(const std::uint8_t* rows, int width_px, int height_px, std::uint8_t* grey) {
    const std::size_t width = static_cast<std::size_t>(width_px);
    const std::size_t row_bytes = (width + 7) / 8;
    for (int y = 0; y < height_px; ++y, rows += row_bytes, grey += width) {
        for (std::size_t x = 0; x < width; ++x) grey[x] = (rows[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    }
}

void Canvas::draw_inline_bits(const std::uint8_t* rows, int width_px, int height_px, double x_pt, double y_pt,
                              double width_pt, double height_pt) {
    if (width_px <= 0 || height_px <= 0) throw Error("an inline image needs at least one pixel");
    place_inline_bits(rows, width_px, height_px, {x_pt, y_pt, width_pt, height_pt});
}

void Canvas::place_inline_bits(const std::uint8_t* rows, int width_px, int height_px, const Rect& box) {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width_px) * static_cast<std::size_t>(height_px));
    bits_to_grey(rows, width_px, height_px, grey.data());
    place_inline_grey(grey.data(), width_px, height_px, box);
}

void Canvas::save_state() {
    saved_.push_back({font_, font_size_});
    push_state();
}

void Canvas::restore_state() {
    if (saved_.empty()) throw Error("restore_state without a matching save_state");
    font_ = saved_.back().font;
    font_size_ = saved_.back().font_size;
    saved_.pop_back();
    pop_state();
}

void Canvas::rotate(double angle_deg) {
    check_finite(angle_deg);
    const Turn t = turn_of(angle_deg);
    turn(t.cos, t.sin);
}

namespace {

void check_stroke(const StrokeStyle& style) {
    check_finite(style.width_pt);
    check_finite(style.grey);
    if (style.width_pt < 0) throw Error("a stroke's width must not be negative");
    if (style.grey < 0 || style.grey > 1) throw Error("a stroke's grey must lie from 0 to 1");
}

void check_rect(const Rect& r) {
    check_finite(r.x);
    check_finite(r.y);
    check_finite(r.width);
    check_finite(r.height);
}

}  // namespace

void Canvas::clip_rect(const Rect& rect) {
    check_rect(rect);
    place_clip(rect);
}

void Canvas::stroke_rects(std::span<const Rect> rects, double radius_pt, const StrokeStyle& style) {
    check_stroke(style);
    check_finite(radius_pt);
    if (radius_pt < 0) throw Error("a corner radius must not be negative");
    for (const Rect& r : rects) check_rect(r);
    if (!rects.empty()) place_stroked_rects(rects, radius_pt, style);
}

void Canvas::stroke_segments(std::span<const Segment> segments, const StrokeStyle& style) {
    check_stroke(style);
    for (const Segment& s : segments) {
        check_finite(s.x0);
        check_finite(s.y0);
        check_finite(s.x1);
        check_finite(s.y1);
    }
    if (!segments.empty()) place_stroked_segments(segments, style);
}

void Canvas::place_clip(const Rect&) { throw Error("this drawing surface cannot clip"); }

void Canvas::place_stroked_rects(std::span<const Rect>, double, const StrokeStyle&) {
    throw Error("this drawing surface cannot stroke");
}

void Canvas::place_stroked_segments(std::span<const Segment>, const StrokeStyle&) {
    throw Error("this drawing surface cannot stroke");
}

// ------------------------------------------------------------- PageCanvas

void PageCanvas::draw_winansi(double x_pt, double y_pt, std::string_view winansi) {
    touch();
    page_.fonts_used |= 1u << static_cast<int>(font());
    std::string& out = page_.content;
    out.append("BT /F");
    append_int(out, static_cast<int>(font()) + 1);
    out.push_back(' ');
    append_number(out, font_size());
    out.append(" Tf ");
    append_number(out, x_pt);
    out.push_back(' ');
    append_number(out, y_pt);
    out.append(" Td ");
    append_literal(out, winansi);
    out.append(" Tj ET\n");
}

void PageCanvas::place_image(const std::shared_ptr<const Image>& image, const Rect& box, Mask mask) {
    std::uint32_t id = images_.image_object(image, mask);
    touch();
    std::vector<std::uint32_t>& used = page_.image_objects;
    if (std::find(used.begin(), used.end(), id) == used.end()) used.push_back(id);
    std::string& out = page_.content;
    append_box_matrix(out, box.x, box.y, box.width, box.height);
    out.append(" cm /Im");
    append_int(out, id);
    out.append(" Do Q\n");
}

void PageCanvas::place_inline_grey(const std::uint8_t* pixels, int width_px, int height_px, const Rect& box) {
    touch();
    std::string& out = page_.content;
    const std::size_t pixel_bytes = static_cast<std::size_t>(width_px) * static_cast<std::size_t>(height_px);
    // Room for the whole image at once: a large one is then not copied
    // into a buffer twice its size on the way.
    out.reserve(out.size() + pixel_bytes / 8 + static_cast<std::size_t>(height_px) + 96);
    append_inline_head(out, box, width_px, height_px);
    const std::size_t head = out.size();
    out.append(" /CS /G /BPC 1 ID ");
    if (!append_two_level(out, pixels, width_px, height_px)) {
        out.resize(head);
        out.reserve(out.size() + pixel_bytes + 32);
        out.append(" /CS /G /BPC 8 ID ");
        out.append(reinterpret_cast<const char*>(pixels), pixel_bytes);
    }
    out.append("\nEI Q\n");
}

void PageCanvas::place_inline_bits(const std::uint8_t* rows, int width_px, int height_px, const Rect& box) {
    touch();
    std::string& out = page_.content;
    const std::size_t width = static_cast<std::size_t>(width_px);
    const std::size_t row_bytes = (width + 7) / 8;
    const std::size_t bytes = row_bytes * static_cast<std::size_t>(height_px);
    out.reserve(out.size() + bytes + 96);
    append_inline_head(out, box, width_px, height_px);
    // As place_inline_grey writes the same pixels in grey.
    const std::string_view packed(reinterpret_cast<const char*>(rows), bytes);
    if (bits_are_inline_safe(packed)) {
        out.append(" /CS /G /BPC 1 ID ");
        out.append(packed);
    } else {
        out.append(" /CS /G /BPC 8 ID ");
        const std::size_t start = out.size();
        out.resize(start + width * static_cast<std::size_t>(height_px));
        bits_to_grey(rows, width_px, height_px, reinterpret_cast<std::uint8_t*>(out.data() + start));
    }
    out.append("\nEI Q\n");
}

namespace {

// "x y " of a point, or "width height " of a size, as the path operators take them.
void append_point(std::string& out, double x, double y) {
    append_number(out, x);
    out.push_back(' ');
    append_number(out, y);
    out.push_back(' ');
}

}  // namespace

void PageCanvas::fill_rects(std::span<const Rect> rects) {
    if (rects.empty()) return;
    touch();
    std::string& out = page_.content;
    for (const Rect& r : rects) {
        append_point(out, r.x, r.y);
        append_point(out, r.width, r.height);
        out.append("re\n");
    }
    out.append("f\n");
}

void PageCanvas::push_state() {
    touch();
    page_.content.append("q\n");
}

void PageCanvas::pop_state() { page_.content.append("Q\n"); }

void PageCanvas::translate(double dx_pt, double dy_pt) {
    touch();
    std::string& out = page_.content;
    out.append("1 0 0 1 ");
    append_number(out, dx_pt, 4);
    out.push_back(' ');
    append_number(out, dy_pt, 4);
    out.append(" cm\n");
}

void PageCanvas::turn(double c, double s) {
    touch();
    std::string& out = page_.content;
    append_number(out, c, 6);
    out.push_back(' ');
    append_number(out, s, 6);
    out.push_back(' ');
    append_number(out, -s, 6);
    out.push_back(' ');
    append_number(out, c, 6);
    out.append(" 0 0 cm\n");
}

void PageCanvas::place_clip(const Rect& r) {
    touch();
    std::string& out = page_.content;
    append_point(out, r.x, r.y);
    append_point(out, r.width, r.height);
    out.append("re W n\n");
}

void PageCanvas::begin_stroke(const StrokeStyle& style) {
    touch();
    std::string& out = page_.content;
    out.append("q ");
    append_number(out, style.grey);
    out.append(" G ");
    append_number(out, style.width_pt);
    out.append(" w\n");
}

namespace {

// A Bezier quarter circle's control points lie this far along its tangents.
constexpr double KAPPA = 0.5522847498307936;

}  // namespace

void PageCanvas::place_stroked_rects(std::span<const Rect> rects, double radius_pt,
                                     const StrokeStyle& style) {
    begin_stroke(style);
    std::string& out = page_.content;
    for (const Rect& r : rects) {
        const double rad = rounded_corner(r, radius_pt);
        if (rad == 0) {
            append_point(out, r.x, r.y);
            append_point(out, r.width, r.height);
            out.append("re\n");
            continue;
        }
        // Counterclockwise from the lower edge, each corner a quarter circle.
        const double x0 = std::min(r.x, r.x + r.width), x1 = std::max(r.x, r.x + r.width);
        const double y0 = std::min(r.y, r.y + r.height), y1 = std::max(r.y, r.y + r.height);
        const double k = rad * (1 - KAPPA);
        append_point(out, x0 + rad, y0);
        out.append("m ");
        append_point(out, x1 - rad, y0);
        out.append("l ");
        append_point(out, x1 - k, y0);
        append_point(out, x1, y0 + k);
        append_point(out, x1, y0 + rad);
        out.append("c ");
        append_point(out, x1, y1 - rad);
        out.append("l ");
        append_point(out, x1, y1 - k);
        append_point(out, x1 - k, y1);
        append_point(out, x1 - rad, y1);
        out.append("c ");
        append_point(out, x0 + rad, y1);
        out.append("l ");
        append_point(out, x0 + k, y1);
        append_point(out, x0, y1 - k);
        append_point(out, x0, y1 - rad);
        out.append("c ");
        append_point(out, x0, y0 + rad);
        out.append("l ");
        append_point(out, x0, y0 + k);
        append_point(out, x0 + k, y0);
        append_point(out, x0 + rad, y0);
        out.append("c h\n");
    }
    out.append("S Q\n");
}

void PageCanvas::place_stroked_segments(std::span<const Segment> segments, const StrokeStyle& style) {
    begin_stroke(style);
    std::string& out = page_.content;
    for (const Segment& s : segments) {
        append_point(out, s.x0, s.y0);
        out.append("m ");
        append_point(out, s.x1, s.y1);
        out.append("l\n");
    }
    out.append("S Q\n");
}

Page PageCanvas::take_page() {
    while (saved_states() > 0) restore_state();
    // The next page is likely about as long as this one; a page of a large
    // picture is not made room for ahead.
    std::string next;
    next.reserve(std::min(page_.content.size(), KEEP_RESERVED));
    return next_page(std::move(next));
}

Page PageCanvas::take_page(PageCompressor& compressor) { return take_page(compressor, Page{}); }

Page PageCanvas::take_page(PageCompressor& compressor, Page&& spent) {
    while (saved_states() > 0) restore_state();
    compressor.pack(page_.content, page_.packed);
    std::string kept = std::move(page_.content);
    // A page of a large picture does not keep its room.
    if (kept.capacity() > KEEP_RESERVED) std::string().swap(kept);
    return next_page(std::move(kept), &spent);
}

Page PageCanvas::next_page(std::string content, Page* spent) {
    Page page = std::move(page_);
    page_ = Page{};
    content.clear();
    page_.content = std::move(content);
    if (spent) {
        // Only the room of the spent page's vectors, none of its values.
        if (spent->packed.capacity() <= KEEP_RESERVED) page_.packed = std::move(spent->packed);
        page_.packed.clear();
        page_.image_objects = std::move(spent->image_objects);
        page_.image_objects.clear();
        page_.fonts = std::move(spent->fonts);
        page_.fonts.clear();
    }
    page_.image_objects.reserve(page.image_objects.size());
    dirty_ = false;
    // The next page notes its glyphs anew; the stamps are cleared only
    // before their serial would wrap.
    noted_of_page_font_.clear();
    if (++page_serial_ >= 0x7FFFFFFFu) {
        for (Noted& n : noted_) std::fill(n.stamp.begin(), n.stamp.end(), 0u);
        page_serial_ = 1;
    }
    return page;
}

}  // namespace pdf
