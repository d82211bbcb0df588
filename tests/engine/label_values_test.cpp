// The values a job makes itself, unit by unit: the layout's copies,
// counters and dates as the loader reads them, the copies rule and the
// print order, counter values and their limit, date arithmetic and
// formats, and the values added to a label's record.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "labels/errors.h"
#include "labels/layout.h"
#include "records/copies.h"
#include "records/counters.h"
#include "records/dates.h"
#include "records/label_values.h"

using namespace labels;
using nlohmann::json;

namespace {

Layout load(const std::string& text) { return layout_from_dict(json::parse(text)); }

std::string load_error(const std::string& text) {
    try {
        load(text);
    } catch (const LayoutError& e) {
        return e.what();
    }
    return "(loaded)";
}

Record record(std::initializer_list<Record::Entry> entries) { return Record{entries}; }

platform::LocalTime at(int y, int m, int d, int hh = 0, int mm = 0) {
    platform::LocalTime t;
    t.year = y;
    t.month = m;
    t.day = d;
    t.hour = hh;
    t.minute = mm;
    t.second = 0;
    return t;
}

std::string ymd(const platform::LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

}  // namespace

TEST(LabelValuesLayout, KeysAsRead) {
    Layout none = load("{}");
    EXPECT_EQ(none.copies.count, 1);
    EXPECT_FALSE(none.copies.field);
    EXPECT_FALSE(none.collate);
    EXPECT_TRUE(none.counters.empty() && none.dates.empty());
    EXPECT_EQ(load(R"({"copies": null, "counters": null, "dates": null})").copies.count, 1);

    EXPECT_EQ(load(R"({"copies": 24})").copies.count, 24);
    EXPECT_EQ(load(R"({"copies": 0})").copies.count, 0);
    EXPECT_EQ(load(R"({"copies": 3.0})").copies.count, 3);
    Layout f = load(R"({"copies": {"field": "QTY", "default": 2}, "collate": true})");
    EXPECT_EQ(f.copies.field, "QTY");
    EXPECT_EQ(f.copies.default_count, 2);
    EXPECT_TRUE(f.collate);
    EXPECT_FALSE(load(R"({"copies": {"field": "QTY"}})").copies.default_count);

    Layout c = load(R"({"counters": [
        {"name": "SERIAL"},
        {"name": "_box2", "start": -5, "step": -2, "width": 6, "per": "record", "prefix": "B", "suffix": null},
        {"name": "BIG", "start": 9007199254740992, "step": 1e3}]})");
    ASSERT_EQ(c.counters.size(), 3u);
    EXPECT_EQ(c.counters[0].start, 1);
    EXPECT_EQ(c.counters[0].step, 1);
    EXPECT_EQ(c.counters[0].width, 0);
    EXPECT_EQ(c.counters[0].per, CounterPer::Label);
    EXPECT_EQ(c.counters[1].start, -5);
    EXPECT_EQ(c.counters[1].step, -2);
    EXPECT_EQ(c.counters[1].width, 6);
    EXPECT_EQ(c.counters[1].per, CounterPer::Record);
    EXPECT_EQ(c.counters[1].prefix, "B");
    EXPECT_EQ(c.counters[1].suffix, "");
    EXPECT_EQ(c.counters[2].start, 9007199254740992);
    EXPECT_EQ(c.counters[2].step, 1000);

    Layout d = load(R"({"dates": [{"name": "BB", "format": "%d/%m/%Y %%", "add_days": 180, "add_months": -1,
                                   "add_years": 2}]})");
    ASSERT_EQ(d.dates.size(), 1u);
    EXPECT_EQ(d.dates[0].format, "%d/%m/%Y %%");
    EXPECT_EQ(d.dates[0].add_days, 180);
    EXPECT_EQ(d.dates[0].add_months, -1);
    EXPECT_EQ(d.dates[0].add_years, 2);
    ASSERT_EQ(d.dates[0].parts.size(), 6u);
    EXPECT_EQ(d.dates[0].parts[0].field, DateField::Day);
    EXPECT_EQ(d.dates[0].parts[1].literal, "/");
    EXPECT_EQ(d.dates[0].parts[4].field, DateField::Year4);
    EXPECT_EQ(d.dates[0].parts[5].literal, " %");
}

