// The barcode element: linear symbols (EAN-13, EAN-8, UPC-A, ITF-14,
// Code 128, GS1-128), the value checked and encoded by zint into plain bar
// data, the bars scaled into the symbol's own frame, its frame on the page at
// any angle, the human-readable line drawn with draw_text under the symbol,
// and the barcode pass. EAN-13 takes no check digit from its value: it keeps
// twelve digits and computes the thirteenth (render/ean13_internal.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "labels/layout.h"
#include "labels/record.h"
#include "pdf/canvas.h"
#include "render/fonts.h"
#include "render/geometry.h"

namespace labels {

struct RenderContext;

// The human-readable line of every symbol: its baseline this far below the
// symbol's lower edge, at this size, bold when the first text field of this
// name is.
inline constexpr double EAN13_HR_GAP_MM = 2;       // symbol's lower edge to the line's baseline
inline constexpr double EAN13_HR_FONT_SIZE = 6.0;  // pt
inline constexpr std::string_view EAN13_WEIGHT_FIELD = "VAR1";

// One encoded linear symbol in zint's vector units (two per module), quiet
// zones and any bearer bars included; y runs down from the top edge. The
// empty symbol (no bars, no text) is EAN-13's for a value without a code.
struct LinearSymbol {
    std::vector<pdf::Rect> bars;
    double width = 0;  // the whole symbol, quiet zones included
    double height = 0;
    std::string text;   // the human-readable line: EAN-13's full code, else zint's text (GS1 AIs in brackets)
    double module = 2;  // units per module
};

// Encodes `value` in `symbology`. EAN-13: the full code of the value's
// twelve digits (detail::_sanitize_ean13, _ean13_full_from_base12), a given
// check digit replaced, and the empty symbol when the value has no twelve or
// thirteen digits; it never fails. The others: where the symbology has a
// check digit it is computed for a value without one and verified on a value
// with one. Throws RenderError with the reason for a value the symbology
// cannot carry: wrong length, a character outside its set, a wrong check
// digit, a GS1 element string that zint refuses.
LinearSymbol encode_linear(BarSymbology symbology, std::string_view value);

// The EAN-13 symbol of a 13-digit code, in zint's units, for printed_bars;
// nothing for the empty code.
std::optional<LinearSymbol> ean13_encoded(std::string_view full_code);

// The bars of `sym` scaled into a w x h box whose lower-left corner is the
// origin, y upward.
std::vector<pdf::Rect> linear_bars(const LinearSymbol& sym, double width_pt, double height_pt);

// The bars of the EAN-13 symbol of a 13-digit code, quiet zones (11 modules
// left, 7 right) and guard bars included, scaled into a w x h box whose
// lower-left corner is the origin. Guard bars run the full height; the
// others start 5 modules' worth of the symbol's height above the bottom. The
// empty code gives no bars.
std::vector<pdf::Rect> ean13_symbol(std::string_view full_code, double width_pt, double height_pt);

// A barcode's angle: rotate_deg in degrees reduced into [0, 360)
// (pdf::normalized_angle), nullopt counting as 0. Throws RenderError when it
// is not finite.
double barcode_angle(std::optional<double> rotate_deg);

// Where a barcode lands on the page: its box, and the symbol's own frame
// (origin at the symbol's lower-left corner, x across the bars, y along
// them) turned into place.
struct BarcodeFrame {
    // x, y: the corner the layout gives, in page space; width across the
    // bars and height along them, in the symbol's own frame.
    pdf::Rect box;
    double angle_deg = 0;  // barcode_angle
    // The own frame's origin on the page, the corner it turns about: (x, y)
    // at 0 and at angles other than the right ones, the box's lower-right
    // corner as it stands on the page at 90, its upper-right at 180, its
    // upper-left at 270, so the box covered keeps its lower-left corner at
    // (x, y) at every right angle.
    double origin_x = 0;
    double origin_y = 0;
    pdf::Turn turn;  // pdf::turn_of(angle_deg): exact at right angles

