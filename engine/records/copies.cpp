/*
 * Works out how many labels each record gives and the order in which they print.
 * CopiesRule::labels_of takes a fixed count, or reads a record's field through quantity_from_text,
 * and applies the multiplier. Quantities like these can then go to label_order, which builds the
 * whole list of slots in memory, or to QuantityTally, which keeps a histogram and answers
 * questions about collated rounds from it.
 */
#include "records/copies.h"

#include <algorithm>
#include <string>

#include "labels/errors.h"
#include "layout/layout_internal.h"

namespace labels {

namespace {

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<std::int64_t> quantity_from_text(std::string_view text) {
    while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        // Checked after each digit, so n is never above MAX_COPIES when it is next multiplied and
        // a very long run of digits cannot overflow. Leading zeros leave n at 0 and pass.
        if (n > MAX_COPIES) return std::nullopt;
    }
    return n;
}

CopiesRule::CopiesRule(const CopiesConfig& copies, std::int64_t multiplier)
    : copies_(copies), multiplier_(multiplier) {}

std::int64_t CopiesRule::labels_of(const Record& record, std::uint64_t record_number) const {
    if (!copies_.field) return copies_.count * multiplier_;
    const std::string& name = *copies_.field;
    auto fail = [&](const std::string& what) -> std::int64_t {
        throw InputError("record " + std::to_string(record_number) + ": " + what);
    };
    const Record::Entry* e = record.find(name);
    const std::string_view text = e && e->second ? std::string_view(*e->second) : std::string_view();
    // Tells blank from malformed, since quantity_from_text returns nothing for both and only a
    // blank value may take the default. The untrimmed text is kept for the error message.
    std::string_view trimmed = text;
    while (!trimmed.empty() && ascii_space(trimmed.front())) trimmed.remove_prefix(1);
    if (trimmed.empty()) {
        if (copies_.default_count) return *copies_.default_count * multiplier_;
        if (!e) {
            return fail("the record has no value " + detail::quote_value(name) +
                        " for the 'copies' field, and 'copies' gives no 'default'");
        }
        return fail("the 'copies' field " + detail::quote_value(name) +
                    " is empty, and 'copies' gives no 'default'");
    }
    std::optional<std::int64_t> q = quantity_from_text(text);
    // fail always throws, so the dereference below is reached only with a value.
    if (!q) {
        fail("the 'copies' field " + detail::quote_value(name) + " holds " + detail::quote_value(text) +
             ", which is not a whole number from 0 to " + std::to_string(MAX_COPIES));
    }
    return *q * multiplier_;
}

std::vector<LabelSlot> label_order(std::span<const std::int64_t> quantities, bool collate) {
    std::vector<LabelSlot> order;
    if (!collate) {
        for (std::size_t i = 0; i < quantities.size(); ++i) {
            for (std::int64_t c = 0; c < quantities[i]; ++c) order.push_back({i, c});
        }
        return order;
    }
    // The empty check is needed because max_element would return end(), which must not be
    // dereferenced. Quantities 2, 0, 3 give three rounds: records 0 and 2, records 0 and 2 again,
    // then record 2 alone.
    const std::int64_t rounds =
        quantities.empty() ? 0 : *std::max_element(quantities.begin(), quantities.end());
    for (std::int64_t r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < quantities.size(); ++i) {
            if (quantities[i] > r) order.push_back({i, r});
        }
    }
    return order;
}

void QuantityTally::add(std::int64_t quantity) {
    ++count_[quantity];
    ++records_;
    labels_ += static_cast<std::uint64_t>(quantity);
}

std::uint64_t QuantityTally::printing_records() const { return records_in_round(0); }

std::int64_t QuantityTally::rounds() const {
    return count_.empty() ? 0 : std::max<std::int64_t>(count_.rbegin()->first, 0);
}

std::uint64_t QuantityTally::records_in_round(std::int64_t round) const {
    std::uint64_t n = 0;
    // A quantity q covers rounds 0 to q - 1, so entries equal to the round are skipped. With
    // quantities 2, 0, 3, round 2 counts one record.
    for (auto it = count_.upper_bound(round); it != count_.end(); ++it) n += it->second;
    return n;
}

}  // namespace labels
