#include "render/qr_mask.h"

#include <bit>
#include <cstdlib>

namespace labels::detail {

namespace {

constexpr int version_of(int size) { return (size - 17) / 4; }

// Centre coordinates of the alignment patterns of `version` (the same list
// for rows and columns); returns how many.
constexpr int alignment_centres(int version, int out[7]) {
    if (version < 2) return 0;
    const int count = version / 7 + 2;
    const int size = 17 + 4 * version;
    const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
    out[0] = 6;
    for (int i = count - 1, pos = size - 7; i >= 1; --i, pos -= step) out[i] = pos;
    return count;
}

constexpr bool is_function(int size, int row, int col) {
    if (row < 9 && col < 9) return true;          // finder, separator, format (top left)
    if (row < 9 && col >= size - 8) return true;  // finder, separator, format (top right)
    if (row >= size - 8 && col < 9) return true;  // finder, separator, format, dark module
    if (row == 6 || col == 6) return true;        // timing patterns
    const int version = version_of(size);
    if (version >= 7) {
        if (row < 6 && col >= size - 11 && col < size - 8) return true;  // version information
        if (col < 6 && row >= size - 11 && row < size - 8) return true;
    }
    int centres[7] = {};
    const int count = alignment_centres(version, centres);
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            const bool under_finder =
                (i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0);
            if (under_finder) continue;
            const int dr = row - centres[i], dc = col - centres[j];
            if (dr >= -2 && dr <= 2 && dc >= -2 && dc <= 2) return true;
        }
    }
    return false;
}

constexpr bool mask_inverts(int mask, int i, int j) {
    switch (mask) {
        case 0:
            return (i + j) % 2 == 0;
        case 1:
            return i % 2 == 0;
        case 2:
            return j % 3 == 0;
        case 3:
            return (i + j) % 3 == 0;
        case 4:
            return (i / 2 + j / 3) % 2 == 0;
        case 5:
            return (i * j) % 2 + (i * j) % 3 == 0;
        case 6:
            return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        default:
            return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

using Words = std::array<std::uint64_t, QR_WORD_MAX_SIZE>;

constexpr int WORD_VERSIONS = (QR_WORD_MAX_SIZE - 17) / 4;  // 11

constexpr std::uint64_t bit_range(int from, int to) {  // bits from..to-1
    return (to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1) & ~((std::uint64_t{1} << from) - 1);
}

// Data modules (not function patterns) of versions 1-11 as row words,
// built a word at a time; the map is symmetric, so the same words serve as
// column words.
constexpr std::array<Words, WORD_VERSIONS> make_data_words() {
    std::array<Words, WORD_VERSIONS> out{};
    for (int v = 1; v <= WORD_VERSIONS; ++v) {
        const int size = 17 + 4 * v;
        Words& w = out[v - 1];
        for (int r = 0; r < size; ++r) w[r] = bit_range(0, size) & ~(std::uint64_t{1} << 6);
        w[6] = 0;
        for (int r = 0; r < 9; ++r) w[r] &= ~bit_range(0, 9) & ~bit_range(size - 8, size);
        for (int r = size - 8; r < size; ++r) w[r] &= ~bit_range(0, 9);
        if (v >= 7) {
            for (int r = 0; r < 6; ++r) w[r] &= ~bit_range(size - 11, size - 8);
            for (int r = size - 11; r < size - 8; ++r) w[r] &= ~bit_range(0, 6);
        }
        int centres[7] = {};
        const int count = alignment_centres(v, centres);
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < count; ++j) {
                if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0)) continue;
                for (int r = centres[i] - 2; r <= centres[i] + 2; ++r) {
                    w[r] &= ~bit_range(centres[j] - 2, centres[j] + 3);
                }
            }
        }
    }
    return out;
}

