/*
 * Handles the options for values a job makes itself, in two steps around the parse.
 * add_value_options registers them beforehand and lets the parser collect raw text;
 * read_value_options runs afterwards and turns that text into LabelValueOptions. Bad text is
 * thrown as CLI::ValidationError, which run_cli catches along with the parser's own errors.
 */
#include "cli/value_options.h"

#include <CLI/CLI.hpp>

#include <charconv>

#include "records/dates.h"

namespace labels {

namespace {

// Decimal digits with an optional sign, within +-bound.
std::optional<std::int64_t> whole(std::string_view s, std::int64_t bound) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Only digits may remain, so from_chars reads to the end and its end pointer needs no test.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // The bound is applied before the sign, so the range is symmetric: with a bound of 5, "-5"
    // passes and "-6" does not.
    if (res.ec != std::errc() || v > bound) return std::nullopt;
    return negative ? -v : v;
}

}  // namespace

void add_value_options(CLI::App& app, ValueOptionTexts& texts) {
    app.add_option("--copies", texts.copies,
                   "Multiply every record's labels (the layout's copies, 1 without them) by N, 1 to " +
                       std::to_string(MAX_COPIES))
        ->type_name("N");
    // One value per occurrence, with every occurrence kept: "--counter-start a=1 --counter-start
    // b=5" collects two texts.
    app.add_option("--counter-start", texts.counter_starts,
                   "Start the layout's counter NAME at VALUE (a whole number), to continue a series; "
                   "may be given once for each counter")
        ->type_name("NAME=VALUE")
        ->expected(1)
        ->take_all();
    app.add_option("--now", texts.now,
                   "The local date and time the job's dates are taken from, instead of the clock's")
        ->type_name("YYYY-MM-DDTHH:MM");
}

LabelValueOptions read_value_options(const CLI::App& app, const ValueOptionTexts& texts) {
    LabelValueOptions v;
    if (app.count("--copies")) {
        // A sign is allowed, so "+3" gives 3, while "-3" is read and then refused as below 1.
        std::optional<std::int64_t> n = whole(texts.copies, MAX_COPIES);
        if (!n || *n < 1) {
            throw CLI::ValidationError("--copies", "'" + texts.copies + "' is not a whole number from 1 to " +
                                                       std::to_string(MAX_COPIES));
        }
        v.copies = *n;
    }
    for (const std::string& text : texts.counter_starts) {
        const std::size_t eq = text.find('=');
        const std::string name = text.substr(0, eq);
        std::optional<std::int64_t> start;
        // Without "=" the position is npos, and npos + 1 wraps to 0, so the whole text would be
        // read as the number. `start` stays empty instead and the text is refused. Only the first
        // "=" splits: "a=1=2" leaves "1=2", which is no number.
        if (eq != std::string::npos) start = whole(std::string_view(text).substr(eq + 1), COUNTER_LIMIT);
        if (!is_value_name(name) || !start) {
            throw CLI::ValidationError("--counter-start",
                                       "'" + text +
                                           "' is not NAME=VALUE with a counter's name and a "
                                           "whole number from -" +
                                           std::to_string(COUNTER_LIMIT) + " to " +
                                           std::to_string(COUNTER_LIMIT));
        }
        // A repeated name is refused even with the same value.
        for (const CounterStart& s : v.counter_starts) {
            if (s.name == name) throw CLI::ValidationError("--counter-start", "names '" + name + "' twice");
        }
        v.counter_starts.push_back({name, *start});
    }
    if (app.count("--now")) {
        v.now = parse_moment(texts.now);
        if (!v.now) {
            throw CLI::ValidationError("--now",
                                       "'" + texts.now +
                                           "' is not a local date and time YYYY-MM-DDTHH:MM of the years "
                                           "0001 to 9999");
        }
    }
    return v;
}

}  // namespace labels
