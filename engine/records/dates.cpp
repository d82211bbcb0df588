/*
 * Shifts a moment by calendar amounts and writes it out as text. date_text runs the whole path:
 * shifted_date moves the date, then format_date joins the parts, calling day_of_year and iso_week
 * where a part needs them. parse_moment goes the other way, building a moment from fixed-shape
 * text and checking that the date exists.
 */
#include "records/dates.h"

#include <chrono>
#include <cstdio>

#include "labels/errors.h"

namespace labels {

namespace {

namespace chr = std::chrono;

// Does no checking: an impossible date gives a value whose ok() is false, which parse_moment
// relies on.
chr::year_month_day civil(const platform::LocalTime& t) {
    return chr::year{t.year} / chr::month{static_cast<unsigned>(t.month)} /
           chr::day{static_cast<unsigned>(t.day)};
}

// The width is a minimum, so a longer number is written whole.
std::string digits(long long v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, v);
    return buf;
}

}  // namespace

std::optional<platform::LocalTime> shifted_date(const platform::LocalTime& moment, std::int64_t months,
                                                std::int64_t days) {
    // Whole months on the year and month alone, so that neither
    // std::chrono::year nor its months can overflow.
    const std::int64_t month_index =
        static_cast<std::int64_t>(moment.year) * 12 + (moment.month - 1) + months;
    // Division rounds down, not toward zero, so the month stays in 1 to 12 for negative indexes
    // too. Index -1 gives year -1 and month 12; plain division would give year 0 and month 0.
    const std::int64_t year = month_index >= 0 ? month_index / 12 : -((-month_index + 11) / 12);
    const int month = static_cast<int>(month_index - year * 12) + 1;
    // Wider than the final 1 to 9999 check because the days, added later, may still bring the date
    // back into range.
    if (year < -30000 || year > 30000) return std::nullopt;
    chr::year_month_day ymd = chr::year{static_cast<int>(year)} / chr::month{static_cast<unsigned>(month)} /
                              chr::day{static_cast<unsigned>(moment.day)};
    if (!ymd.ok()) ymd = ymd.year() / ymd.month() / chr::last;  // clamped to the month's last day
    // Days are added after the month clamp, so the order matters: 31 January 2023 plus one month
    // and one day is 28 February, then 1 March.
    const chr::year_month_day moved{chr::sys_days{ymd} + chr::days{days}};
    const int y = static_cast<int>(moved.year());
    if (y < 1 || y > 9999) return std::nullopt;
    // Starts from the whole moment so that the time of day carries over unchanged.
    platform::LocalTime out = moment;
    out.year = y;
    out.month = static_cast<int>(static_cast<unsigned>(moved.month()));
    out.day = static_cast<int>(static_cast<unsigned>(moved.day()));
    return out;
}

int day_of_year(const platform::LocalTime& t) {
    // Subtracting day counts takes care of leap years: 1 March is day 61 in 2024 and day 60 in
    // 2023.
    const chr::sys_days d{civil(t)};
    const chr::sys_days jan1{chr::year{t.year} / chr::January / 1};
    return static_cast<int>((d - jan1).count()) + 1;
}

int iso_week(const platform::LocalTime& t) {
    const chr::sys_days d{civil(t)};
    // The Thursday of the date's week (Monday to Sunday) decides its year.
    const unsigned weekday = chr::weekday{d}.iso_encoding();  // 1 Monday to 7 Sunday
    // Back to Monday, then on three days. For Friday 1 January 2027 this is 31 December 2026, 364
    // days after that year's 1 January, and 364 / 7 + 1 gives week 53.
    const chr::sys_days thursday = d - chr::days{weekday - 1} + chr::days{3};
    const chr::sys_days jan1{chr::year_month_day{thursday}.year() / chr::January / 1};
    return static_cast<int>((thursday - jan1).count() / 7) + 1;
}

std::string format_date(std::span<const DatePart> parts, const platform::LocalTime& t) {
    std::string out;
    for (const DatePart& p : parts) {
        switch (p.field) {
            case DateField::Literal:
                out += p.literal;
                break;
            case DateField::Day:
                out += digits(t.day, 2);
                break;
            case DateField::Month:
                out += digits(t.month, 2);
                break;
            case DateField::Year2:
                out += digits(t.year % 100, 2);
                break;
            case DateField::Year4:
                out += digits(t.year, 4);
                break;
            case DateField::Hour:
                out += digits(t.hour, 2);
                break;
            case DateField::Minute:
                out += digits(t.minute, 2);
                break;
            case DateField::Second:
                out += digits(t.second, 2);
                break;
            case DateField::DayOfYear:
                out += digits(day_of_year(t), 3);
                break;
            case DateField::IsoWeek:
                out += digits(iso_week(t), 2);
                break;
        }
    }
    return out;
}

std::string date_text(const DateConfig& date, const platform::LocalTime& moment) {
    // Years are folded into months so that the day is clamped once, after both have moved: 29
    // February 2024 plus one year becomes 28 February 2025.
    std::optional<platform::LocalTime> t =
        shifted_date(moment, date.add_years * 12 + date.add_months, date.add_days);
    // The message shows the unshifted moment, as there is no shifted date to print.
    if (!t) {
        throw JobError("date '" + date.name + "' falls outside the years 1 to 9999 (" +
                       std::to_string(date.add_years) + " years, " + std::to_string(date.add_months) +
                       " months and " + std::to_string(date.add_days) + " days from " +
                       digits(moment.year, 4) + "-" + digits(moment.month, 2) + "-" + digits(moment.day, 2) +
                       ")");
    }
    return format_date(date.parts, *t);
}

std::optional<platform::LocalTime> parse_moment(std::string_view text) {
    // YYYY-MM-DDTHH:MM
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd";
    if (text.size() != shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Each 'd' needs an ASCII digit and other characters must match exactly, which lets the
        // fixed offsets below be read without further checks.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    platform::LocalTime t;
    t.year = number(0, 4);
    t.month = number(5, 2);
    t.day = number(8, 2);
    t.hour = number(11, 2);
    t.minute = number(14, 2);
    t.second = 0;
    // Year 0 needs its own test because std::chrono accepts it. ok() refuses month 13, day 0 and
    // 30 February.
    if (t.year < 1 || t.hour > 23 || t.minute > 59 || !civil(t).ok()) return std::nullopt;
    return t;
}

}  // namespace labels
