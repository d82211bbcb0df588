/*
 * Turns a layout's counters and dates into extra record entries. The constructor checks the
 * requested counter starts against the layout, then builds the counter series and fixes each
 * date's text once, so all labels share the same dates. After that add_to only reads this state: a
 * counter's text depends on the place passed in, not on earlier calls.
 */
#include "records/label_values.h"

#include <optional>

#include "labels/errors.h"
#include "records/dates.h"

namespace labels {

LabelValues::LabelValues(const Layout& layout, const LabelValueOptions& options,
                         const platform::LocalTime& moment) {
    for (const CounterStart& s : options.counter_starts) {
        bool known = false;
        for (const CounterConfig& c : layout.counters) known = known || c.name == s.name;
        if (!known) {
            std::string names;
            for (const CounterConfig& c : layout.counters) names += (names.empty() ? "" : ", ") + c.name;
            throw JobError("--counter-start names '" + s.name + "', which is no counter of the layout (" +
                           (names.empty() ? std::string("it has none") : "its counters: " + names) + ")");
        }
    }
    for (const CounterConfig& c : layout.counters) {
        std::optional<std::int64_t> start;
        for (const CounterStart& s : options.counter_starts) {
            // When the same counter is named twice, the later start wins; with no match, start
            // stays empty.
            if (s.name == c.name) start = s.start;
        }
        counters_.emplace_back(c, start);
    }
    for (const DateConfig& d : layout.dates) dates_.emplace_back(d.name, date_text(d, moment));
}

void LabelValues::add_to(Record& label, const LabelPlace& place) const {
    auto clash = [&](const char* kind, const std::string& name) {
        if (label.find(name)) {
            throw InputError("record " + std::to_string(place.input_record) + ": the " + kind + " '" + name +
                             "' and the record's own value '" + name +
                             "' have the same name; rename the one or the other");
        }
    };
    // Both clash passes run before the first entry is appended, so an InputError leaves the record
    // unchanged, and an entry added below is not mistaken for one of the record's own.
    for (const CounterSeries& c : counters_) clash("counter", c.config().name);
    for (const auto& [name, text] : dates_) clash("date", name);
    for (const CounterSeries& c : counters_) {
        // For the third label of the first record, label is 2 and record is 0, so a per-record
        // counter repeats its text across that record's labels.
        const std::uint64_t n = c.config().per == CounterPer::Label ? place.label : place.record;
        try {
            label.entries.emplace_back(c.config().name, c.text(n));
        } catch (const RenderError& e) {
            // place.label counts from 0 and gets the + 1; input_record already counts from 1.
            throw RenderError("label " + std::to_string(place.label + 1) + " (record " +
                              std::to_string(place.input_record) + "): " + e.what());
        }
    }
    for (const auto& [name, text] : dates_) label.entries.emplace_back(name, text);
}

std::vector<std::string> LabelValues::names() const {
    std::vector<std::string> out;
    for (const CounterSeries& c : counters_) out.push_back(c.config().name);
    for (const auto& [name, text] : dates_) out.push_back(name);
    return out;
}

}  // namespace labels
