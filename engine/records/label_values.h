// The values a label carries besides its record's: the layout's counters
// at the label's place in the job and its dates at the job's moment, added
// to the record as entries of their names.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "labels/layout.h"
#include "labels/quantities.h"
#include "labels/record.h"
#include "platform/platform.h"
#include "records/counters.h"

namespace labels {

// Where one label stands in its job, every count from 0 in print order.
struct LabelPlace {
    std::uint64_t label = 0;         // labels before it (what per-label counters count)
    std::uint64_t record = 0;        // records that give labels before its record (per-record counters)
    std::uint64_t input_record = 1;  // its record's number in the input, from 1, for messages
};

class LabelValues {
public:
    // The counters (with the run's starts) and the dates, written once at
    // `moment`. Throws JobError when a counter start names no counter of the
    // layout, and when a date falls outside the years 1 to 9999.
    LabelValues(const Layout& layout, const LabelValueOptions& options, const platform::LocalTime& moment);

    // Whether the layout has neither counters nor dates.
    bool empty() const { return counters_.empty() && dates_.empty(); }

    // Adds every counter's and date's text to the label's record, under its
    // name. Throws InputError, naming the record and both, when the record
    // already has a value of one of the names; RenderError, naming the label
    // and the record, when a counter would pass COUNTER_LIMIT there.
    void add_to(Record& label, const LabelPlace& place) const;

    // The names of the counters and then the dates, in layout order.
    std::vector<std::string> names() const;

    const std::vector<CounterSeries>& counters() const { return counters_; }

private:
    std::vector<CounterSeries> counters_;
    std::vector<std::pair<std::string, std::string>> dates_;  // name and text
};

}  // namespace labels
