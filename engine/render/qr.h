// The QR code element: the symbol's module matrix from the zint encoder, the
// nearest-neighbour raster drawn as an inline grey image, and the QR pass.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout.h"
#include "pdf/document.h"
#include "records/record.h"

namespace labels {

// Error-correction levels of the QR Code standard.
enum class QrLevel : std::uint8_t { L = 1, M = 2, Q = 3, H = 4 };

struct QrLevelEntry {
    std::string_view key;
    QrLevel level;
};
inline constexpr QrLevelEntry QR_LEVELS[] = {
    {"L", QrLevel::L}, {"M", QrLevel::M}, {"Q", QrLevel::Q}, {"H", QrLevel::H}};

// The level of a letter, matched exactly; M for anything else.
QrLevel qr_level(std::string_view letter);

// A QR Code symbol: size x size modules, rows top to bottom, true = dark.
struct QrMatrix {
    int size = 0;
    std::vector<std::uint8_t> dark;
    bool at(int row, int col) const { return dark[static_cast<std::size_t>(row) * size + col] != 0; }
};

// Encodes the UTF-8 bytes of `value` in byte mode, without ECI, at exactly
// `level`, in the smallest version that holds them. Throws RenderError when
// the value does not fit the largest version.
QrMatrix encode_qr(std::string_view value, QrLevel level);

// The n x n 8-bit grey raster (0 black, 255 white, rows top to bottom) of the
// symbol with `border` modules of quiet zone, sampled nearest-neighbour from
// the symbol rendered at 10 pixels per module.
std::vector<std::uint8_t> qr_raster(const QrMatrix& m, int border, int n);

// Pixels per side of the raster drawn for a box of size_pt points: the box
// side in whole points, rounded up to a multiple of the symbol's side in
// modules (quiet zone included), so every module is the same whole number
// of pixels and its edges fall on pixel boundaries. Sampling the symbol at
// about one pixel per point instead gives modules of uneven width, which
// scanners fail to read on small and dense codes.
int qr_pixels(const QrMatrix& m, int border, double size_pt);

// What the QR pass draws for one entry, worked out before drawing: the
// raster, nothing (an empty value), or the failure drawing would raise.
struct PreparedQr {
    bool skip = false;
    int pixels = 0;                   // per side
    std::vector<std::uint8_t> raster;  // pixels x pixels grey values
    std::exception_ptr error;
};

// The QR pass's work for one record, one entry per QR entry of the layout.
// Pure and safe to run on any thread; never throws (failures are kept).
std::vector<PreparedQr> prepare_qrs(const Layout& layout, const Record& record);

// Draws one QR code with its box's lower-left corner at (x, y), as an
// inline image of qr_pixels() pixels a side; nothing for an empty value.
void draw_qr(pdf::Canvas& c, std::string_view value, double x_pt, double y_pt, double size_pt,
             std::string_view level = "M", double border = 2);

// The QR pass: every QR entry of the layout with a non-empty value. With
// `prepared` (from prepare_qrs for this record) nothing is encoded here.
void draw_qrs(pdf::Canvas& c, const Layout& layout, const Record& record, double margin_pt,
              const std::vector<PreparedQr>* prepared = nullptr);

}  // namespace labels
