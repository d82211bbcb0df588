// Dates: the job's moment moved by years, months and days, and written in a
// date format of the fixed, locale-independent set. Calendar arithmetic is
// std::chrono's (proleptic Gregorian); nothing here reads a clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "labels/quantities.h"
#include "platform/platform.h"

namespace labels {

// The moment moved by `months` (the day kept, or the month's last day when
// the month is shorter), then by `days`; the time of day and the offset
// kept. Nothing when the date lands outside the years 1 to 9999. The
// moment's date must be a real one.
std::optional<platform::LocalTime> shifted_date(const platform::LocalTime& moment, std::int64_t months,
                                                std::int64_t days);

// The day of the year, 1 to 366.
int day_of_year(const platform::LocalTime& t);

// The ISO 8601 week number, 1 to 53: weeks start on Monday, and week 1 is
// the one that holds the year's first Thursday (so 1 January may lie in
// week 52 or 53 of the year before, and 31 December in week 1).
int iso_week(const platform::LocalTime& t);

// The moment written by the parts of a parsed format (parse_date_format):
// two digits for %d %m %y %H %M %S and %V, three for %j, four for %Y.
std::string format_date(std::span<const DatePart> parts, const platform::LocalTime& t);

// The text of one date of the layout at the job's moment: add_years (as
// twelve months each) and add_months first, then add_days. Throws JobError
// naming the date when it falls outside the years 1 to 9999.
std::string date_text(const DateConfig& date, const platform::LocalTime& moment);

// A moment written YYYY-MM-DDTHH:MM (the seconds 0): a real date of the
// years 1 to 9999 and a time from 00:00 to 23:59; nothing for anything
// else.
std::optional<platform::LocalTime> parse_moment(std::string_view text);

}  // namespace labels
