// The record renderer: draws one record on the current page in six passes,
// background, text fields, QR codes, barcodes, pictures, footer.
#pragma once

#include "layout/layout.h"
#include "pdf/document.h"
#include "records/record.h"
#include "render/context.h"

namespace labels {

// Draws `record` on the canvas's current page; neither begins nor ends a
// page. `ctx` carries the pictures and the warning stream across pages.
void render_record(pdf::Canvas& c, const Layout& layout, const Record& record, RenderContext& ctx);

}  // namespace labels