// Mask patterns as row words (bit c of [mask][r] inverts (r, c)) and as
// column words (bit r of [mask][c] inverts (r, c)). Every pattern repeats
// every 12 modules both ways, so 12 bits are worked out and repeated.
constexpr std::array<Words, 8> make_mask_words(bool columns) {
    std::array<Words, 8> out{};
    for (int m = 0; m < 8; ++m) {
        for (int a = 0; a < QR_WORD_MAX_SIZE; ++a) {
            std::uint64_t period = 0;
            for (int b = 0; b < 12; ++b) {
                if (columns ? mask_inverts(m, b, a) : mask_inverts(m, a, b)) period |= std::uint64_t{1} << b;
            }
            std::uint64_t w = 0;
            for (int b = 0; b < QR_WORD_MAX_SIZE; b += 12) w |= period << b;
            out[m][a] = w;
        }
    }
    return out;
}

constexpr std::array<Words, WORD_VERSIONS> DATA_WORDS = make_data_words();
constexpr std::array<Words, 8> MASK_ROWS = make_mask_words(false);
constexpr std::array<Words, 8> MASK_COLS = make_mask_words(true);

// The two places of format bit i (0 = least significant) in a symbol.
struct Place {
    int row1, col1, row2, col2;
};
constexpr Place format_place(int size, int i) {
    Place p{};
    if (i < 6) {
        p.row1 = i, p.col1 = 8;
    } else if (i == 6) {
        p.row1 = 7, p.col1 = 8;
    } else if (i == 7) {
        p.row1 = 8, p.col1 = 8;
    } else if (i == 8) {
        p.row1 = 8, p.col1 = 7;
    } else {
        p.row1 = 8, p.col1 = 14 - i;
    }
    if (i < 8) {
        p.row2 = 8, p.col2 = size - 1 - i;
    } else {
        p.row2 = size - 15 + i, p.col2 = 8;
    }
    return p;
}

// Flips the modules of the set bits of `bits` in row words (or column
// words, with `columns`).
void flip_format(Words& w, int size, unsigned bits, bool columns) {
    for (int i = 0; i < 15; ++i) {
        if (!((bits >> i) & 1U)) continue;
        const Place p = format_place(size, i);
        if (columns) {
            w[p.col1] ^= std::uint64_t{1} << p.row1;
            w[p.col2] ^= std::uint64_t{1} << p.row2;
        } else {
            w[p.row1] ^= std::uint64_t{1} << p.col1;
            w[p.row2] ^= std::uint64_t{1} << p.col2;
        }
    }
}

// Row words to column words: bit c of a[r] moves to bit r of a[c].
void transpose(Words& a) {
    std::uint64_t m = 0x00000000FFFFFFFFULL;
    for (int j = 32; j != 0; j >>= 1, m ^= m << j) {
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const std::uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
    }
}

// Rules 1 and 3 on one line of `n` modules (bit i = module i, dark set):
// runs of five or more of one colour, 3 + 1 per module beyond five; and
// each dark-light-dark-dark-dark-light-dark with four light modules on at
// least one side (beyond the symbol counts as light), 40 once.
[[gnu::always_inline]] inline int line_penalty(std::uint64_t x, std::uint64_t valid_pairs) {
    const std::uint64_t same = ~(x ^ (x >> 1)) & valid_pairs;  // i and i+1 alike
    const std::uint64_t run5 = same & (same >> 1) & (same >> 2) & (same >> 3);
    int score = std::popcount(run5) + 2 * std::popcount(run5 & ~(run5 << 1));
    // Light then dark at i (i, i+1), and dark twice at i.
    const std::uint64_t rise = ~x & (x >> 1), pair = x & (x >> 1);
    const std::uint64_t finder = x & (rise >> 1) & (pair >> 3) & (rise >> 5);
    if (finder) {
        const std::uint64_t dark_before = (x << 1) | (x << 2) | (x << 3) | (x << 4);
        const std::uint64_t dark_after = (x >> 7) | (x >> 8) | (x >> 9) | (x >> 10);
        score += 40 * std::popcount(finder & ~(dark_before & dark_after));
    }
    return score;
}

