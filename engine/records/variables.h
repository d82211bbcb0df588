// The variable map: thirteen values taken from one fixed-position line by
// character position and by comma position.
#pragma once

#include <string_view>
#include <vector>

#include "records/record.h"

namespace labels {

// The names in map order.
inline constexpr std::string_view VARIABLE_NAMES[13] = {"VAR1", "VAR2", "VAR3", "VAR4",  "VAR5",
                                                        "VAR6", "VAR7", "VAR8", "VAR9",  "VAR10",
                                                        "VAR15", "VAR17", "VAR18"};

// The thirteen entries of a line, always all present. Never fails.
Record parse_vars_from_line(std::u32string_view line);

// Positions of every comma of s, ascending.
std::vector<std::size_t> _comma_indices(std::u32string_view s);

// s from max(0, start) up to max(start, min(len, end)); never fails.
std::u32string_view _slice_safe(std::u32string_view s, long long start_inclusive, long long end_exclusive);

// The stripped text between comma k_left and comma k_right (counted from 1),
// or empty when s has fewer than k_right commas.
std::u32string_view _between_commas(std::u32string_view s, const std::vector<std::size_t>& commas,
                                    std::size_t k_left, std::size_t k_right);

}  // namespace labels
