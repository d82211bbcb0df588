// The PDF syntax of numbers, strings and dates, as the writer's units
// append them to the bytes they build.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace pdf::detail {

// Throws pdf::Error when v is not a finite number.
void check_finite(double v);

// Appends v with at most `decimals` (0 to 6) digits after the point, without
// trailing zeros, and "0" for values that round to zero. Rounds half away
// from zero. Throws pdf::Error when v is not finite.
void append_number(std::string& out, double v, int decimals = 3);

void append_int(std::string& out, long long v);

// A literal string of bytes: ( ) and \ escaped, line ends as escapes so
// readers never normalise them.
void append_literal(std::string& out, std::string_view bytes);

// A text string (document metadata): PDFDocEncoding when every character has
// a code there that agrees with Latin-1, otherwise UTF-16BE with a byte-order mark.
void append_text_string(std::string& out, std::string_view utf8);

// A date string without its parentheses: "D:YYYYMMDDHHmmSS+HH'mm'".
std::string date_string(const platform::LocalTime& t);

}  // namespace pdf::detail