TEST(LabelValuesLayout, RefusedValues) {
    struct Case {
        const char* layout;
        const char* error;
    };
    const Case cases[] = {
        {R"({"copies": 2.5})",
         "layout: 'copies' must be a whole number from 0 to 100000 or an object with 'field', got a number "
         "2.5"},
        {R"({"copies": 100001})",
         "layout: 'copies' must be a whole number from 0 to 100000 or an object with 'field', got a number "
         "100001"},
        {R"({"copies": -1})",
         "layout: 'copies' must be a whole number from 0 to 100000 or an object with 'field', got a number "
         "-1"},
        {R"({"copies": "3"})",
         "layout: 'copies' must be a whole number from 0 to 100000 or an object with 'field', got a text "
         "\"3\""},
        {R"({"copies": {}})", "layout: copies (CopiesConfig): missing required key 'field'"},
        {R"({"copies": {"field": "Q", "default": -1}})",
         "layout: copies (CopiesConfig): 'default' must be a whole number from 0 to 100000, got a number -1"},
        {R"({"copies": {"field": "Q", "dflt": 1}})", "layout: copies (CopiesConfig): unknown key 'dflt'"},
        {R"({"copies": {"field": 3}})",
         "layout: copies (CopiesConfig): 'field' must be a text, got a number 3"},
        {R"({"counters": {"name": "A"}})", "layout: 'counters' must be an array, got an object"},
        {R"({"counters": [{"start": 1}]})",
         "layout: counters[0] (CounterConfig): missing required key 'name'"},
        {R"({"counters": [{"name": "1A"}]})",
         "layout: counters[0] (CounterConfig): 'name' \"1A\" is no valid name: a letter or '_', then "
         "letters, "
         "digits and '_', at most 64 characters"},
        {R"({"counters": [{"name": "A B"}]})",
         "layout: counters[0] (CounterConfig): 'name' \"A B\" is no valid name: a letter or '_', then "
         "letters, "
         "digits and '_', at most 64 characters"},
        {R"({"counters": [{"name": ""}]})",
         "layout: counters[0] (CounterConfig): 'name' \"\" is no valid name: a letter or '_', then letters, "
         "digits and '_', at most 64 characters"},
        {R"({"counters": [{"name": "A", "start": 9007199254740993}]})",
         "layout: counters[0] (CounterConfig): 'start' must be a whole number from -9007199254740992 to "
         "9007199254740992, got a number 9007199254740993"},
        {R"({"counters": [{"name": "A", "step": -9007199254740993}]})",
         "layout: counters[0] (CounterConfig): 'step' must be a whole number from -9007199254740992 to "
         "9007199254740992, got a number -9007199254740993"},
        {R"({"counters": [{"name": "A", "width": 33}]})",
         "layout: counters[0] (CounterConfig): 'width' must be a whole number from 0 to 32, got a number 33"},
        {R"({"counters": [{"name": "A", "width": 1.5}]})",
         "layout: counters[0] (CounterConfig): 'width' must be a whole number from 0 to 32, got a number "
         "1.5"},
        {R"({"counters": [{"name": "A", "per": "Label"}]})",
         "layout: counters[0] (CounterConfig): 'per' \"Label\" must be \"label\" or \"record\""},
        {R"({"counters": [{"name": "A", "per": 1}]})",
         "layout: counters[0] (CounterConfig): 'per' must be a text, got a number 1"},
        {R"({"counters": [{"name": "A", "colour": 1}]})",
         "layout: counters[0] (CounterConfig): unknown key 'colour'"},
        {R"({"dates": [{"name": "D"}]})", "layout: dates[0] (DateConfig): missing required key 'format'"},
        {R"({"dates": [{"name": "D", "format": "%d.%G"}]})",
         "layout: dates[0] (DateConfig): 'format' \"%d.%G\" has '%G', which is no conversion of the set %d "
         "%m "
         "%y %Y %H %M %S %j %V %%"},
        {R"({"dates": [{"name": "D", "format": "%Y %"}]})",
         "layout: dates[0] (DateConfig): 'format' \"%Y %\" ends in a '%' that no conversion follows; the "
         "conversions are %d %m %y %Y %H %M %S %j %V %%"},
        {R"({"dates": [{"name": "D", "format": "%\u00e9"}]})",
         "layout: dates[0] (DateConfig): 'format' \"%\u00e9\" has '%\u00e9', which is no conversion of the "
         "set "
         "%d %m %y %Y %H %M %S %j %V %%"},
        {R"({"dates": [{"name": "D", "format": "%d", "add_days": 1000001}]})",
         "layout: dates[0] (DateConfig): 'add_days' must be a whole number from -1000000 to 1000000, got a "
         "number 1000001"},
        {R"({"dates": [{"name": "D", "format": "%d", "add_months": 0.5}]})",
         "layout: dates[0] (DateConfig): 'add_months' must be a whole number from -100000 to 100000, got a "
         "number 0.5"},
        {R"({"counters": [{"name": "A"}, {"name": "A"}]})",
         "layout: counters[1] (CounterConfig): 'name' \"A\" is the name of counters[0] too; each counter and "
         "date needs a name of its own"},
        {R"({"counters": [{"name": "BB"}], "dates": [{"name": "BB", "format": "%d"}]})",
         "layout: dates[0] (DateConfig): 'name' \"BB\" is the name of counters[0] too; each counter and date "
         "needs a name of its own"},
    };
    for (const Case& c : cases) EXPECT_EQ(load_error(c.layout), c.error) << c.layout;
    // Names: ASCII letters, digits and "_", a letter or "_" first, at most 64.
    EXPECT_TRUE(is_value_name("SERIAL"));
    EXPECT_TRUE(is_value_name("_x9"));
    EXPECT_TRUE(is_value_name(std::string(64, 'A')));
    EXPECT_FALSE(is_value_name(std::string(65, 'A')));
    EXPECT_FALSE(is_value_name("S\u00c9RIE"));
    EXPECT_FALSE(is_value_name("A-B"));
}

