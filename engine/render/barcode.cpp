/*
 * Encodes values as linear barcodes through zint and draws them on a PDF canvas. A value is first
 * checked or reduced to digits, then zint's symbol is copied into a LinearSymbol in zint's own
 * units, with y running down. Its bars are scaled either to fill the box or, when a printer
 * resolution is known, to whole printer dots. BarcodeFrame places the result: bars are computed in
 * an unturned frame with its origin at the lower left, and the canvas or page_box applies the
 * turn. EAN-13 is treated leniently, while the other symbologies throw on digits they cannot take.
 */
#include "render/barcode.h"

#include "render/ean13_internal.h"

#include <algorithm>
#include <cmath>

#include "labels/errors.h"
#include "layout/layout_internal.h"
#include "render/context.h"
#include "render/text.h"
#include "render/element.h"
#include "render/units.h"
#include "render/values.h"
#include "render/zint_symbol.h"

namespace labels {

namespace {

// Ties a symbology to its zint settings and its input rule. A nonzero digits sends the value
// through code_digits; with 0 the value reaches zint as it stands.
struct LinearKind {
    BarSymbology symbology;
    const char* name;  // in messages
    int zint;          // zint's symbology
    int input_mode;
    std::size_t digits;  // a code of this many digits without its check digit; 0: free text
};

// EAN-13 and EAN-8 share one zint symbology, which tells them apart by the number of digits.
// GS1-128 values write their application identifiers in parentheses.
constexpr LinearKind LINEAR_KINDS[] = {
    {BarSymbology::Ean13, "EAN-13", BARCODE_EANX, DATA_MODE, 12},
    {BarSymbology::Ean8, "EAN-8", BARCODE_EANX, DATA_MODE, 7},
    {BarSymbology::UpcA, "UPC-A", BARCODE_UPCA, DATA_MODE, 11},
    {BarSymbology::Itf14, "ITF-14", BARCODE_ITF14, DATA_MODE, 13},
    {BarSymbology::Code128, "Code 128", BARCODE_CODE128, UNICODE_MODE, 0},
    {BarSymbology::Gs1_128, "GS1-128", BARCODE_GS1_128, GS1_MODE | GS1PARENS_MODE, 0},
};

const LinearKind& linear_kind(BarSymbology s) {
    for (const LinearKind& k : LINEAR_KINDS) {
        if (k.symbology == s) return k;
    }
    throw RenderError("unknown barcode symbology");
}

// The GS1 check digit of a run of digits: weights 3 and 1 alternate from the
// rightmost digit.
char gs1_check_digit(std::string_view digits) {
    // For 1234567 the weighted sum from the right is 21+6+15+4+9+2+3 = 60. The outer remainder
    // then turns 10 - 0 into the digit 0 instead of 10.
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        int weight = (digits.size() - i) % 2 == 1 ? 3 : 1;
        sum += (digits[i] - '0') * weight;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The digits that zint encodes (the check digit left for zint to add): a
// code of `n` digits, or of n + 1 whose last is its right check digit.
std::string code_digits(const LinearKind& k, std::string_view value) {
    // Starts false for an empty value, which the loop alone would let through as all digits.
    bool digits = !value.empty();
    for (char ch : value) digits = digits && ch >= '0' && ch <= '9';
    if (!digits || (value.size() != k.digits && value.size() != k.digits + 1)) {
        throw RenderError(std::string(k.name) + " takes " + std::to_string(k.digits) + " digits, or " +
                          std::to_string(k.digits + 1) + " with the check digit; got " +
                          detail::quote_value(value));
    }
    std::string_view data = value.substr(0, k.digits);
    if (value.size() == k.digits + 1) {
        // The check digit is worked out from the data digits alone, so a mistyped code is reported
        // here with the digit that would fit.
        char expected = gs1_check_digit(data);
        if (value.back() != expected) {
            throw RenderError(std::string(k.name) + " code " + detail::quote_value(value) +
                              " has the check digit '" + value.back() + "', expected '" + expected + "'");
        }
    }
    return std::string(data);
}

// The symbol zint makes of `data` for kind `k`; `value` is quoted in messages.
LinearSymbol zint_linear(const LinearKind& k, std::string_view data, std::string_view value) {
    zint::Symbol sym = zint::make_symbol(k.zint, k.name);
    sym->input_mode = k.input_mode;
    // zint draws no text of its own; draw_symbol sets the line below the bars.
    sym->show_hrt = 0;
    // The quiet zones become part of the symbol's width, so scaling to the box keeps the blank
    // margins inside it.
    sym->output_options = BARCODE_QUIET_ZONES;
    sym->warn_level = WARN_FAIL_ALL;  // a GS1 element string that zint only warns about fails too
    if (zint::encode_vector(*sym, data) >= ZINT_ERROR) {
        throw RenderError(std::string(k.name) + " value " + detail::quote_value(value) +
                          " cannot be encoded: " + sym->errtxt);
    }
    LinearSymbol out;
    const zint_vector* v = sym->vector;
    // Later scaling divides by the width and height, so a symbol without a size must not get past
    // this point.
    if (!v || v->width <= 0 || v->height <= 0) throw RenderError(std::string(k.name) + " symbol has no size");
    out.width = v->width;
    out.height = v->height;
    std::size_t bars = 0;
    for (const zint_vector_rect* r = v->rectangles; r; r = r->next) ++bars;
    out.bars.reserve(bars);
    // zint's rectangles are a linked list owned by the symbol; they are copied so that the result
    // does not depend on it.
    for (const zint_vector_rect* r = v->rectangles; r; r = r->next) {
        out.bars.push_back({r->x, r->y, r->width, r->height});
    }
    out.text = reinterpret_cast<const char*>(sym->text);
    return out;
}

// The symbol of a 13-digit EAN-13 code, its line the code; the empty symbol
// for the empty code.
LinearSymbol ean13_of(std::string_view full_code) {
    if (full_code.empty()) return {};
    LinearSymbol sym = zint_linear(linear_kind(BarSymbology::Ean13), full_code, full_code);
    // The line shows the full code as given, in place of the text zint produced.
    sym.text = std::string(full_code);
    return sym;
}

}  // namespace

namespace detail {

// Drops everything but digits, so 4-006381-333931 gives 400638133393. The thirteenth digit is cut
// off without being compared, and _ean13_full_from_base12 works it out anew. Any other number of
// digits gives no value.
std::optional<std::string> _sanitize_ean13(std::optional<std::string_view> val) {
    std::string digits;
    for (char ch : val.value_or(std::string_view())) {
        if (ch >= '0' && ch <= '9') digits.push_back(ch);
    }
    if (digits.size() == 12) return digits;
    if (digits.size() == 13) return digits.substr(0, 12);
    return std::nullopt;
}

std::optional<std::string> _ean13_full_from_base12(std::optional<std::string_view> base12) {
    if (!base12 || base12->size() != 12) return std::nullopt;
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        char ch = (*base12)[i];
        if (ch < '0' || ch > '9') return std::nullopt;
        // Weights 1 and 3 from the left equal the 3 and 1 from the right of gs1_check_digit,
        // because the length is even. For 400638133393 the sum is 89 and the check digit 1.
        sum += (ch - '0') * (i % 2 == 0 ? 1 : 3);
    }
    int check = (10 - sum % 10) % 10;
    return std::string(*base12) + static_cast<char>('0' + check);
}

}  // namespace detail

// An EAN-13 value without twelve or thirteen digits gives the empty symbol instead of an error, so
// callers have to look for missing bars. The other symbologies throw RenderError when the value
// cannot be encoded.
LinearSymbol encode_linear(BarSymbology symbology, std::string_view value) {
    if (symbology == BarSymbology::Ean13) {
        std::optional<std::string> base = detail::_sanitize_ean13(value);
        return ean13_of(detail::_ean13_full_from_base12(base).value_or(std::string()));
    }
    const LinearKind& k = linear_kind(symbology);
    const std::string data = k.digits ? code_digits(k, value) : std::string(value);
    return zint_linear(k, data, value);
}

std::optional<LinearSymbol> ean13_encoded(std::string_view full_code) {
    if (full_code.empty()) return std::nullopt;
    return ean13_of(full_code);
}

std::vector<pdf::Rect> linear_bars(const LinearSymbol& sym, double width_pt, double height_pt) {
    std::vector<pdf::Rect> bars;
    // Returns before the symbol's width and height are used as divisors.
    if (sym.bars.empty()) return bars;
    bars.reserve(sym.bars.size());
    const double sx = width_pt / sym.width;
    const double sy = height_pt / sym.height;
    for (const pdf::Rect& r : sym.bars) {
        // The symbol measures y down from its top and the page measures up from the bottom, hence
        // the flip. With a symbol 50 high in a box of 100, a bar at y 0 and 40 high ends up at y
        // 20, 80 high.
        bars.push_back({r.x * sx, height_pt - (r.y + r.height) * sy, r.width * sx, r.height * sy});
    }
    return bars;
}

std::vector<pdf::Rect> ean13_symbol(std::string_view full_code, double width_pt, double height_pt) {
    return linear_bars(ean13_of(full_code), width_pt, height_pt);
}

// Yields the normalized angle that barcode_frame compares with 0, 90, 180 and 270. An infinite or
// undefined angle is refused first, as it has no direction to turn to.
double barcode_angle(std::optional<double> rotate_deg) {
    const double angle = rotate_deg.value_or(0.0);
    if (!std::isfinite(angle)) throw RenderError("barcode angle is not a finite number");
    return pdf::normalized_angle(angle);
}

// For right angles the origin is moved so that the turned symbol still has its lower left corner
// at the box's x and y. A box at 10,20 that is 30 wide and 5 high, turned by 90, gets the origin
// 15,20 and covers x 10 to 15 and y 20 to 50. At other angles the symbol turns about the box's own
// lower left corner.
BarcodeFrame barcode_frame(const pdf::Rect& box_pt, std::optional<double> rotate_deg) {
    BarcodeFrame f;
    f.box = box_pt;
    f.angle_deg = barcode_angle(rotate_deg);
    f.turn = pdf::turn_of(f.angle_deg);
    const double x = box_pt.x, y = box_pt.y, w = box_pt.width, h = box_pt.height;
    f.origin_x = x;
    f.origin_y = y;
    if (f.angle_deg == 90) {
        f.origin_x = x + h;
    } else if (f.angle_deg == 180) {
        f.origin_x = x + w;
        f.origin_y = y + h;
    } else if (f.angle_deg == 270) {
        f.origin_y = y + w;
    }
    return f;
}

BarcodeFrame barcode_frame(const BarcodeConfig& b, const LabelGeometry& g) {
    // Positions count from inside the label's margin, and millimetres become points here;
    // everything after this works in points.
    const pdf::Rect box{g.x_pt + (g.margin_pt + mm(b.x_mm)), g.y_pt + (g.margin_pt + mm(b.y_mm)),
                        mm(b.width_mm), mm(b.height_mm)};
    return barcode_frame(box, b.rotate_deg);
}

// Gives the upright page rectangle around the turned symbol. With a line width it also takes in
// the text line, which lies below the bars at negative v and can be wider than the box.
PageBox BarcodeFrame::page_box(std::optional<double> line_width_pt) const {
    const double w = box.width, h = box.height;
    PageBox own{0, 0, w, h};
    if (line_width_pt) {
        // This baseline has to match the one draw_symbol passes to draw_text, or the box would not
        // cover the printed line.
        const double base = -mm(EAN13_HR_GAP_MM);
        own.add(w / 2 - *line_width_pt / 2, base - TEXT_DESCENT * EAN13_HR_FONT_SIZE);
        own.add(w / 2 + *line_width_pt / 2, base + TEXT_ASCENT * EAN13_HR_FONT_SIZE);
    }
    const double c = turn.cos, s = turn.sin;
    std::optional<PageBox> out;
    for (double u : {own.x0, own.x1}) {
        for (double v : {own.y0, own.y1}) {
            // Same turn as the canvas makes in in_barcode_frame: rotate about the frame's origin,
            // then shift to it.
            const double px = origin_x + u * c - v * s, py = origin_y + u * s + v * c;
            if (out) {
                out->add(px, py);
            } else {
                // The first corner starts the box; starting from zeros would stretch it to the
                // page's origin.
                out = PageBox{px, py, px, py};
            }
        }
    }
    return *out;
}

// The weight of the line under the barcodes comes from the first field with the reserved name, and
// is regular when the layout has none.
bool barcode_line_bold(const Layout& layout) {
    for (const FieldConfig& f : layout.fields) {
        if (f.name == EAN13_WEIGHT_FIELD) return f.bold;
    }
    return false;
}

namespace {

// Shared by barcode_line_width and draw_symbol, so measured and drawn lines have the same size,
// weight and alignment.
TextStyle line_style(bool bold) { return {EAN13_HR_FONT_SIZE, bold, Align::Center, std::nullopt}; }

}  // namespace

double barcode_line_width(std::string_view text, bool bold) {
    return text_line(text, 0, line_style(bold)).width_pt;
}

double printed_module_dots(double modules, double width_pt, int dpi) {
    const double dot = 72.0 / dpi;
    // A hair of slack, so that a module of exactly k dots stays k.
    return std::max(1.0, std::floor(width_pt / modules / dot + 1e-9));
}

// Lays the bars out in whole printer dots, so that equal modules print equally wide. Rounding the
// module down usually makes the symbol narrower than its box; the height is still scaled to fill
// it.
PrintedBars printed_bars(const LinearSymbol& sym, const BarcodeFrame& frame, int dpi, double grid_top_pt) {
    PrintedBars out;
    if (sym.width <= 0 || sym.height <= 0 || dpi <= 0) return out;
    const double dot = 72.0 / dpi;
    const double w = frame.box.width, h = frame.box.height;
    // The symbol's width is in zint's units, so it is divided by the units per module.
    const double modules = sym.width / sym.module;
    const double k = printed_module_dots(modules, w, dpi);
    const double total_dots = std::round(modules * k);
    // 113 modules of 2 dots at 203 dpi take about 80.16 pt, so in a box of 100 pt they start near
    // 9.92.
    double start = w / 2 - total_dots * dot / 2;  // centred where the box centred it
    // Along the symbol's width, own-frame u lies on the page at base + dir *
    // u; only right-angle turns are exact, and only they run along the grid,
    // whose columns count from the left edge and rows down from the top.
    double base = 0, dir = 0;
    bool down = false;
    // Exact comparison with zero is intended: at slanted angles dir stays 0 and the start is not
    // moved to the grid.
    if (frame.turn.sin == 0) {
        base = frame.origin_x, dir = frame.turn.cos;
    } else if (frame.turn.cos == 0) {
        base = frame.origin_y, dir = frame.turn.sin, down = true;
    }
    if (dir != 0) {
        const double at = base + dir * start;
        // Rows are rounded as a distance from the grid's top, since the bottom of the page need
        // not lie on a dot row.
        const double on_grid =
            down ? grid_top_pt - std::round((grid_top_pt - at) / dot) * dot : std::round(at / dot) * dot;
        // Here dir is 1 or -1, so multiplying by it undoes the mapping to the page.
        start = (on_grid - base) * dir;
    }
    const double sy = h / sym.height;
    out.bars.reserve(sym.bars.size());
    for (const pdf::Rect& r : sym.bars) {
        // Both edges are rounded from the symbol's start, not the position and the width apart, so
        // rounding errors do not add up from bar to bar. At 3 dots per module, a bar two modules
        // wide from module 4 runs from dot 12 to dot 18.
        const double e0 = std::round(r.x / sym.module * k), e1 = std::round((r.x + r.width) / sym.module * k);
        // Wider bars are drawn in slightly on both sides, which keeps their middle in place; a bar
        // that the inset would use up keeps its full width.
        const double inset = e1 - e0 > 2 * BAR_INSET_DOTS ? BAR_INSET_DOTS * dot : 0;
        out.bars.push_back({start + e0 * dot + inset, h - (r.y + r.height) * sy, (e1 - e0) * dot - 2 * inset,
                            r.height * sy});
    }
    // Taken from the start after its move to the grid, so the text line follows the bars.
    out.center_x = start + total_dots * dot / 2;
    out.module_dots = k;
    return out;
}

// The callback must add ox and oy to all it draws: unturned, they are the box's page position and
// the canvas state is untouched; turned, they are 0 because the canvas itself has been moved.
void in_barcode_frame(pdf::Canvas& c, const BarcodeFrame& frame,
                      const std::function<void(double ox, double oy)>& draw) {
    if (frame.angle_deg == 0) {
        draw(frame.box.x, frame.box.y);
        return;
    }
    c.save_state();
    // Translate comes before rotate, so the turn is about the frame's origin and not the page's.
    c.translate(frame.origin_x, frame.origin_y);
    c.rotate(frame.angle_deg);
    draw(0, 0);
    c.restore_state();
}

namespace {

// Draws an encoded symbol in its frame, with its line below it when
// human_readable and the symbol has one.
void draw_symbol(pdf::Canvas& c, const LinearSymbol& sym, const BarcodeFrame& frame, bool human_readable,
                 bool hr_bold, std::optional<int> printer_dpi, double grid_top_pt,
                 const TextFonts* fonts = nullptr) {
    const double w = frame.box.width, h = frame.box.height;
    in_barcode_frame(c, frame, [&](double ox, double oy) {
        std::vector<pdf::Rect> bars;
        // The middle of the symbol across in its own frame: where the box
        // put it, or where printing in whole dots moved it.
        double center = w / 2;
        if (printer_dpi) {
            PrintedBars printed = printed_bars(sym, frame, *printer_dpi, grid_top_pt);
            bars = std::move(printed.bars);
            // The text is centred on the bars as printed, which may sit a little off the middle of
            // the box.
            center = printed.center_x;
        } else {
            bars = linear_bars(sym, w, h);
        }
        for (pdf::Rect& r : bars) {
            r.x += ox;
            r.y += oy;
        }
        c.fill_rects(bars);
        if (human_readable && !sym.text.empty()) {
            // The baseline lies below the frame's bottom edge, so the line takes no height from
            // the bars. Without fonts passed in, in_standard_fonts receives a null pointer.
            draw_text(c, sym.text, ox + center, oy - mm(EAN13_HR_GAP_MM),
                      in_standard_fonts(line_style(hr_bold), fonts));
        }
    });
}

}  // namespace

// Encodes as EAN-13 whatever cfg.symbology says. A value that does not give a code results in a
// symbol with neither bars nor text, and no warning is raised here.
void draw_ean13(pdf::Canvas& c, std::string_view value, const pdf::Rect& box_pt, const BarcodeConfig& cfg,
                bool hr_bold, std::optional<int> printer_dpi, double grid_top_pt) {
    const LinearSymbol sym = encode_linear(BarSymbology::Ean13, value);
    draw_symbol(c, sym, barcode_frame(box_pt, cfg.rotate_deg), cfg.human_readable, hr_bold, printer_dpi,
                grid_top_pt);
}

// Follows cfg.symbology, so apart from EAN-13 a value that cannot be encoded throws.
void draw_linear(pdf::Canvas& c, std::string_view value, const pdf::Rect& box_pt, const BarcodeConfig& cfg,
                 bool hr_bold, std::optional<int> printer_dpi, double grid_top_pt) {
    const LinearSymbol sym = encode_linear(cfg.symbology, value);
    draw_symbol(c, sym, barcode_frame(box_pt, cfg.rotate_deg), cfg.human_readable, hr_bold, printer_dpi,
                grid_top_pt);
}

void draw_barcodes(pdf::Canvas& c, const Layout& layout, const Record& record, const LabelGeometry& g,
                   RenderContext& ctx) {
    if (layout.barcodes.empty()) return;
    // Looked up once, as the weight applies to the layout's barcodes alike.
    const bool bold = barcode_line_bold(layout);
    for (std::size_t i = 0; i < layout.barcodes.size(); ++i) {
        const BarcodeConfig& b = layout.barcodes[i];
        draw_element(ElementList::Barcodes, i, [&] {
            std::string value = element_value(b.value_template, b.field, record);
            // Leaves only this barcode's callback; the loop goes on with the next one.
            if (value.empty()) return;
            const LinearSymbol sym = encode_linear(b.symbology, value);
            // Only EAN-13 reports an unusable value through an empty symbol. The call to
            // draw_symbol that follows then finds no bars and no text to draw.
            if (b.symbology == BarSymbology::Ean13 && sym.bars.empty()) {
                warn(ctx, WarningKind::ValueLeftOut,
                     "EAN-13 value " + detail::quote_value(value) +
                         " does not give twelve digits: the barcode is left out");
            }
            draw_symbol(c, sym, barcode_frame(b, g), b.human_readable, bold, g.printer_dpi, g.grid_top_pt,
                        ctx.fonts);
        });
    }
}

}  // namespace labels
