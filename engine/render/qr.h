// The QR code element: the symbol's module matrix from the zint encoder, the
// nearest-neighbour raster drawn as an inline grey image, and the QR pass.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "labels/layout.h"
#include "labels/record.h"
#include "pdf/canvas.h"
#include "render/geometry.h"

namespace labels {

// A square matrix symbol (QR Code, or DataMatrix from the matrix unit):
// size x size modules, rows top to bottom, true = dark.
struct QrMatrix {
    int size = 0;
    std::vector<std::uint8_t> dark;
    // Empty, or the same modules a row a word (size <= 64): bit c of rows[r]
    // set for a dark module (r, c), as the QR encoder has them at hand.
    std::vector<std::uint64_t> rows;
    bool at(int row, int col) const { return dark[static_cast<std::size_t>(row) * size + col] != 0; }
};

// Encodes the UTF-8 bytes of `value` in byte mode at exactly `level`, in the
// smallest version that holds them: ASCII text as it is, text beyond ASCII
// under ECI 26 (UTF-8) so that scanners need not guess the character set.
// Throws RenderError when the value does not fit the largest version.
QrMatrix encode_qr(std::string_view value, QrLevel level);

// The module matrix of `value` in `symbology`: encode_qr for QR codes (at
// `level`), encode_datamatrix for DataMatrix (which has no level).
QrMatrix encode_matrix(std::string_view value, MatrixSymbology symbology, QrLevel level);

// The largest raster drawn, in pixels a side; a box that needs more fails.
inline constexpr int QR_MAX_RASTER_SIDE = 20000;

// The square box of a QR entry on a label of geometry `g`: x_mm right of
// the left margin line, y_mm up from the bottom margin line, size_mm a side.
pdf::Rect qr_box(const QRConfig& q, const LabelGeometry& g);

// Where a matrix symbol of `modules` modules a side lands in its box.
struct MatrixPlacement {
    pdf::Rect box;        // the box, as given
    int border = 0;       // modules of quiet zone: `border` in whole modules; below 0 drawing refuses it
    long long side = 0;   // modules a side with the quiet zone, a refused border counting as none
    int module_dots = 0;  // with a printer's dpi: printer dots per module (qr_module_dots); else 0
    // With a printer's dpi: the symbol, module_dots * side dots a side,
    // centred in the box on the page's dot grid (detail::qr_grid_start).
    std::optional<pdf::Rect> placed;
};
// The dot grid starts at the page's left edge and at grid_top_pt (the
// page's top edge, LabelGeometry::grid_top_pt), counting down.
MatrixPlacement matrix_placement(const pdf::Rect& box_pt, int modules, double border,
                                 std::optional<int> printer_dpi, double grid_top_pt = 0);

// The pixels a side of the raster that drawing a symbol of `modules`
// modules a side makes for the box: with printer_dpi one pixel per printer
// dot of matrix_placement's symbol, else the box side in whole points
// rounded up to a whole number of pixels per module. Throws RenderError,
// with the words drawing fails with, for a box that drawing refuses: a
// size that is not finite or 1e6 points or more (or a corner that is not
// finite, with printer_dpi), a box under one point with printer_dpi, a
// negative border, a raster over QR_MAX_RASTER_SIDE. prepare_qr asks it
// before it makes the raster; the layout check asks it too.
int matrix_raster_side(const pdf::Rect& box_pt, int modules, double border, std::optional<int> printer_dpi,
                       double grid_top_pt = 0);

// What the QR pass draws for one entry, worked out before drawing: the
// raster, nothing (an empty value), or the failure drawing would raise.
struct PreparedQr {
    bool skip = false;
    int pixels = 0;                    // per side
    std::vector<std::uint8_t> raster;  // pixels x pixels grey values (prepare_qr)
    // Or the same pixels a bit each, as pdf::Canvas::draw_inline_bits takes
    // them (prepare_qrs, the job's pass: an eighth of the bytes to make).
    std::vector<std::uint8_t> bits;
    std::exception_ptr error;
    // With a printer's dots per inch: where the symbol goes on the page, on
    // the dot grid inside its box (drawn there in place of the box).
    std::optional<pdf::Rect> placed;
};

// What drawing one QR code (or other matrix symbol) of `value` in a size_pt
// box needs. Never throws (a failure is kept in `error`).
PreparedQr prepare_qr(std::string_view value, double size_pt, QrLevel level, double border,
                      MatrixSymbology symbology = MatrixSymbology::Qr);

// Printer dots per module for a symbol of `side` modules (quiet zone
// included) in the square box from (x_pt, y_pt), size_pt points a side, at
// `dpi`, the printer's grid starting at the page's left edge and at
// grid_top_pt: the largest whole number for which the symbol fits the whole
// dots inside the box, at least 1.
int qr_module_dots(long long side, double x_pt, double y_pt, double size_pt, int dpi, double grid_top_pt = 0);

// The same for a box on the page and a printer of `printer_dpi` dots per
// inch whose grid starts at the page's left edge and at grid_top_pt: the
// symbol goes where matrix_placement puts it, with one raster pixel per
// dot. Without printer_dpi, prepare_qr above.
PreparedQr prepare_qr(std::string_view value, const pdf::Rect& box_pt, QrLevel level, double border,
                      std::optional<int> printer_dpi, MatrixSymbology symbology = MatrixSymbology::Qr,
                      double grid_top_pt = 0);

// The QR pass's work for one record, one entry per QR entry of the layout,
// on a label of geometry `g` (by default the page, label_geometry).
// Pure and safe to run on any thread; never throws (failures are kept, and
// the entries after a failure are left empty).
std::vector<PreparedQr> prepare_qrs(const Layout& layout, const Record& record, const LabelGeometry& g);
std::vector<PreparedQr> prepare_qrs(const Layout& layout, const Record& record);

// An upper bound on the raster bytes that prepare_qrs gives one record of
// this layout, whatever the values: a whole number of pixels per module
// overshoots the box by less than one symbol side.
std::size_t qr_raster_bytes_bound(const Layout& layout);

// Draws one prepared QR code with its box's lower-left corner at (x, y), as
// an inline image; nothing for an empty value. Throws the kept failure.
void draw_qr(pdf::Canvas& c, const PreparedQr& qr, double x_pt, double y_pt, double size_pt);

// Encodes and draws one QR code (see prepare_qr and the other draw_qr).
void draw_qr(pdf::Canvas& c, std::string_view value, double x_pt, double y_pt, double size_pt,
             QrLevel level = QrLevel::M, double border = 2);

// The QR pass: the layout's QR entries (every matrix symbology) in their
// qr_box, drawn from their prepared codes (prepare_qrs for the record of
// this label and the same geometry), in order.
void draw_qrs(pdf::Canvas& c, const Layout& layout, std::span<const PreparedQr> prepared,
              const LabelGeometry& g);

// The zint library's version as it reports it at run time ("2.11.1").
std::string zint_version();

}  // namespace labels
