/*
 * Cuts one line into the variable map's values: the first two by character position, the others
 * from between pairs of commas. The line is trimmed of its line end, its commas are located in a
 * single pass, and the pieces are written in the order of VARIABLE_NAMES. Pieces are views into
 * the caller's line until they are converted to UTF-8. A piece that the line is too short for
 * becomes an empty text, not a missing value.
 */
#include "records/variables.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "platform/utf8.h"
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
    // The end never falls before the start, so the length cannot go negative: a slice from 20 to 5
    // is empty.
    long long end = std::max(start, std::min(len, end_exclusive));
    if (start >= len) return {};
    return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::u32string_view _between_commas(std::u32string_view s, std::span<const std::size_t> commas,
                                    std::size_t k_left, std::size_t k_right) {
    // k_left must be at least 1, because k_left - 1 is an index, and no greater than k_right, or
    // the length would wrap around.
    if (commas.size() < std::max(k_left, k_right)) return {};
    std::size_t from = commas[k_left - 1] + 1;
    std::size_t to = commas[k_right - 1];
    return strip(s.substr(from, to - from));
}

}  // namespace detail

namespace {

// The most commas the map looks at: VAR18 ends at the seventeenth.
constexpr std::size_t MAP_COMMAS = 17;

// Sets a value to the UTF-8 text of `v`, in the room it has.
void set_utf8(std::optional<std::string>& value, std::u32string_view v) {
    // An existing string is cleared rather than replaced, so its storage can serve the next line.
    if (!value) value.emplace();
    value->clear();
    for (char32_t c : v) platform::append_utf8(*value, c);
}

}  // namespace

void parse_vars_into(Record& r, std::u32string_view line) {
    using namespace detail;
    std::u32string_view clean = trim_cr_lf(line);
    std::array<std::size_t, MAP_COMMAS> comma_at{};
    std::size_t found = 0;
    for (std::size_t i = 0; i < clean.size() && found < MAP_COMMAS; ++i) {
        if (clean[i] == U',') comma_at[found++] = i;
    }
    const std::span<const std::size_t> commas(comma_at.data(), found);
    auto bc = [&](std::size_t a, std::size_t b) { return _between_commas(clean, commas, a, b); };
    long long first_comma =
        found == 0 ? static_cast<long long>(clean.size()) : static_cast<long long>(commas[0]);
    // The entries kept from the record before, when they are the map's.
    bool reuse = r.entries.size() == std::size(VARIABLE_NAMES);
    for (std::size_t i = 0; reuse && i < r.entries.size(); ++i)
        reuse = r.entries[i].first == VARIABLE_NAMES[i];
    // Names are compared as well as the count, since the values below are written by index alone.
    if (!reuse) {
        r.entries.clear();
        r.entries.reserve(std::size(VARIABLE_NAMES));
        for (std::string_view name : VARIABLE_NAMES) r.entries.emplace_back(std::string(name), std::nullopt);
    }
    std::size_t at = 0;
    auto add = [&](std::u32string_view v) { set_utf8(r.entries[at++].second, v); };
    // The calls from here on must stay in the order of VARIABLE_NAMES, because each add fills the
    // next entry.
    add(strip(_slice_safe(clean, 0, 20)));
    // A first comma before position 20 leaves this value empty.
    add(strip(_slice_safe(clean, 20, first_comma)));
    // VAR3 lies between commas 1 and 2, and so on up to VAR10 between commas 8 and 9.
    for (std::size_t k = 3; k <= 10; ++k) add(bc(k - 2, k - 1));
    add(bc(13, 14));
    add(bc(15, 16));
    add(bc(16, 17));
    r.line = 0;
}

Record parse_vars_from_line(std::u32string_view line) {
    Record r;
    parse_vars_into(r, line);
    return r;
}

}  // namespace labels