// Rule 4: 10 for every full 5 % the dark share lies away from 50 %.
int balance_penalty(long long dark, long long total) {
    return 10 * static_cast<int>(std::llabs(20 * dark - 10 * total) / total);
}

int plain_line_score(const std::vector<std::uint8_t>& d, int size, bool columns) {
    int score = 0;
    auto at = [&](int line, int k) {
        return d[columns ? static_cast<std::size_t>(k) * size + line
                         : static_cast<std::size_t>(line) * size + k] != 0;
    };
    for (int line = 0; line < size; ++line) {
        int run = 0;
        bool colour = false;
        for (int k = 0; k < size; ++k) {
            if (k > 0 && at(line, k) == colour) {
                ++run;
                continue;
            }
            if (run >= 5) score += run - 2;
            run = 1;
            colour = at(line, k);
        }
        if (run >= 5) score += run - 2;
        for (int k = 0; k + 7 <= size; ++k) {
            if (!(at(line, k) && !at(line, k + 1) && at(line, k + 2) && at(line, k + 3) && at(line, k + 4) &&
                  !at(line, k + 5) && at(line, k + 6)))
                continue;
            bool light_before = true, light_after = true;
            for (int b = k - 4; b < k; ++b) light_before = light_before && (b < 0 || !at(line, b));
            for (int a = k + 7; a <= k + 10; ++a) light_after = light_after && (a >= size || !at(line, a));
            if (light_before || light_after) score += 40;
        }
    }
    return score;
}

}  // namespace

bool qr_is_function(int size, int row, int col) { return is_function(size, row, col); }

bool qr_mask_inverts(int mask, int row, int col) { return mask_inverts(mask, row, col); }

std::uint16_t qr_format_bits(int level, int mask) {
    static constexpr unsigned LEVEL_BITS[5] = {0, 1, 0, 3, 2};  // L 01, M 00, Q 11, H 10
    const unsigned data = (LEVEL_BITS[level] << 3) | static_cast<unsigned>(mask);
    unsigned rem = data;
    for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537U);
    return static_cast<std::uint16_t>(((data << 10) | (rem & 0x3FFU)) ^ 0x5412U);
}

std::array<int, 8> qr_mask_penalties(const QrRows& symbol, int level, int mask_used) {
    const int n = symbol.size;
    const Words& data = DATA_WORDS[version_of(n) - 1];
    const unsigned format_used = qr_format_bits(level, mask_used);
    // The symbol without its mask and with no format bits set.
    Words rows{}, cols{};
    for (int r = 0; r < n; ++r) rows[r] = symbol.row[r] ^ (MASK_ROWS[mask_used][r] & data[r]);
    flip_format(rows, n, format_used, false);
    cols = rows;
    transpose(cols);
    const std::uint64_t valid_pairs = (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1) >> 1;
    const long long total = static_cast<long long>(n) * n;

    std::array<int, 8> out{};
    for (int m = 0; m < 8; ++m) {
        Words r_m, c_m;  // the first n words are set; flip_format and the rules read no others
        for (int i = 0; i < n; ++i) {
            r_m[i] = rows[i] ^ (MASK_ROWS[m][i] & data[i]);
            c_m[i] = cols[i] ^ (MASK_COLS[m][i] & data[i]);
        }
        const unsigned format = qr_format_bits(level, m);
        flip_format(r_m, n, format, false);
        flip_format(c_m, n, format, true);
        int score = 0;
        long long dark = 0;
        for (int i = 0; i < n; ++i) {
            score += line_penalty(r_m[i], valid_pairs) + line_penalty(c_m[i], valid_pairs);
            dark += std::popcount(r_m[i]);
        }
        // Rule 2: 3 for every 2 x 2 block of one colour.
        std::uint64_t same_prev = ~(r_m[0] ^ (r_m[0] >> 1)) & valid_pairs;
        for (int i = 1; i < n; ++i) {
            const std::uint64_t same = ~(r_m[i] ^ (r_m[i] >> 1)) & valid_pairs;
            score += 3 * std::popcount(same_prev & same & ~(r_m[i] ^ r_m[i - 1]));
            same_prev = same;
        }
        out[m] = score + balance_penalty(dark, total);
    }
    return out;
}

