// Copies: how many labels each record gives, and the order they print in.
// Pure functions of the layout's `copies` and `collate`, the run's
// multiplier and the records' values; no input is read here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "labels/quantities.h"
#include "labels/record.h"

namespace labels {

// A record's quantity text: a whole number from 0 to MAX_COPIES in decimal
// digits (leading zeros allowed), with ASCII white space around it allowed;
// nothing for anything else ("2.5", "-1", "1e3", "100001", "" and "  "
// included).
std::optional<std::int64_t> quantity_from_text(std::string_view text);

// The number of labels of each record: the layout's quantity (`count`, the
// record's value of `field`, or `default` when that value is empty or
// absent), times the run's multiplier.
class CopiesRule {
public:
    // `multiplier` from 1 to MAX_COPIES (LabelValueOptions::copies).
    CopiesRule(const CopiesConfig& copies, std::int64_t multiplier);

    // The labels of record `record_number` (from 1, for the message): 0 to
    // MAX_COPIES * MAX_COPIES. Throws InputError naming the record, the key,
    // the field and the value when the value is not a whole number from 0
    // to MAX_COPIES, or is empty or absent (the record lacking the name
    // included) while there is no `default`.
    std::int64_t labels_of(const Record& record, std::uint64_t record_number) const;

    // Whether every record gives the same number of labels (no `field`).
    bool fixed() const { return !copies_.field; }

private:
    CopiesConfig copies_;
    std::int64_t multiplier_;
};

// One label of the job: the record it is made from (its place among the
// records, from 0) and which of that record's copies it is (from 0).
struct LabelSlot {
    std::size_t record = 0;
    std::int64_t copy = 0;
    bool operator==(const LabelSlot&) const = default;
};

// The print order of the labels of records with these quantities. Without
// `collate`, each record's copies one after another, record by record;
// with it, rounds: round r (from 0) gives copy r of every record whose
// quantity is above r, in record order, and there are as many rounds as
// the largest quantity. Records of quantity 0 give no label.
std::vector<LabelSlot> label_order(std::span<const std::int64_t> quantities, bool collate);

// What a first pass over the input learns of its quantities: enough to
// plan collated rounds, count the labels and give the last serials,
// holding one entry per distinct quantity rather than one per record.
class QuantityTally {
public:
    void add(std::int64_t quantity);

    std::uint64_t records() const { return records_; }  // added, those of quantity 0 included
    std::uint64_t labels() const { return labels_; }    // the sum of the quantities
    std::uint64_t printing_records() const;             // of quantity above 0
    std::int64_t rounds() const;                        // collated: the largest quantity; 0 when none
    // Collated: the records that give a label in round `round` (from 0),
    // those of quantity above `round`.
    std::uint64_t records_in_round(std::int64_t round) const;

private:
    std::map<std::int64_t, std::uint64_t> count_;  // records of each quantity
    std::uint64_t records_ = 0;
    std::uint64_t labels_ = 0;
};

}  // namespace labels
