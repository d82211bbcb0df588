// Internals of the variable map: the cutting rules, open to its tests.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace labels::detail {

// Positions of every comma of s, ascending.
std::vector<std::size_t> _comma_indices(std::u32string_view s);

// s from max(0, start) up to max(start, min(len, end)); never fails.
std::u32string_view _slice_safe(std::u32string_view s, long long start_inclusive, long long end_exclusive);

// The stripped text between comma k_left and comma k_right (counted from 1),
// or empty when s has fewer than k_right commas.
std::u32string_view _between_commas(std::u32string_view s, std::span<const std::size_t> commas,
                                    std::size_t k_left, std::size_t k_right);

}  // namespace labels::detail
