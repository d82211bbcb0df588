#include "records/variables.h"

#include <algorithm>

#include "records/decode.h"
#include "records/variables_internal.h"

namespace labels {

namespace detail {

std::vector<std::size_t> _comma_indices(std::u32string_view s) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == U',') out.push_back(i);
    }
    return out;
}

std::u32string_view _slice_safe(std::u32string_view s, long long start_inclusive, long long end_exclusive) {
    long long len = static_cast<long long>(s.size());
    long long start = std::max(0LL, start_inclusive);
    long long end = std::max(start, std::min(len, end_exclusive));
    if (start >= len) return {};
    return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::u32string_view _between_commas(std::u32string_view s, const std::vector<std::size_t>& commas,
                                    std::size_t k_left, std::size_t k_right) {
    if (commas.size() < std::max(k_left, k_right)) return {};
    std::size_t from = commas[k_left - 1] + 1;
    std::size_t to = commas[k_right - 1];
    return strip(s.substr(from, to - from));
}

}  // namespace detail

Record parse_vars_from_line(std::u32string_view line) {
    using namespace detail;
    std::u32string_view clean = trim_cr_lf(line);
    std::vector<std::size_t> commas = _comma_indices(clean);
    auto bc = [&](std::size_t a, std::size_t b) { return _between_commas(clean, commas, a, b); };
    long long first_comma =
        commas.empty() ? static_cast<long long>(clean.size()) : static_cast<long long>(commas.front());
    Record r;
    r.entries.reserve(13);
    auto add = [&](std::string_view name, std::u32string_view v) {
        r.entries.emplace_back(name, to_utf8(v));
    };
    add("VAR1", strip(_slice_safe(clean, 0, 20)));
    add("VAR2", strip(_slice_safe(clean, 20, first_comma)));
    for (std::size_t k = 3; k <= 10; ++k) add(VARIABLE_NAMES[k - 1], bc(k - 2, k - 1));
    add("VAR15", bc(13, 14));
    add("VAR17", bc(15, 16));
    add("VAR18", bc(16, 17));
    return r;
}

}  // namespace labels
