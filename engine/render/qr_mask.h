// Choosing a QR Code symbol's data mask without asking the encoder to try all
// eight: the symbol is encoded once at a fixed mask, that mask is undone from
// the data modules, the eight candidates are scored with the four penalty
// rules exactly as zint scores them, and the winner is applied with its
// format information. The result is the symbol of zint's automatic choice.
// Internal to the QR element; the tests use it directly.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace labels::detail {

// Largest symbol side (modules) the word-wise path handles: one 64-bit word
// a row, versions 1 to 11. Larger symbols take the plain path.
inline constexpr int QR_WORD_MAX_SIZE = 64;

// Is module (row, col) of a symbol `size` modules a side part of a function
// pattern: finder patterns with their separators, timing patterns, alignment
// patterns, format information, version information or the dark module?
bool qr_is_function(int size, int row, int col);

// Does data mask `mask` (0-7) invert module (row, col)?
bool qr_mask_inverts(int mask, int row, int col);

// The 15 bits of format information for `level` (1 L, 2 M, 3 Q, 4 H) and
// `mask`, BCH protected and XOR-ed with 101010000010010.
std::uint16_t qr_format_bits(int level, int mask);

// A symbol as one 64-bit word a row: bit c of row[r] is module (r, c), set
// for dark. Only for size <= QR_WORD_MAX_SIZE; bits at and above size are 0.
struct QrRows {
    int size = 0;
    std::array<std::uint64_t, QR_WORD_MAX_SIZE> row{};
};

// The penalties of the eight masks (index = mask) for a symbol encoded at
// level `level` with mask `mask_used`, each scored on the whole symbol with
// that mask's format information. Word-wise; size <= QR_WORD_MAX_SIZE.
std::array<int, 8> qr_mask_penalties(const QrRows& symbol, int level, int mask_used);

// Rewrites `symbol` (level `level`, mask `mask_used`) with the mask zint's
// automatic choice takes: the lowest penalty, the lowest mask among equals.
// Returns that mask. Word-wise; size <= QR_WORD_MAX_SIZE.
int qr_choose_mask(QrRows& symbol, int level, int mask_used);

// The same on a size x size matrix (row-major, nonzero = dark), any size:
// the plain reference, also the path for symbols above version 11.
int qr_penalty(const std::vector<std::uint8_t>& dark, int size);
void qr_remask(std::vector<std::uint8_t>& dark, int size, int level, int from, int to);
int qr_choose_mask(std::vector<std::uint8_t>& dark, int size, int level, int mask_used);

}  // namespace labels::detail
