// The values a label job makes itself: how many labels each record gives
// (copies), serial numbers (counters) and dates of the job's moment. Plain
// records of the layout model, read by the layout loader; the label stream
// makes the values from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace labels {

inline constexpr std::int64_t MAX_COPIES = 100000;        // labels one record may ask for
inline constexpr std::int64_t COUNTER_LIMIT = 1LL << 53;  // |value| of a counter, start and step
inline constexpr int MAX_COUNTER_WIDTH = 32;              // digits a counter may be padded to
inline constexpr std::size_t MAX_VALUE_NAME_CHARS = 64;   // of a counter's or date's name
inline constexpr std::int64_t MAX_ADD_DAYS = 1000000;     // |add_days| of a date
inline constexpr std::int64_t MAX_ADD_MONTHS = 100000;    // |add_months|
inline constexpr std::int64_t MAX_ADD_YEARS = 10000;      // |add_years|

// How many labels each record gives. Absent: one.
struct CopiesConfig {
    std::int64_t count = 1;            // labels a record when no field is named, 0 to MAX_COPIES
    std::optional<std::string> field;  // record entry holding each record's quantity; nullopt: `count`
    // "default": the quantity of a record whose value is empty or absent;
    // nullopt: such a record fails the job.
    std::optional<std::int64_t> default_count;
};

// When a counter moves on: at every label (copies included), or at every
// record that gives labels.
enum class CounterPer : std::uint8_t { Label, Record };

// One counter: start, start + step, start + 2 step, ...
struct CounterConfig {
    std::string name;        // the value's name in fields and templates (required)
    std::int64_t start = 1;  // the first value, within +-COUNTER_LIMIT
    std::int64_t step = 1;   // added at each move, within +-COUNTER_LIMIT; may be 0 or negative
    int width = 0;           // least number of digits, zero-padded after any sign; 0: as many as needed
    CounterPer per = CounterPer::Label;  // "label" or "record"
    std::string prefix;                  // text before the number; null reads as empty
    std::string suffix;                  // text after the number; null reads as empty
};

// The conversions a date format may hold; anything else is refused when
// the layout loads.
enum class DateField : std::uint8_t {
    Literal,    // the part's text as it stands (a "%%" is one "%")
    Day,        // %d: 01 to 31
    Month,      // %m: 01 to 12
    Year2,      // %y: the year's last two digits, 00 to 99
    Year4,      // %Y: the year, four digits
    Hour,       // %H: 00 to 23
    Minute,     // %M: 00 to 59
    Second,     // %S: 00 to 60
    DayOfYear,  // %j: 001 to 366
    IsoWeek,    // %V: the ISO 8601 week number, 01 to 53
};

struct DateConversion {
    char letter;  // after the %
    DateField field;
};
inline constexpr DateConversion DATE_CONVERSIONS[] = {
    {'d', DateField::Day},    {'m', DateField::Month},     {'y', DateField::Year2},
    {'Y', DateField::Year4},  {'H', DateField::Hour},      {'M', DateField::Minute},
    {'S', DateField::Second}, {'j', DateField::DayOfYear}, {'V', DateField::IsoWeek}};

// One piece of a parsed date format.
struct DatePart {
    DateField field = DateField::Literal;
    std::string literal;  // Literal: the text; empty otherwise
};

// One date: the job's moment moved by whole years, months and days.
struct DateConfig {
    std::string name;             // the value's name in fields and templates (required)
    std::string format;           // as written in the layout (required)
    std::vector<DatePart> parts;  // the format parsed, in order
    std::int64_t add_days = 0;    // days after the moment (negative: before), within +-MAX_ADD_DAYS
    std::int64_t add_months =
        0;  // months, the day kept or clamped to the month's last, within +-MAX_ADD_MONTHS
    std::int64_t add_years = 0;  // years, as 12 months each, within +-MAX_ADD_YEARS
};

// A counter's start given for one job (the command line's --counter-start).
struct CounterStart {
    std::string name;        // a counter of the layout
    std::int64_t start = 0;  // within +-COUNTER_LIMIT
};

// What one job's run adds to the layout's copies, counters and dates.
struct LabelValueOptions {
    std::int64_t copies = 1;                   // multiplies every record's quantity, 1 to MAX_COPIES
    std::vector<CounterStart> counter_starts;  // replace those counters' `start`; names unique
    std::optional<platform::LocalTime> now;  // the job's moment; nullopt: the local clock when the job starts
};

// Whether a text may name a counter or a date: a letter or "_", then
// letters, digits and "_" (ASCII), at most MAX_VALUE_NAME_CHARS in all.
bool is_value_name(std::string_view name);

// Parses a date format into its parts: the conversions of DATE_CONVERSIONS,
// "%%" for a "%", every other character as it stands. Throws LayoutError
// naming the first conversion that is not in the set (a "%" at the end
// included) and the set.
std::vector<DatePart> parse_date_format(std::string_view format);

}  // namespace labels
