#include "pdf/document.h"

#include <cmath>
#include <optional>

#include "deflate.h"
#include "font_table.h"
#include "image_table.h"
#include "object_writer.h"
#include "platform/platform.h"
#include "syntax.h"

namespace pdf {

using detail::append_int;
using detail::append_literal;
using detail::append_number;
using detail::append_text_string;

namespace {

// Fixed object numbers, written at save(); all others are numbered in the
// order they are written.
constexpr std::uint32_t CATALOG_OBJ = 1;
constexpr std::uint32_t PAGES_OBJ = 2;
constexpr std::uint32_t INFO_OBJ = 3;
constexpr std::uint32_t FIRST_FONT_OBJ = 4;
constexpr std::uint32_t FIRST_DYNAMIC_OBJ = FIRST_FONT_OBJ + STANDARD_FONT_COUNT;

// The width, once both sides are known to be positive finite numbers.
double checked_width(double width_pt, double height_pt) {
    if (!(std::isfinite(width_pt) && width_pt > 0 && std::isfinite(height_pt) && height_pt > 0)) {
        throw Error("page size must be positive, got " + std::to_string(width_pt) + " x " +
                    std::to_string(height_pt) + " pt");
    }
    return width_pt;
}

// The page dictionary of a finished page, up to and with its "endobj";
// `embedded_fonts` holds the resources of its embedded fonts.
void append_page_dict(std::string& out, const Page& page, std::uint32_t contents_id,
                      std::string_view embedded_fonts) {
    out.append("<< /Type /Page /Parent 2 0 R /Resources <<");
    if (page.fonts_used || !embedded_fonts.empty()) {
        out.append(" /Font <<");
        for (int i = 0; i < STANDARD_FONT_COUNT; ++i) {
            if (page.fonts_used & (1u << i)) {
                out.append(" /F");
                append_int(out, i + 1);
                out.push_back(' ');
                append_int(out, FIRST_FONT_OBJ + i);
                out.append(" 0 R");
            }
        }
        out.append(embedded_fonts);
        out.append(" >>");
    }
    if (!page.image_objects.empty()) {
        out.append(" /XObject <<");
        for (std::uint32_t x : page.image_objects) {
            out.append(" /Im");
            append_int(out, x);
            out.push_back(' ');
            append_int(out, x);
            out.append(" 0 R");
        }
        out.append(" >>");
    }
    out.append(" >> /Contents ");
    append_int(out, contents_id);
    out.append(" 0 R >>\nendobj\n");
}

}  // namespace

struct Document::Impl {
    explicit Impl(std::filesystem::path output)
        : writer(std::move(output), FIRST_DYNAMIC_OBJ), images(writer), fonts(writer) {}

    detail::ObjectWriter writer;
    detail::ImageTable images;
    std::optional<detail::Deflater> deflater;  // for pages that come unpacked; made with the first
    std::vector<std::uint8_t> packed;          // their compressed content, reused
    std::string page_dict;                     // reused
    detail::FontTable fonts;
};

Document::Document(std::filesystem::path output, double width_pt, double height_pt)
    : width_pt_(checked_width(width_pt, height_pt)),
      height_pt_(height_pt),
      impl_(std::make_unique<Impl>(std::move(output))),
      canvas_(impl_->images) {}

Document::~Document() = default;

void Document::end_page() {
    if (saved_) throw Error("the document has already been saved");
    add_page(canvas_.take_page());
}

ImageStore& Document::image_store() { return impl_->images; }

void Document::prepare_image(const Image& image, Mask mask) { impl_->images.prepare(image, mask); }

void Document::add_page(Page page) { write_page(page); }

void Document::write_page(const Page& page) {
    if (saved_) throw Error("the document has already been saved");
    Impl& d = *impl_;
    const std::uint32_t contents_id = d.writer.new_object();
    const std::uint32_t page_id = d.writer.new_object();
    std::span<const std::uint8_t> packed = page.packed;
    if (packed.empty()) {
        if (!d.deflater) d.deflater.emplace(detail::PAGE_LEVEL);
        d.deflater->compress(page.content.data(), page.content.size(), d.packed);
        packed = d.packed;
    }
    d.writer.write_stream(contents_id, "", packed, true);
    std::string embedded_fonts;
    if (!page.fonts.empty()) d.fonts.add_page(page, embedded_fonts);
    d.page_dict.clear();
    append_page_dict(d.page_dict, page, contents_id, embedded_fonts);
    d.writer.begin_object(page_id);
    d.writer.write(d.page_dict);
    fonts_used_ |= page.fonts_used;
    page_ids_.push_back(page_id);
}

void Document::write_fixed_objects() {
    detail::ObjectWriter& w = impl_->writer;
    std::string s;
    // Only the fonts some page uses; the other numbers stay free.
    for (int i = 0; i < STANDARD_FONT_COUNT; ++i) {
        if (!(fonts_used_ & (1u << i))) continue;
        w.begin_object(FIRST_FONT_OBJ + i);
        s = "<< /Type /Font /Subtype /Type1 /BaseFont /";
        s.append(font_name(static_cast<StandardFont>(i)));
        s.append(" /Encoding /WinAnsiEncoding >>\nendobj\n");
        w.write(s);
    }

    w.begin_object(INFO_OBJ);
    s = "<< /Title ";
    append_text_string(s, title_);
    s.append(" /Author ");
    append_text_string(s, author_);
    if (!producer_.empty()) {
        s.append(" /Producer ");
        append_text_string(s, producer_);
    }
    // The dates are left out of the file's identifier: the same document
    // written at another time keeps its /ID.
    std::string date;
    append_literal(date, detail::date_string(platform::local_now()));
    s.append(" /CreationDate ");
    w.write(s);
    w.write_unhashed(date);
    w.write(" /ModDate ");
    w.write_unhashed(date);
    w.write(" >>\nendobj\n");

    w.begin_object(PAGES_OBJ);
    s = "<< /Type /Pages /MediaBox [0 0 ";
    append_number(s, width_pt_, 4);
    s.push_back(' ');
    append_number(s, height_pt_, 4);
    s.append("] /Count ");
    append_int(s, static_cast<long long>(page_ids_.size()));
    s.append(" /Kids [\n");
    for (std::uint32_t id : page_ids_) {
        append_int(s, id);
        s.append(" 0 R\n");
        if (s.size() >= (1 << 16)) {
            w.write(s);
            s.clear();
        }
    }
    s.append("] >>\nendobj\n");
    w.write(s);

    w.begin_object(CATALOG_OBJ);
    w.write("<< /Type /Catalog /Pages 2 0 R /ViewerPreferences << /PrintScaling /None >> >>\nendobj\n");
}

void Document::save() {
    if (saved_) throw Error("the document has already been saved");
    if (canvas_.has_drawing()) end_page();
    impl_->fonts.write_all();
    write_fixed_objects();
    impl_->writer.finish(CATALOG_OBJ, INFO_OBJ);
    saved_ = true;
}

}  // namespace pdf
