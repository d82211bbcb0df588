#include "syntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "pdf/error.h"
#include "platform/utf8.h"

namespace pdf::detail {

void check_finite(double v) {
    if (!std::isfinite(v)) throw Error("cannot write a number that is not finite");
}

namespace {

// std::llround for |x| < 2^53 without the library call: the truncation
// and the fraction it leaves are exact there.
inline long long round_half_away(double x) {
    long long i = static_cast<long long>(x);
    const double frac = x - static_cast<double>(i);
    if (frac >= 0.5) {
        ++i;
    } else if (frac <= -0.5) {
        --i;
    }
    return i;
}

// The fraction f / 1000 (1 <= f <= 999) as it follows the whole part: the
// point and its digits without trailing zeros (".5", ".25", ".125").
struct Thousandths {
    char text[4];
    std::uint8_t size;
};
constexpr std::array<Thousandths, 1000> THOUSANDTHS = [] {
    std::array<Thousandths, 1000> t{};
    for (int f = 1; f < 1000; ++f) {
        const char digits[3] = {static_cast<char>('0' + f / 100), static_cast<char>('0' + f / 10 % 10),
                                static_cast<char>('0' + f % 10)};
        int n = 3;
        while (digits[n - 1] == '0') --n;
        t[f].text[0] = '.';
        for (int i = 0; i < n; ++i) t[f].text[1 + i] = digits[i];
        t[f].size = static_cast<std::uint8_t>(n + 1);
    }
    return t;
}();

// "00" to "99".
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// append_number for the values that fit 64 bits at `decimals` digits
// (below 9e15 in units of the last digit), with the scale known here so
// that its divisions are multiplications.
template <int DECIMALS>
void append_scaled(std::string& out, double v) {
    constexpr long long SCALE = [] {
        long long s = 1;
        for (int i = 0; i < DECIMALS; ++i) s *= 10;
        return s;
    }();
    const long long n = round_half_away(v * static_cast<double>(SCALE));
    // Written from the end of `buf`; the fraction's four bytes may run past `end`.
    char buf[40];
    char* const end = buf + 32;
    char* p = end;
    const bool negative = n < 0;
    const unsigned long long u =
        negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    unsigned long long whole = u / static_cast<unsigned long long>(SCALE);
    unsigned long long frac = u % static_cast<unsigned long long>(SCALE);
    if (frac) {
        if constexpr (DECIMALS == 3) {
            const Thousandths& t = THOUSANDTHS[frac];
            p -= t.size;
            std::memcpy(p, t.text, sizeof t.text);
        } else {
            int digits = DECIMALS;
            while (frac % 10 == 0) {
                frac /= 10;
                --digits;
            }
            for (int i = 0; i < digits; ++i) {
                *--p = static_cast<char>('0' + frac % 10);
                frac /= 10;
            }
            *--p = '.';
        }
    }
    while (whole >= 100) {
        p -= 2;
        std::memcpy(p, &DIGIT_PAIRS[2 * (whole % 100)], 2);
        whole /= 100;
    }
    if (whole >= 10) {
        p -= 2;
        std::memcpy(p, &DIGIT_PAIRS[2 * whole], 2);
    } else {
        *--p = static_cast<char>('0' + whole);
    }
    if (negative && u != 0) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
}

}  // namespace

void append_number(std::string& out, double v, int decimals) {
    static constexpr double LIMIT[] = {9e15, 9e14, 9e13, 9e12, 9e11, 9e10, 9e9};  // 9e15 / 10^decimals
    if (std::fabs(v) < LIMIT[decimals]) {  // never true of a NaN or an infinity
        switch (decimals) {
            case 0:
                return append_scaled<0>(out, v);
            case 1:
                return append_scaled<1>(out, v);
            case 2:
                return append_scaled<2>(out, v);
            case 3:
                return append_scaled<3>(out, v);
            case 4:
                return append_scaled<4>(out, v);
            case 5:
                return append_scaled<5>(out, v);
            default:
                return append_scaled<6>(out, v);
        }
    }
    check_finite(v);
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    char* end = res.ptr;
    char* dot = std::find(buf, end, '.');
    if (dot != end) {
        while (end > dot && (end[-1] == '0')) --end;
        if (end == dot + 1) end = dot;
    }
    out.append(buf, static_cast<std::size_t>(end - buf));
}

void append_int(std::string& out, long long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void append_literal(std::string& out, std::string_view bytes) {
    out.push_back('(');
    for (char ch : bytes) {
        switch (ch) {
            case '(':
                out.append("\\(");
                break;
            case ')':
                out.append("\\)");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\n':
                out.append("\\n");
                break;
            default:
                out.push_back(ch);
        }
    }
    out.push_back(')');
}

void append_text_string(std::string& out, std::string_view utf8) {
    const std::u32string cps = platform::from_utf8(utf8);
    bool latin = std::all_of(cps.begin(), cps.end(), [](char32_t c) {
        return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF && c != 0xAD);
    });
    if (latin) {
        std::string bytes;
        for (char32_t c : cps) bytes.push_back(static_cast<char>(c));
        append_literal(out, bytes);
        return;
    }
    static constexpr char HEX[] = "0123456789ABCDEF";
    auto unit = [&](unsigned u) {
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(u >> shift) & 0xF]);
    };
    out.append("<FEFF");
    for (char32_t c : cps) {
        if (c >= 0x10000) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
    out.push_back('>');
}

std::string date_string(const platform::LocalTime& t) {
    char buf[40];
    int off = t.utc_offset_min;
    char sign = off < 0 ? '-' : '+';
    off = std::abs(off);
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, sign, off / 60, off % 60);
    return buf;
}

}  // namespace pdf::detail
