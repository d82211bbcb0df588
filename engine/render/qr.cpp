#include "render/qr.h"

#include "render/qr_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "labels/errors.h"
#include "platform/per_thread.h"
#include "render/matrix.h"
#include "render/qr_mask.h"
#include "render/element.h"
#include "render/units.h"
#include "render/values.h"
#include "render/zint_symbol.h"

namespace labels {

namespace {

constexpr int PIXELS_PER_MODULE = 10;

// zint encodes at this mask; detail::qr_choose_mask then switches to the mask
// zint's own choice would take, at a fraction of the cost of that choice.
constexpr int ENCODED_MASK = 0;

// The zint releases whose automatic mask choice qr_choose_mask reproduces
// (2.11.x); with any other the choice is left to zint.
bool fast_mask_choice() { return ZBarcode_Version() / 100 == 211; }

// The raster's side for n pixels; throws for more than QR_MAX_RASTER_SIDE.
int raster_side(long long n) {
    if (n > QR_MAX_RASTER_SIDE) throw RenderError("QR code box is too large");
    return static_cast<int>(n);
}

// The quiet zone in whole modules: `border` cut to its whole part.
int border_modules(double border) { return static_cast<int>(std::trunc(border)); }

std::string_view level_name(QrLevel level) {
    for (const auto& e : QR_LEVELS) {
        if (e.level == level) return e.key;
    }
    return "M";
}

}  // namespace

QrMatrix encode_qr(std::string_view value, QrLevel level) {
    zint::Symbol sym = zint::make_symbol(BARCODE_QRCODE, "QR code");
    sym->option_1 = static_cast<int>(level);
    zint::carry_utf8(*sym, value);
    const bool choose_here = fast_mask_choice();
    if (choose_here) sym->option_3 = (ENCODED_MASK + 1) << 8;
    const int rc = zint::encode(*sym, value);
    if (rc >= ZINT_ERROR) {
        if (rc == ZINT_ERROR_TOO_LONG) {
            throw RenderError("QR code value of " + std::to_string(value.size()) +
                              " bytes is too long for level " + std::string(level_name(level)) +
                              " (at most 2953 bytes at L, 2331 at M, 1663 at Q, 1273 at H)");
        }
        throw RenderError("QR code value cannot be encoded: " + std::string(sym->errtxt));
    }
    QrMatrix m;
    m.size = sym->width;
    m.dark.resize(static_cast<std::size_t>(m.size) * m.size);
    const int lvl = static_cast<int>(level);
    if (choose_here && m.size <= detail::QR_WORD_MAX_SIZE) {
        detail::QrRows rows;
        rows.size = m.size;
        for (int r = 0; r < m.size; ++r) {
            std::uint64_t w = 0;
            for (int b = 0; b < (m.size + 7) / 8; ++b) w |= std::uint64_t{sym->encoded_data[r][b]} << (8 * b);
            rows.row[r] = m.size == 64 ? w : w & ((std::uint64_t{1} << m.size) - 1);
        }
        detail::qr_choose_mask(rows, lvl, ENCODED_MASK);
        m.rows.assign(rows.row.begin(), rows.row.begin() + m.size);
        // Each byte of a row's word as the eight module bytes it stands for.
        using Modules = std::array<std::uint8_t, 8>;
        static constexpr std::array<Modules, 256> BYTES_OF_BITS = [] {
            std::array<Modules, 256> t{};
            for (unsigned v = 0; v < 256; ++v) {
                for (int i = 0; i < 8; ++i) t[v][i] = (v >> i) & 1;
            }
            return t;
        }();
        for (int r = 0; r < m.size; ++r) {
            std::uint8_t* out = m.dark.data() + static_cast<std::size_t>(r) * m.size;
            for (int col = 0; col < m.size; col += 8) {
                std::memcpy(out + col, BYTES_OF_BITS[(rows.row[r] >> col) & 0xFF].data(),
                            static_cast<std::size_t>(std::min(8, m.size - col)));
            }
        }
        return m;
    }
    for (int r = 0; r < sym->rows; ++r) {
        for (int col = 0; col < m.size; ++col)
            m.dark[static_cast<std::size_t>(r) * m.size + col] = zint::dark(*sym, r, col);
    }
    if (choose_here) detail::qr_choose_mask(m.dark, m.size, lvl, ENCODED_MASK);
    return m;
}

namespace detail {

namespace {

// What qr_raster_bits works with besides the raster it returns.
struct RasterScratch {
    struct Run {
        int module, from, to;  // pixels [from, to) of a row sample module column `module`
    };
    std::vector<int>
        module_of;          // by pixel: the module it samples (the quiet zone below 0 or past the symbol)
    std::vector<Run> runs;  // the module columns, left to right
    // For rasters of `spread_k` pixels a module: by the light bits of eight
    // modules (the first lowest), their 8 * spread_k pixels' bits (the first
    // module's highest).
    int spread_k = 0;
    std::array<std::uint64_t, 256> spread{};
};

platform::PerThread<RasterScratch> raster_scratch;

// Pixels a module up to which rows are made eight modules at a time.
constexpr int SPREAD_MAX_K = 7;

void make_spread(RasterScratch& s, int k) {
    if (s.spread_k == k) return;
    const std::uint64_t module = (std::uint64_t{1} << k) - 1;
    for (unsigned v = 0; v < 256; ++v) {
        std::uint64_t bits = 0;
        for (int j = 0; j < 8; ++j) bits = (bits << k) | ((v >> j) & 1 ? module : 0);
        s.spread[v] = bits;
    }
    s.spread_k = k;
}

// Appends pixels to a row of one-bit pixels, the first pixel highest.
class BitRow {
public:
    explicit BitRow(std::uint8_t* out) : out_(out) {}

