#include "render/page.h"

#include "render/ean13.h"
#include "render/image.h"
#include "render/text.h"
#include "render/units.h"

namespace labels {

void render_record(pdf::Canvas& c, const Layout& layout, const Record& record,
                   std::span<const PreparedQr> qrs, RenderContext& ctx) {
    const double width_pt = mm(layout.page.width_mm);
    const double height_pt = mm(layout.page.height_mm);
    const double margin_pt = mm(layout.page.margin_mm);
    draw_background(c, layout.page, ctx);
    draw_fields(c, layout, record, height_pt, margin_pt);
    draw_qrs(c, layout, qrs, margin_pt);
    draw_barcodes(c, layout, record, margin_pt);
    for (const ImageConfig& img : layout.images) draw_image(c, layout.page, img, ctx);
    draw_footer(c, width_pt);
}

}  // namespace labels