    // The page box of the symbol and, given its width, of its human-readable
    // line (centred under the symbol's middle, EAN13_HR_GAP_MM down, from its
    // descender to its ascender at EAN13_HR_FONT_SIZE).
    PageBox page_box(std::optional<double> line_width_pt = std::nullopt) const;
};

// The frame of a box (x, y the corner; w across, h along the bars) turned
// by rotate_deg as barcode_angle reduces it. Throws RenderError as
// barcode_angle does.
BarcodeFrame barcode_frame(const pdf::Rect& box_pt, std::optional<double> rotate_deg);
// The frame of a barcode entry on a label of geometry `g`: x_mm right of the
// left margin line, y_mm up from the bottom margin line, width_mm x
// height_mm, turned by rotate_deg.
BarcodeFrame barcode_frame(const BarcodeConfig& b, const LabelGeometry& g);

// Whether the human-readable lines of the layout are bold: the first text
// field named EAN13_WEIGHT_FIELD is bold.
bool barcode_line_bold(const Layout& layout);

// The width of the human-readable line `text` as draw_text sets it.
double barcode_line_width(std::string_view text, bool bold);

// With a printer's resolution each bar is drawn this many dots inside its
// edges on the dot grid, on either side: rasterisers that paint every pixel a
// shape touches then paint the bar's own dots and no neighbour (an edge
// exactly on a pixel boundary, give or take the file's rounding, would add
// one), and those that paint the pixels whose centre it covers paint the
// same dots.
inline constexpr double BAR_INSET_DOTS = 0.1;

// Printer dots per module for a symbol of `modules` modules (quiet zones
// included) printed width_pt wide at `dpi`: the largest whole number of
// dots at or below the module the width gives, never below one dot.
double printed_module_dots(double modules, double width_pt, int dpi);

// A symbol's bars as a printer of `dpi` dots per inch prints them, in the
// symbol's own frame (lower-left corner at the origin, y upward), the
// printer's dot grid starting at the page's left edge and at grid_top_pt
// (the page's top edge, LabelGeometry::grid_top_pt), counting down.
struct PrintedBars {
    std::vector<pdf::Rect> bars;
    double center_x = 0;     // the middle of the symbol across, for its human-readable line
    double module_dots = 0;  // printer dots per module
};

// The module is printed_module_dots of the frame's width; every bar edge
// lies on a whole module's dot, wider bars as near their width as whole dots
// allow; the symbol is centred across the box where it was and, at 0, 90,
// 180 and 270 degrees, moved onto the page's dot grid (no grid runs along
// other angles). Each bar is drawn BAR_INSET_DOTS inside its edges. Bars
// keep their height.
PrintedBars printed_bars(const LinearSymbol& sym, const BarcodeFrame& frame, int dpi, double grid_top_pt = 0);

// Calls draw(ox, oy) with the symbol's own frame in place: upright at the
// box's corner (ox, oy = x, y) at 0 degrees, else in a saved state
// translated to the frame's origin and turned (ox, oy = 0, 0).
void in_barcode_frame(pdf::Canvas& c, const BarcodeFrame& frame,
                      const std::function<void(double ox, double oy)>& draw);

// Draws the barcode of `value` (twelve digits kept, the check digit
// computed) for `cfg`: box_pt gives the corner the symbol turns about
// (x, y) and its size across (width) and along (height) the bars, in
// points; cfg's human_readable and rotate_deg say the rest. The
// human-readable line is in bold when hr_bold.
// With printer_dpi the bars are printed_bars (the grid starting at
// grid_top_pt) and the line follows them.
void draw_ean13(pdf::Canvas& c, std::string_view value, const pdf::Rect& box_pt, const BarcodeConfig& cfg,
                bool hr_bold = false, std::optional<int> printer_dpi = std::nullopt, double grid_top_pt = 0);

// Draws the symbol of `value` in cfg's symbology for `cfg`, placed as
// draw_ean13 places EAN-13.
void draw_linear(pdf::Canvas& c, std::string_view value, const pdf::Rect& box_pt, const BarcodeConfig& cfg,
                 bool hr_bold = false, std::optional<int> printer_dpi = std::nullopt, double grid_top_pt = 0);

// The barcode pass: every barcode entry of the layout with a non-empty
// value, in its barcode_frame on a label of geometry `g`, the lines in the
// weight of barcode_line_bold. An EAN-13 value that gives no code draws
// nothing and is reported to `ctx` as a value left out. The lines are in
// the standard fonts' stand-ins when the context's fonts have them.
void draw_barcodes(pdf::Canvas& c, const Layout& layout, const Record& record, const LabelGeometry& g,
                   RenderContext& ctx);

}  // namespace labels
