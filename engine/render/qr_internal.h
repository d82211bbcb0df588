// Internals of the QR code unit, open to its tests.
#pragma once

#include <cstdint>
#include <vector>

#include "render/qr.h"

namespace labels::detail {

// The n x n 8-bit grey raster (0 black, 255 white, rows top to bottom) of the
// symbol with `border` modules of quiet zone, sampled nearest-neighbour from
// the symbol rendered at 10 pixels per module.
std::vector<std::uint8_t> qr_raster(const QrMatrix& m, int border, int n);
// The same pixels a bit each (pdf::Canvas::draw_inline_bits): n rows of
// (n + 7) / 8 bytes, the first pixel highest, a set bit white.
std::vector<std::uint8_t> qr_raster_bits(const QrMatrix& m, int border, int n);

// Pixels per side of the raster drawn for a box of size_pt points: the box
// side in whole points, rounded up to a multiple of the symbol's side in
// modules (quiet zone included), so every module is the same whole number
// of pixels and its edges fall on pixel boundaries. Sampling the symbol at
// about one pixel per point instead gives modules of uneven width, which
// scanners fail to read on small and dense codes.
int qr_pixels(const QrMatrix& m, int border, double size_pt);
int qr_pixels(int modules, int border, double size_pt);  // the same for a symbol of `modules` a side

// Where a symbol of `symbol_dots` dots goes along one axis of a box from
// start_pt, size_pt long: centred, on the grid of 72 / dpi points from 0,
// and inside the box whenever the grid allows. Returns the first dot.
long long qr_grid_start(double start_pt, double size_pt, long long symbol_dots, int dpi);

}  // namespace labels::detail
