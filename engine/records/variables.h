// The variable map: thirteen values taken from one fixed-position line by
// character position and by comma position.
#pragma once

#include <string_view>

#include "labels/record.h"

namespace labels {

// The names in map order.
inline constexpr std::string_view VARIABLE_NAMES[13] = {"VAR1",  "VAR2",  "VAR3", "VAR4", "VAR5",
                                                        "VAR6",  "VAR7",  "VAR8", "VAR9", "VAR10",
                                                        "VAR15", "VAR17", "VAR18"};

// The thirteen entries of a line, always all present. Never fails.
Record parse_vars_from_line(std::u32string_view line);
// The same entries written into `r` (its line set to 0), in the room its
// values have when `r` holds the map's entries already (a record reused
// from line to line).
void parse_vars_into(Record& r, std::u32string_view line);

}  // namespace labels
