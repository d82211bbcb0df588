// The render layer's one door to the zint encoder: a symbol handle that
// deletes itself, the rule for text beyond ASCII, the encoding calls and
// the reading of a matrix symbol's modules. Internal to the barcode and
// matrix units.
#pragma once

#include <zint.h>

#include <memory>
#include <string_view>

namespace labels::zint {

// Gives a symbol back: kept for the thread's next make_symbol (a few at most), else deleted.
struct SymbolDeleter {
    void operator()(zint_symbol* s) const;
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// A symbol of zint's `symbology` (BARCODE_QRCODE and the like), its other
// input fields as a new symbol has them. Throws RenderError naming `name`
// ("QR code") when zint cannot make one. A symbol given back on this
// thread is used again (cleared, its input fields reset, as zint's manual
// allows): a new one is 35 KB to clear, two a label.
Symbol make_symbol(int symbology, std::string_view name);

// Sets the symbol to carry the bytes of UTF-8 text as they are (data mode),
// under ECI 26 (UTF-8) when they go beyond ASCII, so that scanners need not
// guess the character set.
void carry_utf8(zint_symbol& sym, std::string_view value);

// Encodes `data`: the module matrix (encode), or also the vector drawing
// that linear symbols are read from (encode_vector). Returns zint's code;
// ZINT_ERROR and above are failures, whose text is in sym.errtxt.
int encode(zint_symbol& sym, std::string_view data);
int encode_vector(zint_symbol& sym, std::string_view data);

// Whether module (row, col) of an encoded matrix symbol is dark.
inline bool dark(const zint_symbol& sym, int row, int col) {
    return ((sym.encoded_data[row][col >> 3] >> (col & 7)) & 1) != 0;
}

}  // namespace labels::zint
