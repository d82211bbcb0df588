// What drawing keeps across the pages of one job: the picture cache, where
// warnings go, and the QR codes worked out ahead for the current record.
#pragma once

#include <ostream>
#include <vector>

#include "render/image.h"
#include "render/qr.h"

namespace labels {

struct RenderContext {
    PictureCache pictures;
    std::ostream* warnings = nullptr;                     // standard output when null
    const std::vector<PreparedQr>* prepared_qrs = nullptr;  // for the record being drawn, or null
};

}  // namespace labels