TEST(Copies, QuantityOfEachRecord) {
    CopiesConfig fixed;
    fixed.count = 3;
    CopiesConfig none;
    none.count = 0;
    CopiesConfig field;
    field.field = "QTY";
    CopiesConfig with_default = field;
    with_default.default_count = 2;

    struct Case {
        const char* what;
        const CopiesConfig& copies;
        std::int64_t multiplier;
        Record record;
        std::int64_t labels;  // -1: fails with `error`
        const char* error;
    };
    const Record any = record({{"QTY", "7"}});
    const Case cases[] = {
        {"a number", fixed, 1, any, 3, ""},
        {"0 gives no label", none, 1, any, 0, ""},
        {"a number times --copies", fixed, 4, any, 12, ""},
        {"0 times --copies", none, 4, any, 0, ""},
        {"a value", field, 1, record({{"QTY", "24"}}), 24, ""},
        {"0", field, 1, record({{"QTY", "0"}}), 0, ""},
        {"1", field, 1, record({{"QTY", "1"}}), 1, ""},
        {"leading zeros", field, 1, record({{"QTY", "007"}}), 7, ""},
        {"white space around", field, 1, record({{"QTY", " 5\t"}}), 5, ""},
        {"the largest", field, 1, record({{"QTY", "100000"}}), 100000, ""},
        {"a value times --copies", field, 3, record({{"QTY", "4"}}), 12, ""},
        {"the largest times the largest", field, 100000, record({{"QTY", "100000"}}), 10000000000, ""},
        {"empty, default", with_default, 1, record({{"QTY", ""}}), 2, ""},
        {"spaces, default", with_default, 1, record({{"QTY", "  "}}), 2, ""},
        {"absent cell, default", with_default, 1, record({{"QTY", std::nullopt}}), 2, ""},
        {"missing name, default", with_default, 1, record({{"N", "x"}}), 2, ""},
        {"default times --copies", with_default, 3, record({{"QTY", ""}}), 6, ""},
        {"a value despite a default", with_default, 1, record({{"QTY", "9"}}), 9, ""},
        {"empty without default", field, 1, record({{"QTY", ""}}), -1,
         "record 4: the 'copies' field 'QTY' is empty, and 'copies' gives no 'default'"},
        {"absent cell without default", field, 1, record({{"QTY", std::nullopt}}), -1,
         "record 4: the 'copies' field 'QTY' is empty, and 'copies' gives no 'default'"},
        {"missing name without default", field, 1, record({{"N", "x"}}), -1,
         "record 4: the record has no value 'QTY' for the 'copies' field, and 'copies' gives no 'default'"},
        {"a fraction", with_default, 1, record({{"QTY", "2.5"}}), -1,
         "record 4: the 'copies' field 'QTY' holds '2.5', which is not a whole number from 0 to 100000"},
        {"negative", field, 1, record({{"QTY", "-1"}}), -1,
         "record 4: the 'copies' field 'QTY' holds '-1', which is not a whole number from 0 to 100000"},
        {"a word", field, 1, record({{"QTY", "six"}}), -1,
         "record 4: the 'copies' field 'QTY' holds 'six', which is not a whole number from 0 to 100000"},
        {"an exponent", field, 1, record({{"QTY", "1e3"}}), -1,
         "record 4: the 'copies' field 'QTY' holds '1e3', which is not a whole number from 0 to 100000"},
        {"one too many", field, 1, record({{"QTY", "100001"}}), -1,
         "record 4: the 'copies' field 'QTY' holds '100001', which is not a whole number from 0 to 100000"},
        {"huge", field, 1, record({{"QTY", "99999999999999999999999"}}), -1,
         "record 4: the 'copies' field 'QTY' holds '99999999999999999999999', which is not a whole number "
         "from 0 to 100000"},
        {"a plus sign", field, 1, record({{"QTY", "+3"}}), -1,
         "record 4: the 'copies' field 'QTY' holds '+3', which is not a whole number from 0 to 100000"},
    };
    for (const Case& c : cases) {
        const CopiesRule rule(c.copies, c.multiplier);
        if (c.labels >= 0) {
            EXPECT_EQ(rule.labels_of(c.record, 4), c.labels) << c.what;
        } else {
            try {
                rule.labels_of(c.record, 4);
                ADD_FAILURE() << c.what << ": no error";
            } catch (const InputError& e) {
                EXPECT_EQ(std::string(e.what()), c.error) << c.what;
            }
        }
    }
}

