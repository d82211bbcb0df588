// What drawing keeps across the pages of one job: the picture cache (with
// the folder relative picture paths are taken from) and where warnings go.
#pragma once

#include <ostream>

#include "render/image.h"

namespace labels {

struct RenderContext {
    PictureCache pictures;
    std::ostream* warnings = nullptr;  // standard output when null
};

}  // namespace labels
