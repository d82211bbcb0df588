/*
 * Computes a counter's value straight from its position and turns it into text. No running state
 * is kept, so positions can be asked for in any order. CounterSeries::text gets the number from
 * value, throws if there is none, and otherwise hands it to counter_text.
 */
#include "records/counters.h"

#include "labels/errors.h"

namespace labels {

std::string counter_text(const CounterConfig& counter, std::int64_t value) {
    // |value| <= 2^53 here, so its negation cannot overflow.
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out = counter.prefix;
    if (value < 0) out += '-';
    // The width counts digits only, not the sign: -7 at width 3 becomes "-007". Longer numbers are
    // never cut.
    if (digits.size() < static_cast<std::size_t>(counter.width))
        out.append(static_cast<std::size_t>(counter.width) - digits.size(), '0');
    out += digits;
    out += counter.suffix;
    return out;
}

CounterSeries::CounterSeries(const CounterConfig& counter, std::optional<std::int64_t> start)
    : counter_(counter) {
    // Replaces the start in the series' own copy, so value, the error message and config() all see
    // it.
    if (start) counter_.start = *start;
}

std::optional<std::int64_t> CounterSeries::value(std::uint64_t n) const {
    // start and step lie within +-2^53; n * |step| is compared before it is
    // formed, so nothing overflows.
    const std::int64_t start = counter_.start;
    const std::int64_t step = counter_.step;
    // A zero step must leave here, as the magnitude is a divisor below.
    if (step == 0 || n == 0) return start;
    const std::uint64_t magnitude = static_cast<std::uint64_t>(step < 0 ? -step : step);
    // The room from start to the limit in the step's direction.
    const std::uint64_t room =
        static_cast<std::uint64_t>(step > 0 ? COUNTER_LIMIT - start : start + COUNTER_LIMIT);
    // Rounding down keeps the test exact: with room 10 and magnitude 3, n = 3 moves 9 and passes,
    // while n = 4 is refused.
    if (n > room / magnitude) return std::nullopt;
    const std::int64_t moved = static_cast<std::int64_t>(n * magnitude);
    return step > 0 ? start + moved : start - moved;
}

std::string CounterSeries::text(std::uint64_t n) const {
    std::optional<std::int64_t> v = value(n);
    if (!v) {
        throw RenderError("counter '" + counter_.name + "' would pass " +
                          std::string(counter_.step > 0 ? "" : "-") + std::to_string(COUNTER_LIMIT) +
                          " (2^53) with value number " + std::to_string(n + 1) + " (start " +
                          std::to_string(counter_.start) + ", step " + std::to_string(counter_.step) + ")");
    }
    return counter_text(counter_, *v);
}

}  // namespace labels