TEST(Copies, PrintOrder) {
    struct Case {
        std::vector<std::int64_t> quantities;
        bool collate;
        std::vector<LabelSlot> order;
    };
    const Case cases[] = {
        {{2, 0, 3}, false, {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}}},
        // Rounds: every record while its own copies last.
        {{2, 0, 3}, true, {{0, 0}, {2, 0}, {0, 1}, {2, 1}, {2, 2}}},
        {{1, 3, 2}, true, {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}}},
        {{1, 1, 1}, true, {{0, 0}, {1, 0}, {2, 0}}},
        {{1, 1, 1}, false, {{0, 0}, {1, 0}, {2, 0}}},
        {{0, 0}, true, {}},
        {{}, false, {}},
        {{}, true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(label_order(c.quantities, c.collate), c.order)
            << ::testing::PrintToString(c.quantities) << (c.collate ? " collated" : "");
    }

    QuantityTally tally;
    for (std::int64_t q : {2, 0, 3, 3}) tally.add(q);
    EXPECT_EQ(tally.records(), 4u);
    EXPECT_EQ(tally.labels(), 8u);
    EXPECT_EQ(tally.printing_records(), 3u);
    EXPECT_EQ(tally.rounds(), 3);
    EXPECT_EQ(tally.records_in_round(0), 3u);
    EXPECT_EQ(tally.records_in_round(1), 3u);
    EXPECT_EQ(tally.records_in_round(2), 2u);
    EXPECT_EQ(tally.records_in_round(3), 0u);
    EXPECT_EQ(QuantityTally().rounds(), 0);
}

