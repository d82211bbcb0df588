// The command line's options for the values a job makes itself: --copies,
// --counter-start and --now.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "labels/quantities.h"

namespace CLI {
class App;
}

namespace labels {

// The options' texts as the parser collects them.
struct ValueOptionTexts {
    std::string copies;                       // --copies N
    std::vector<std::string> counter_starts;  // --counter-start NAME=VALUE, each occurrence
    std::string now;                          // --now YYYY-MM-DDTHH:MM
};

// Adds the three options to the parser, collecting into `texts`.
void add_value_options(CLI::App& app, ValueOptionTexts& texts);

// The options given, read: --copies a whole number from 1 to MAX_COPIES,
// each --counter-start a valid counter name (is_value_name), "=" and a
// whole number within +-COUNTER_LIMIT, no name twice, --now a real moment
// (parse_moment). Throws CLI::ValidationError naming the option and the
// text for anything else.
LabelValueOptions read_value_options(const CLI::App& app, const ValueOptionTexts& texts);

}  // namespace labels
