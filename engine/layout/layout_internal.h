// Helpers of the layout loader that other units share: how a message
// quotes a value.
#pragma once

#include <string>
#include <string_view>

namespace labels::detail {

// The value in single quotes for a message, as the loader quotes a bad
// value: control characters (and quotes and backslashes) escaped as in
// JSON, cut after a few dozen characters with "..." (never inside a UTF-8
// sequence), so the quotation is short and on one line.
std::string quote_value(std::string_view value);

}  // namespace labels::detail
