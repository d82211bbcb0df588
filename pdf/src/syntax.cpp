#include "syntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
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
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool negative = n < 0;
    const unsigned long long u =
        negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    unsigned long long whole = u / static_cast<unsigned long long>(SCALE);
    unsigned long long frac = u % static_cast<unsigned long long>(SCALE);
    if (frac) {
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
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (negative && u != 0) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
}

}  // namespace

void append_number(std::string& out, double v, int decimals) {
    check_finite(v);
    static constexpr double LIMIT[] = {9e15, 9e14, 9e13, 9e12, 9e11, 9e10, 9e9};  // 9e15 / 10^decimals
    if (std::fabs(v) < LIMIT[decimals]) {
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
