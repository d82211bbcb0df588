// Lengths on the page: the layout gives millimetres, drawing is in points.
#pragma once

namespace labels {

inline constexpr double MM_TO_PT = 2.834645669291339;  // 72 / 25.4

// Millimetres to points.
constexpr double mm(double x) { return x * MM_TO_PT; }

}  // namespace labels
