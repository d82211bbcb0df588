// What drawing keeps across the pages of one job: where the pictures come
// from (the job's picture cache, or a view of it on a worker thread), the
// fonts the job has read, and where warnings go.
#pragma once

#include <iostream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "labels/warning.h"
#include "render/fonts.h"
#include "render/image.h"

namespace labels {

struct RenderContext {
    PictureSource& pictures;
    std::ostream* warnings = nullptr;          // standard output when null
    std::vector<JobWarning>* noted = nullptr;  // each warning's kind and text as well; null: not kept
    const TextFonts* fonts = nullptr;          // the job's fonts; null: the standard fonts only
    // The texts of the warnings told once per job (warned_once_per_job)
    // that were told already, for a context that draws the job's pages in
    // their order; null: every warning is told, for the job to sort out.
    std::set<std::string>* told_once = nullptr;
};

// Writes a warning line, "[WARN] " + text, to the context's warnings when
// the kind has one, and notes its kind and text; a warning told once per
// job that the context told already is left out. Drawing reports every
// warning through here.
inline void warn(RenderContext& ctx, WarningKind kind, const std::string& text) {
    if (warned_once_per_job(kind) && ctx.told_once && !ctx.told_once->insert(text).second) return;
    if (warning_has_line(kind)) (ctx.warnings ? *ctx.warnings : std::cout) << "[WARN] " << text << "\n";
    if (ctx.noted) ctx.noted->push_back(JobWarning{kind, std::nullopt, text, std::nullopt});
}

}  // namespace labels