    // `count` pixels (at most 56), the first in the highest of the low
    // `count` bits of `bits`. Whole groups of 32 pixels go out at once.
    void add_bits(std::uint64_t bits, int count) {
        if (count > 32) {
            add_bits(bits >> 32, count - 32);
            bits &= 0xFFFFFFFFu;
            count = 32;
        }
        acc_ = (acc_ << count) | bits;  // fewer than 32 held before, so below 64 now
        held_ += count;
        if (held_ >= 32) {
            held_ -= 32;
            const auto word = static_cast<std::uint32_t>(acc_ >> held_);
            out_[0] = static_cast<std::uint8_t>(word >> 24);
            out_[1] = static_cast<std::uint8_t>(word >> 16);
            out_[2] = static_cast<std::uint8_t>(word >> 8);
            out_[3] = static_cast<std::uint8_t>(word);
            out_ += 4;
        }
    }

    // `count` pixels, white or not.
    void add(bool white, long long count) {
        while (count > 0) {
            const int take = static_cast<int>(std::min<long long>(count, 32));
            add_bits(white ? (std::uint64_t{1} << take) - 1 : 0, take);
            count -= take;
        }
    }

    // The last pixels, their last byte filled with clear bits.
    void finish() {
        while (held_ >= 8) {
            held_ -= 8;
            *out_++ = static_cast<std::uint8_t>(acc_ >> held_);
        }
        if (held_ > 0) *out_++ = static_cast<std::uint8_t>(acc_ << (8 - held_));
        held_ = 0;
    }

private:
    std::uint8_t* out_;
    std::uint64_t acc_ = 0;
    int held_ = 0;
};

}  // namespace

std::vector<std::uint8_t> qr_raster_bits(const QrMatrix& m, int border, int n) {
    if (border < 0) throw RenderError("QR code border must not be negative, got " + std::to_string(border));
    if (n <= 0) throw RenderError("QR code box is smaller than one point");
    // The full raster is (modules + 2 border) * 10 pixels a side; output
    // pixel i samples its pixel floor((i + 0.5) * full / n).
    const long long full = static_cast<long long>(m.size + 2 * border) * PIXELS_PER_MODULE;
    // The working rows and runs are the thread's, kept from raster to raster.
    RasterScratch& scratch = raster_scratch.get();
    std::vector<int>& module_of = scratch.module_of;
    module_of.resize(static_cast<std::size_t>(n));
    // src = ((2i + 1) * full) / (2n), stepped from pixel to pixel by its
    // quotient and remainder rather than divided anew.
    const long long den = 2LL * n, step = 2 * full;
    long long src = full / den, rem = full % den;
    for (int i = 0; i < n; ++i) {
        module_of[static_cast<std::size_t>(i)] = static_cast<int>(src / PIXELS_PER_MODULE) - border;
        src += step / den;
        rem += step % den;
        if (rem >= den) {
            rem -= den;
            ++src;
        }
    }
    // The module columns as runs of pixels (module_of never falls), those
    // of the quiet zone left out, which stays white.
    std::vector<RasterScratch::Run>& runs = scratch.runs;
    runs.clear();
    for (int x = 0; x < n;) {
        const int col = module_of[static_cast<std::size_t>(x)];
        int end = x + 1;
        while (end < n && module_of[static_cast<std::size_t>(end)] == col) ++end;
        if (col >= 0 && col < m.size) runs.push_back({col, x, end});
        x = end;
    }
    const std::size_t row_bytes = (static_cast<std::size_t>(n) + 7) / 8;
    std::vector<std::uint8_t> bits(row_bytes * static_cast<std::size_t>(n));
    // Every module k pixels, as a raster of a whole number of pixels a
    // module has them: a row is made eight modules at a time.
    const long long side = m.size + 2LL * border;
    const int k = n % side == 0 ? static_cast<int>(n / side) : 0;
    const bool even = k >= 1 && k <= SPREAD_MAX_K && runs.size() == static_cast<std::size_t>(m.size) &&
                      runs.front().from == border * k &&
                      std::all_of(runs.begin(), runs.end(),
                                  [k](const RasterScratch::Run& r) { return r.to - r.from == k; });
    if (even) make_spread(scratch, k);
    for (int y = 0; y < n; ++y) {
        const int row = module_of[static_cast<std::size_t>(y)];
        std::uint8_t* out = bits.data() + static_cast<std::size_t>(y) * row_bytes;
        if (y > 0 && row == module_of[static_cast<std::size_t>(y) - 1]) {
            std::memcpy(out, out - row_bytes, row_bytes);  // same module row as the line above
            continue;
        }
        BitRow line(out);
        if (row < 0 || row >= m.size || runs.empty()) {
            line.add(true, n);  // a row of the quiet zone
        } else {
            const std::uint8_t* dark = m.dark.data() + static_cast<std::size_t>(row) * m.size;
            line.add(true, runs.front().from);
            if (even) {
                // Eight modules at a time, their light bits from the row's
                // word or from its module bytes; the last group may be short.
                const bool words = m.rows.size() == static_cast<std::size_t>(m.size);
                for (int col = 0; col < m.size; col += 8) {
                    const int count = std::min(8, m.size - col);
                    unsigned light = 0;
                    if (words) {
                        light =
                            static_cast<unsigned>(~(m.rows[static_cast<std::size_t>(row)] >> col)) & 0xFFu;
                    } else {
                        for (int j = 0; j < count; ++j) light |= unsigned{dark[col + j] == 0} << j;
                    }
                    line.add_bits(scratch.spread[light] >> (k * (8 - count)), k * count);
                }
            } else {
                for (const RasterScratch::Run& r : runs) line.add(!dark[r.module], r.to - r.from);
            }
            line.add(true, n - runs.back().to);
        }
        line.finish();
    }
    return bits;
}

std::vector<std::uint8_t> qr_raster(const QrMatrix& m, int border, int n) {
    const std::vector<std::uint8_t> bits = qr_raster_bits(m, border, n);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    pdf::bits_to_grey(bits.data(), n, n, px.data());
    return px;
}

int qr_pixels(const QrMatrix& m, int border, double size_pt) { return qr_pixels(m.size, border, size_pt); }

int qr_pixels(int modules, int border, double size_pt) {
    if (border < 0) throw RenderError("QR code border must not be negative, got " + std::to_string(border));
    long long side = modules + 2LL * border;
    long long n = static_cast<long long>(std::trunc(size_pt));
    long long k = std::max(1LL, (n + side - 1) / side);
    return raster_side(k * side);
}

long long qr_grid_start(double start_pt, double size_pt, long long symbol_dots, int dpi) {
    const double dot = 72.0 / dpi;
    const double first = start_pt / dot, last = (start_pt + size_pt) / dot;
    const double ideal = first + ((last - first) - static_cast<double>(symbol_dots)) / 2;
    long long at = std::llround(ideal);
    const long long lo = static_cast<long long>(std::ceil(first - 1e-9));
    const long long hi = static_cast<long long>(std::floor(last + 1e-9)) - symbol_dots;
    if (lo <= hi) at = std::clamp(at, lo, hi);
    return at;
}

}  // namespace detail

QrMatrix encode_matrix(std::string_view value, MatrixSymbology symbology, QrLevel level) {
    if (symbology == MatrixSymbology::Qr) return encode_qr(value, level);
    return encode_datamatrix(value, is_gs1(symbology));
}

int qr_module_dots(long long side, double x_pt, double y_pt, double size_pt, int dpi, double grid_top_pt) {
    // The whole dots inside the box along one axis, from where the grid
    // starts (the left edge, the top edge down); a hair of slack so that
    // edges that lie on the grid count as on it.
    auto inside = [&](double start_pt) {
        const double first = start_pt * dpi / 72.0, last = (start_pt + size_pt) * dpi / 72.0;
        return std::floor(last + 1e-9) - std::ceil(first - 1e-9);
    };
    const double from_top = grid_top_pt - (y_pt + size_pt);
    const double k = std::floor(std::min(inside(x_pt), inside(from_top)) / static_cast<double>(side));
    return static_cast<int>(std::clamp(k, 1.0, 1e6));
}

namespace {

// A prepared symbol: nothing for an empty value, else the matrix handed to
// `place`, which sets the raster; any failure is kept, never thrown.
template <class Place>
PreparedQr prepared(std::string_view value, MatrixSymbology symbology, QrLevel level, Place place) {
    PreparedQr p;
    try {
        if (value.empty()) {
            p.skip = true;
            return p;
        }
        place(p, encode_matrix(value, symbology, level));
    } catch (...) {
        p = PreparedQr{};
        p.error = std::current_exception();
    }
    return p;
}

}  // namespace

pdf::Rect qr_box(const QRConfig& q, const LabelGeometry& g) {
    return {g.x_pt + (g.margin_pt + mm(q.x_mm)), g.y_pt + (g.margin_pt + mm(q.y_mm)), mm(q.size_mm),
            mm(q.size_mm)};
}

MatrixPlacement matrix_placement(const pdf::Rect& box_pt, int modules, double border,
                                 std::optional<int> printer_dpi, double grid_top_pt) {
    MatrixPlacement p;
    p.box = box_pt;
    p.border = border_modules(border);
    p.side = modules + 2LL * std::max(p.border, 0);
    if (!printer_dpi) return p;
    const int dpi = *printer_dpi;
    p.module_dots = qr_module_dots(p.side, box_pt.x, box_pt.y, box_pt.width, dpi, grid_top_pt);
    const long long n = p.module_dots * p.side;
    const double dot = 72.0 / dpi;
    // Across from the left edge; down from the top edge to the symbol's top.
    const long long x0 = detail::qr_grid_start(box_pt.x, box_pt.width, n, dpi);
    const long long top0 =
        detail::qr_grid_start(grid_top_pt - (box_pt.y + box_pt.width), box_pt.width, n, dpi);
    p.placed = pdf::Rect{static_cast<double>(x0) * dot, grid_top_pt - static_cast<double>(top0 + n) * dot,
                         static_cast<double>(n) * dot, static_cast<double>(n) * dot};
    return p;
}

int matrix_raster_side(const pdf::Rect& box_pt, int modules, double border, std::optional<int> printer_dpi,
                       double grid_top_pt) {
    const double size_pt = box_pt.width;
    if (!printer_dpi) {
        if (!std::isfinite(size_pt) || size_pt >= 1e6) throw RenderError("QR code size out of range");
        return detail::qr_pixels(modules, border_modules(border), size_pt);
    }
    if (!std::isfinite(size_pt) || size_pt >= 1e6 || !std::isfinite(box_pt.x) || !std::isfinite(box_pt.y)) {
        throw RenderError("QR code size out of range");
    }
    if (size_pt < 1) throw RenderError("QR code box is smaller than one point");
    const MatrixPlacement at = matrix_placement(box_pt, modules, border, printer_dpi, grid_top_pt);
    if (at.border < 0) {
        throw RenderError("QR code border must not be negative, got " + std::to_string(at.border));
    }
    return raster_side(at.module_dots * at.side);
}

namespace {

// The pixels of a prepared symbol, grey or a bit each.
enum class Pixels : std::uint8_t { Grey, Bits };

void set_raster(PreparedQr& p, const QrMatrix& m, int border, Pixels pixels) {
    if (pixels == Pixels::Bits) {
        p.bits = detail::qr_raster_bits(m, border, p.pixels);
    } else {
        p.raster = detail::qr_raster(m, border, p.pixels);
    }
}

PreparedQr prepare_matrix(std::string_view value, const pdf::Rect& box_pt, QrLevel level, double border,
                          std::optional<int> printer_dpi, MatrixSymbology symbology, double grid_top_pt,
                          Pixels pixels) {
    if (!printer_dpi) {
        return prepared(value, symbology, level, [&](PreparedQr& p, const QrMatrix& m) {
            p.pixels = matrix_raster_side({0, 0, box_pt.width, box_pt.width}, m.size, border, std::nullopt);
            set_raster(p, m, border_modules(border), pixels);
        });
    }
    return prepared(value, symbology, level, [&](PreparedQr& p, const QrMatrix& m) {
        p.pixels = matrix_raster_side(box_pt, m.size, border, printer_dpi, grid_top_pt);
        const MatrixPlacement at = matrix_placement(box_pt, m.size, border, printer_dpi, grid_top_pt);
        set_raster(p, m, at.border, pixels);
        p.placed = at.placed;
    });
}

}  // namespace

PreparedQr prepare_qr(std::string_view value, const pdf::Rect& box_pt, QrLevel level, double border,
                      std::optional<int> printer_dpi, MatrixSymbology symbology, double grid_top_pt) {
    return prepare_matrix(value, box_pt, level, border, printer_dpi, symbology, grid_top_pt, Pixels::Grey);
}

PreparedQr prepare_qr(std::string_view value, double size_pt, QrLevel level, double border,
                      MatrixSymbology symbology) {
    return prepare_matrix(value, {0, 0, size_pt, size_pt}, level, border, std::nullopt, symbology, 0,
                          Pixels::Grey);
}

void draw_qr(pdf::Canvas& c, const PreparedQr& qr, double x_pt, double y_pt, double size_pt) {
    if (qr.error) std::rethrow_exception(qr.error);
    if (qr.skip) return;
    const pdf::Rect at = qr.placed ? *qr.placed : pdf::Rect{x_pt, y_pt, size_pt, size_pt};
    if (!qr.bits.empty()) {
        c.draw_inline_bits(qr.bits.data(), qr.pixels, qr.pixels, at.x, at.y, at.width, at.height);
    } else {
        c.draw_inline_grey(qr.raster.data(), qr.pixels, qr.pixels, at.x, at.y, at.width, at.height);
    }
}

void draw_qr(pdf::Canvas& c, std::string_view value, double x_pt, double y_pt, double size_pt, QrLevel level,
             double border) {
    draw_qr(c, prepare_qr(value, size_pt, level, border), x_pt, y_pt, size_pt);
}

std::size_t qr_raster_bytes_bound(const Layout& layout) {
    constexpr double MAX_SIDE = QR_MAX_RASTER_SIDE;  // prepare_qr refuses larger rasters
    constexpr double MAX_MODULES = 177;              // version 40
    double total = 0;
    for (const QRConfig& q : layout.qrs) {
        const double size_pt = std::fabs(mm(q.size_mm));
        double n = size_pt;
        if (layout.page.printer_dpi) n = std::max(n, size_pt * *layout.page.printer_dpi / 72.0);
        n = std::min(MAX_SIDE, n + MAX_MODULES + 2 * std::max(0.0, q.border) + 1);
        total += n * n;
    }
    return static_cast<std::size_t>(std::min(total, 1e15));
}

std::vector<PreparedQr> prepare_qrs(const Layout& layout, const Record& record, const LabelGeometry& g) {
    std::vector<PreparedQr> out(layout.qrs.size());
    for (std::size_t i = 0; i < layout.qrs.size(); ++i) {
        const QRConfig& q = layout.qrs[i];
        try {
            out[i] = prepare_matrix(element_value(q.value_template, q.field, record), qr_box(q, g),
                                    q.error_correction, q.border, g.printer_dpi, q.symbology, g.grid_top_pt,
                                    Pixels::Bits);
        } catch (...) {
            out[i].error = std::current_exception();  // the template
        }
        if (out[i].error) break;  // drawing stops at the first failure
    }
    return out;
}

std::vector<PreparedQr> prepare_qrs(const Layout& layout, const Record& record) {
    return prepare_qrs(layout, record, label_geometry(layout.page));
}

void draw_qrs(pdf::Canvas& c, const Layout& layout, std::span<const PreparedQr> prepared,
              const LabelGeometry& g) {
    for (std::size_t i = 0; i < layout.qrs.size() && i < prepared.size(); ++i) {
        const pdf::Rect box = qr_box(layout.qrs[i], g);
        draw_element(ElementList::Qrs, i, [&] { draw_qr(c, prepared[i], box.x, box.y, box.width); });
    }
}

std::string zint_version() {
    const int v = ZBarcode_Version();  // major * 10000 + minor * 100 + release
    return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." + std::to_string(v % 100);
}

}  // namespace labels
