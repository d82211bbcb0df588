// Counters: the serial numbers of a job, start + n * step for the n-th
// label or record (from 0), as text with padding, prefix and suffix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "labels/quantities.h"

namespace labels {

// The text of a counter value: the prefix, a "-" for a negative value, the
// digits padded with zeros to `width`, the suffix.
std::string counter_text(const CounterConfig& counter, std::int64_t value);

// One counter of a job, its start possibly replaced for the run.
class CounterSeries {
public:
    CounterSeries(const CounterConfig& counter, std::optional<std::int64_t> start);

    // The value at position `n` (from 0): start + n * step; nothing when that
    // lies beyond +-COUNTER_LIMIT (2^53, the last whole number every reader
    // of numbers holds exactly).
    std::optional<std::int64_t> value(std::uint64_t n) const;

    // The text at position `n`. Throws RenderError naming the counter and
    // the limit when value(n) is beyond it.
    std::string text(std::uint64_t n) const;

    const CounterConfig& config() const { return counter_; }

private:
    CounterConfig counter_;
};

}  // namespace labels