int qr_choose_mask(QrRows& symbol, int level, int mask_used) {
    const std::array<int, 8> penalty = qr_mask_penalties(symbol, level, mask_used);
    int best = 0;
    for (int m = 1; m < 8; ++m) {
        if (penalty[m] < penalty[best]) best = m;
    }
    if (best != mask_used) {
        const Words& data = DATA_WORDS[version_of(symbol.size) - 1];
        for (int r = 0; r < symbol.size; ++r) {
            symbol.row[r] ^= (MASK_ROWS[mask_used][r] ^ MASK_ROWS[best][r]) & data[r];
        }
        flip_format(symbol.row, symbol.size, qr_format_bits(level, mask_used) ^ qr_format_bits(level, best),
                    false);
    }
    return best;
}

int qr_penalty(const std::vector<std::uint8_t>& dark, int size) {
    int score = plain_line_score(dark, size, false) + plain_line_score(dark, size, true);
    for (int r = 0; r + 1 < size; ++r) {
        for (int c = 0; c + 1 < size; ++c) {
            const bool k = dark[static_cast<std::size_t>(r) * size + c] != 0;
            if ((dark[static_cast<std::size_t>(r) * size + c + 1] != 0) == k &&
                (dark[static_cast<std::size_t>(r + 1) * size + c] != 0) == k &&
                (dark[static_cast<std::size_t>(r + 1) * size + c + 1] != 0) == k)
                score += 3;
        }
    }
    long long count = 0;
    for (std::uint8_t d : dark) count += d != 0;
    return score + balance_penalty(count, static_cast<long long>(size) * size);
}

namespace {

// Rewrites the data modules (where `function` is 0) from mask `from` to
// mask `to` and writes the format information of `to`.
void remask(std::vector<std::uint8_t>& dark, const std::vector<std::uint8_t>& function, int size, int level,
            int from, int to) {
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * size + c;
            if (!function[i] && mask_inverts(from, r, c) != mask_inverts(to, r, c)) dark[i] = dark[i] ? 0 : 1;
        }
    }
    const unsigned format = qr_format_bits(level, to);
    for (int i = 0; i < 15; ++i) {
        const Place p = format_place(size, i);
        const std::uint8_t bit = (format >> i) & 1U;
        dark[static_cast<std::size_t>(p.row1) * size + p.col1] = bit;
        dark[static_cast<std::size_t>(p.row2) * size + p.col2] = bit;
    }
}

std::vector<std::uint8_t> function_map(int size) {
    std::vector<std::uint8_t> f(static_cast<std::size_t>(size) * size);
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) f[static_cast<std::size_t>(r) * size + c] = is_function(size, r, c);
    }
    return f;
}

}  // namespace

void qr_remask(std::vector<std::uint8_t>& dark, int size, int level, int from, int to) {
    remask(dark, function_map(size), size, level, from, to);
}

int qr_choose_mask(std::vector<std::uint8_t>& dark, int size, int level, int mask_used) {
    const std::vector<std::uint8_t> function = function_map(size);
    int best = 0, best_penalty = 0;
    std::vector<std::uint8_t> candidate = dark;
    for (int m = 0; m < 8; ++m) {
        remask(candidate, function, size, level, m == 0 ? mask_used : m - 1, m);
        const int penalty = qr_penalty(candidate, size);
        if (m == 0 || penalty < best_penalty) best = m, best_penalty = penalty;
    }
    remask(dark, function, size, level, mask_used, best);
    return best;
}

}  // namespace labels::detail
