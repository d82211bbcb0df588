// What drawing keeps across the pages of one job: where the pictures come
// from (the job's picture cache, or a view of it on a worker thread) and
// where warnings go.
#pragma once

#include <ostream>

#include "render/image.h"

namespace labels {

struct RenderContext {
    PictureSource& pictures;
    std::ostream* warnings = nullptr;  // standard output when null
};

}  // namespace labels