TEST(Counters, ValuesAndTheirText) {
    CounterConfig c;
    c.name = "SERIAL";
    c.width = 6;
    c.prefix = "SN";
    c.suffix = "/A";
    EXPECT_EQ(counter_text(c, 42), "SN000042/A");
    EXPECT_EQ(counter_text(c, -42), "SN-000042/A");
    EXPECT_EQ(counter_text(c, 0), "SN000000/A");
    EXPECT_EQ(counter_text(c, 12345678), "SN12345678/A");
    c.width = 0;
    c.prefix = c.suffix = "";
    EXPECT_EQ(counter_text(c, 0), "0");
    EXPECT_EQ(counter_text(c, COUNTER_LIMIT), "9007199254740992");
    EXPECT_EQ(counter_text(c, -COUNTER_LIMIT), "-9007199254740992");

    struct Case {
        std::int64_t start, step;
        std::uint64_t n;
        std::optional<std::int64_t> value;  // nothing: past the limit
    };
    constexpr std::int64_t L = COUNTER_LIMIT;
    constexpr std::uint64_t BIG = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {1, 1, 0, 1},
        {1, 1, 9, 10},
        {100, -3, 4, 88},
        {5, 0, BIG, 5},
        {L - 1, 1, 1, L},
        {L - 1, 1, 2, std::nullopt},
        {-L + 1, -1, 1, -L},
        {-L + 1, -1, 2, std::nullopt},
        {0, L, 1, L},
        {0, L, 2, std::nullopt},
        {-L, L, 2, L},
        {-L, L, 3, std::nullopt},
        {L, -L, 2, -L},
        {1, 1, BIG, std::nullopt},
        {1, -7, BIG / 2, std::nullopt},
    };
    for (const Case& k : cases) {
        CounterConfig cfg;
        cfg.name = "N";
        cfg.start = k.start;
        cfg.step = k.step;
        EXPECT_EQ(CounterSeries(cfg, std::nullopt).value(k.n), k.value)
            << k.start << " + " << k.n << " * " << k.step;
    }

    CounterConfig s;
    s.name = "SERIAL";
    s.start = 1;
    const CounterSeries continued(s, 9007199254740991);  // a start from the command line
    EXPECT_EQ(continued.text(1), "9007199254740992");
    try {
        continued.text(2);
        ADD_FAILURE() << "no error";
    } catch (const RenderError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "counter 'SERIAL' would pass 9007199254740992 (2^53) with value number 3 (start "
                  "9007199254740991, step 1)");
    }
}

TEST(Dates, MonthsAndDaysFromTheMoment) {
    struct Case {
        platform::LocalTime moment;
        std::int64_t years, months, days;
        const char* date;  // nullptr: outside the years 1 to 9999
    };
    const Case cases[] = {
        {at(2024, 1, 1), 0, 0, 180, "2024-06-29"},
        {at(2025, 1, 1), 0, 0, 180, "2025-06-30"},
        {at(2023, 12, 31), 0, 0, 60, "2024-02-29"},
        {at(2025, 3, 1), 0, 0, -1, "2025-02-28"},
        {at(2024, 3, 1), 0, 0, -1, "2024-02-29"},
        // The day is clamped to the month's last.
        {at(2024, 1, 31), 0, 1, 0, "2024-02-29"},
        {at(2023, 1, 31), 0, 1, 0, "2023-02-28"},
        {at(2024, 3, 31), 0, -1, 0, "2024-02-29"},
        {at(2024, 5, 31), 0, 1, 0, "2024-06-30"},
        {at(2024, 12, 31), 0, 2, 0, "2025-02-28"},
        {at(2024, 1, 15), 0, -13, 0, "2022-12-15"},
        {at(2024, 2, 29), 1, 0, 0, "2025-02-28"},
        {at(2024, 2, 29), 4, 0, 0, "2028-02-29"},
        {at(2024, 2, 29), -100, 0, 0, "1924-02-29"},
        {at(2100, 2, 28), 0, 0, 1, "2100-03-01"},  // no leap day in 2100
        {at(2000, 2, 28), 0, 0, 1, "2000-02-29"},  // but in 2000
        // Months first (clamped), then days.
        {at(2024, 10, 31), 0, 1, 1, "2024-12-01"},
        {at(2024, 1, 31), 1, 1, 0, "2025-02-28"},
        {at(9999, 12, 31), 0, 0, 0, "9999-12-31"},
        {at(9999, 12, 31), 0, 0, 1, nullptr},
        {at(1, 1, 1), 0, 0, -1, nullptr},
        {at(9999, 1, 1), 10000, 100000, 1000000, nullptr},
        {at(1, 1, 1), -10000, -100000, -1000000, nullptr},
    };
    for (const Case& c : cases) {
        auto t = shifted_date(c.moment, c.years * 12 + c.months, c.days);
        const std::string what = ymd(c.moment) + " " + std::to_string(c.years) + "y " +
                                 std::to_string(c.months) + "m " + std::to_string(c.days) + "d";
        if (!c.date) {
            EXPECT_FALSE(t) << what;
            continue;
        }
        ASSERT_TRUE(t) << what;
        EXPECT_EQ(ymd(*t), c.date) << what;
    }
    // The time of day is kept.
    auto t = shifted_date(at(2024, 2, 29, 23, 59), 0, 1);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->hour, 23);
    EXPECT_EQ(t->minute, 59);
}

