// A label job printed straight to a printer: the pages the engine draws,
// with the same QtCanvas the preview uses, painted on the printer at its
// own resolution, at actual size on paper of the page's size with no
// margins, each page handed to the printer's spooler as it is drawn.
#pragma once

#include <QPageLayout>
#include <QPrinter>
#include <cstdint>
#include <filesystem>

#include "labels/job.h"
#include "printing.h"

namespace labels::print {

// Sets up `printer` (made in QPrinter::HighResolution mode, its printer
// chosen) for a job of `input_txt`: the print job is named after the input
// file, and the page is the whole paper with no margins.
void prepare_printer(QPrinter& printer, const std::filesystem::path& input_txt);

// The paper of a page `width_pt` x `height_pt` (across, down): a custom
// size in points, landscape when the page is wider than high, no margins.
QPageLayout label_page_layout(double width_pt, double height_pt);

// Prints every page of the job build_pdf would run (render_pages) on
// `printer`, set up as above: the paper is the page's (the label's, or the
// sheet's), the codes are snapped to the printer's resolution unless the
// layout has its own page.printer_dpi (or the options a snap_dpi), and the
// options' progress, cancel, warnings and report work as for a build.
// Returns the pages printed. Throws as render_pages does, and PrintError
// when the printer does not start, take a page or finish the job; on any
// failure, and when cancelled, the print job is aborted, so that nothing
// of it is printed.
std::int64_t print_labels(QPrinter& printer, const std::filesystem::path& input_txt,
                          const std::filesystem::path& layout_path, JobOptions options);

}  // namespace labels::print
