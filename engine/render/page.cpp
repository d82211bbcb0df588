#include "render/page.h"

#include "render/barcode.h"
#include "render/context.h"
#include "render/geometry.h"
#include "render/image.h"
#include "render/text.h"

namespace labels {

namespace {

// Whether a picture at or after images[from] has this path.
bool drawn_later(const Layout& layout, std::size_t from, const std::string& path) {
    for (std::size_t i = from; i < layout.images.size(); ++i) {
        if (layout.images[i].file == path) return true;
    }
    return false;
}

}  // namespace

void render_record(pdf::Canvas& c, const Layout& layout, const Record& record,
                   std::span<const PreparedQr> qrs, RenderContext& ctx) {
    render_record(c, layout, record, qrs, ctx, label_geometry(layout.page));
}

void render_record(pdf::Canvas& c, const Layout& layout, const Record& record,
                   std::span<const PreparedQr> qrs, RenderContext& ctx, const LabelGeometry& g) {
    // Each picture is told drawn after its last draw on the label (the
    // labels all draw the same ones).
    if (draw_background(c, layout.page, g, ctx) && !drawn_later(layout, 0, *layout.page.background_image))
        ctx.pictures.drawn_on_page(*layout.page.background_image);
    draw_fields(c, layout, record, g, ctx);
    draw_qrs(c, layout, qrs, g);
    draw_barcodes(c, layout, record, g, ctx);
    for (std::size_t i = 0; i < layout.images.size(); ++i) {
        const std::string& file = layout.images[i].file;
        if (draw_image(c, layout.images[i], g, ctx) && !drawn_later(layout, i + 1, file))
            ctx.pictures.drawn_on_page(file);
    }
    draw_footer(c, g, ctx.fonts);
}

}  // namespace labels