TEST(Dates, FormatsOfTheSet) {
    // ISO 8601 week numbers and days of the year, worked out from the calendar.
    struct Week {
        platform::LocalTime t;
        const char* week_and_day;  // "%V %j"
    };
    const Week weeks[] = {
        {at(2021, 1, 1), "53 001"},                                // a Friday: the last week of 2020
        {at(2021, 1, 4), "01 004"},                                // the first Monday
        {at(2020, 12, 31), "53 366"},                              // a Thursday of a leap year
        {at(2024, 12, 30), "01 365"},                              // a Monday: week 1 of 2025
        {at(2008, 12, 29), "01 364"}, {at(2010, 1, 3), "53 003"},  // a Sunday: the last week of 2009
        {at(2005, 1, 1), "53 001"},   {at(2007, 1, 1), "01 001"},   {at(2026, 6, 29), "27 180"},
        {at(2024, 3, 1), "09 061"},   {at(2023, 12, 31), "52 365"},
    };
    for (const Week& w : weeks) {
        EXPECT_EQ(format_date(parse_date_format("%V %j"), w.t), w.week_and_day) << ymd(w.t);
    }

    platform::LocalTime t = at(2009, 3, 7, 8, 5);
    t.second = 9;
    struct Case {
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        {"%d/%m/%Y", "07/03/2009"},
        {"%y%m%d", "090307"},
        {"%Y-%m-%dT%H:%M:%S", "2009-03-07T08:05:09"},
        {"100%% on %d.%m.", "100% on 07.03."},
        {"%%d", "%d"},
        {"", ""},
        {"Best before: %d %m %y", "Best before: 07 03 09"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_date(parse_date_format(c.format), t), c.text) << c.format;
    EXPECT_EQ(format_date(parse_date_format("%Y %y"), at(7, 1, 1)), "0007 07");
    EXPECT_EQ(format_date(parse_date_format("%Y %y"), at(2000, 1, 1)), "2000 00");

    DateConfig bb;
    bb.name = "BEST_BEFORE";
    bb.format = "%d/%m/%Y";
    bb.parts = parse_date_format(bb.format);
    bb.add_days = 180;
    EXPECT_EQ(date_text(bb, at(2024, 1, 1, 10, 30)), "29/06/2024");
    bb.add_years = 9000;
    try {
        date_text(bb, at(2024, 1, 1));
        ADD_FAILURE() << "no error";
    } catch (const JobError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "date 'BEST_BEFORE' falls outside the years 1 to 9999 (9000 years, 0 months and 180 days from "
            "2024-01-01)");
    }
}

TEST(Dates, TheMomentOfTheCommandLine) {
    struct Case {
        const char* text;
        const char* date;  // nullptr: refused
        int hour = 0, minute = 0;
    };
    const Case cases[] = {
        {"2024-02-29T08:30", "2024-02-29", 8, 30},
        {"9999-12-31T23:59", "9999-12-31", 23, 59},
        {"0001-01-01T00:00", "0001-01-01", 0, 0},
        {"2023-02-29T08:30", nullptr},
        {"2100-02-29T08:30", nullptr},
        {"2024-04-31T08:30", nullptr},
        {"2024-13-01T00:00", nullptr},
        {"2024-00-10T00:00", nullptr},
        {"2024-01-00T00:00", nullptr},
        {"0000-01-01T00:00", nullptr},
        {"2024-01-01T24:00", nullptr},
        {"2024-01-01T23:60", nullptr},
        {"2024-01-01 08:30", nullptr},
        {"2024-1-01T08:30", nullptr},
        {"2024-01-01T08:30:00", nullptr},
        {"2024-01-01", nullptr},
        {"+024-01-01T08:30", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto t = parse_moment(c.text);
        if (!c.date) {
            EXPECT_FALSE(t) << c.text;
            continue;
        }
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(ymd(*t), c.date);
        EXPECT_EQ(t->hour, c.hour);
        EXPECT_EQ(t->minute, c.minute);
        EXPECT_EQ(t->second, 0);
    }
}

TEST(LabelValues, AddedToTheLabelsRecord) {
    const Layout layout = load(R"({
        "counters": [{"name": "SERIAL", "width": 4},
                     {"name": "BOX", "start": 100, "step": 10, "per": "record", "prefix": "B-"}],
        "dates": [{"name": "BB", "format": "%d.%m.%Y", "add_months": 1}]})");
    LabelValueOptions options;
    const LabelValues values(layout, options, at(2024, 1, 31, 12, 0));
    EXPECT_EQ(values.names(), (std::vector<std::string>{"SERIAL", "BOX", "BB"}));

    Record label = record({{"VAR1", "A"}});
    values.add_to(label, {6, 2, 3});
    EXPECT_EQ(label.entries, (std::vector<Record::Entry>{
                                 {"VAR1", "A"}, {"SERIAL", "0007"}, {"BOX", "B-120"}, {"BB", "29.02.2024"}}));

    // A start from the command line replaces the layout's.
    options.counter_starts = {{"BOX", 500}};
    Record next;
    LabelValues(layout, options, at(2024, 1, 31)).add_to(next, {0, 0, 1});
    EXPECT_EQ(lookup_text(next, "BOX"), "B-500");
    EXPECT_EQ(lookup_text(next, "SERIAL"), "0001");

    struct Refusal {
        const char* what;
        Record record;
        LabelValueOptions options;
        LabelPlace place;
        const char* error;
    };
    LabelValueOptions unknown;
    unknown.counter_starts = {{"SERAIL", 1}};
    LabelValueOptions near_limit;
    near_limit.counter_starts = {{"SERIAL", COUNTER_LIMIT}};
    const Refusal refusals[] = {
        {"a column of a counter's name",
         record({{"SERIAL", "x"}}),
         {},
         {0, 0, 5},
         "record 5: the counter 'SERIAL' and the record's own value 'SERIAL' have the same name; rename the "
         "one "
         "or the other"},
        {"a value of a date's name, even absent",
         record({{"BB", std::nullopt}}),
         {},
         {0, 0, 2},
         "record 2: the date 'BB' and the record's own value 'BB' have the same name; rename the one or the "
         "other"},
        {"a start for no counter",
         record({}),
         unknown,
         {0, 0, 1},
         "--counter-start names 'SERAIL', which is no counter of the layout (its counters: SERIAL, BOX)"},
        {"a counter past 2^53",
         record({}),
         near_limit,
         {1, 0, 4},
         "label 2 (record 4): counter 'SERIAL' would pass 9007199254740992 (2^53) with value number 2 (start "
         "9007199254740992, step 1)"},
    };
    for (const Refusal& r : refusals) {
        try {
            Record l = r.record;
            LabelValues(layout, r.options, at(2024, 1, 31)).add_to(l, r.place);
            ADD_FAILURE() << r.what << ": no error";
        } catch (const JobError& e) {
            EXPECT_EQ(std::string(e.what()), r.error) << r.what;
        }
    }
}
