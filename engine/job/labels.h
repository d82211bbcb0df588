// The label stream: the labels a job prints, made from its records. A
// record gives as many labels as its quantity (the layout's `copies`, the
// run's multiplier), each carrying the layout's counters at its place in
// the job and its dates at the job's moment. expand_record is the one place
// where a record becomes its labels; the limit, the progress and the
// placement on pages all count labels. Without `collate` each record's
// labels follow one another; with it the labels come in rounds, copy r of
// every record whose quantity is above r, in input order.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "labels/job.h"
#include "labels/layout.h"
#include "labels/quantities.h"
#include "labels/record.h"
#include "platform/platform.h"
#include "records/copies.h"
#include "records/label_values.h"

namespace labels {

class DecodedText;

// One label of a job.
struct Label {
    Record record;                  // what it is drawn from: its record's values and the label's own
    std::int64_t record_index = 0;  // of its record in the input (from 0), for messages
    std::int64_t label_index = 0;   // of the label in the job (from 0): where the placement puts it
};

// What a job makes of each record, set up once before its first label: the
// copies rule, and the counters and dates at the job's moment.
class LabelPlan {
public:
    // Throws JobError as LabelValues does: a counter start for no counter
    // of the layout, a date outside the years 1 to 9999. Keeps a reference
    // to `layout`.
    LabelPlan(const Layout& layout, const LabelValueOptions& values, const platform::LocalTime& moment);
    // The plan of a job run with `options`: its moment is options.values.now,
    // else the local clock's now.
    LabelPlan(const Layout& layout, const JobOptions& options);

    const Layout& layout() const { return layout_; }
    bool collate() const { return layout_.collate; }
    // Whether every record is its one label as it stands: one copy and no
    // counters or dates.
    bool plain() const { return plain_; }

    // The labels of the record at `record_index` (from 0); throws InputError
    // naming the record as CopiesRule::labels_of does.
    std::int64_t labels_of(const Record& record, std::int64_t record_index) const;
    // Adds the counters' and dates' values at `place` to a label's record
    // (nothing without them); throws as LabelValues::add_to.
    void add_values(Record& label, const LabelPlace& place) const;

private:
    const Layout& layout_;
    CopiesRule copies_;
    std::optional<LabelValues> values_;  // nullopt: the layout has no counters and no dates
    bool plain_ = true;
};

// Where the labels of one record begin.
struct RecordPlace {
    std::int64_t record_index = 0;     // of the record in the input, from 0
    std::int64_t printing_record = 0;  // records before it that give labels (what per-record counters count)
    std::int64_t first_label = 0;      // of the first label handed over here, in the job, from 0
};

// Hands `copies` labels of one record to `emit`, numbered from
// at.first_label, each with the plan's values at its place, until emit
// returns false; returns the number handed over. A value the plan refuses
// (a record value of a counter's or date's name, a counter past its limit)
// throws before the label concerned is handed over.
std::int64_t expand_record(const LabelPlan& plan, Record record, const RecordPlace& at, std::int64_t copies,
                           const std::function<bool(Label)>& emit);

// The most labels a job makes with JobOptions::limit `limit`: 0 for every
// label (nullopt or 0), 1 for a negative limit (the job always gave one).
std::uint64_t label_limit(std::optional<std::int64_t> limit);

// Turns records, one at a time, into labels handed to a sink, up to a limit.
// An error of the labels' making (a quantity, a name clash, a counter past
// its limit) stops the stream and is kept, so that the labels before it can
// be finished first; an error of the sink goes straight through.
class LabelStream {
public:
    // `limit`: as JobOptions::limit (label_limit).
    LabelStream(const LabelPlan& plan, std::optional<std::int64_t> limit, std::function<bool(Label)> sink);

    // Hands all the labels of the next record of the input to the sink.
    // Returns false once no further record is wanted: the limit is reached,
    // the sink said so, or a label could not be made.
    bool add(Record record);
    // Collated: hands the next label of the current round, one copy of the
    // record at `record_index` with `printing_record` records giving labels
    // before it (for the per-record counters). Returns as add.
    bool add_copy(Record record, std::int64_t record_index, std::int64_t printing_record);

    std::int64_t labels() const { return labels_; }
    bool done() const { return done_; }
    // The error that stopped the stream, or null.
    std::exception_ptr failure() const { return failure_; }

private:
    bool expand(Record record, const RecordPlace& at, std::int64_t copies);

    const LabelPlan& plan_;
    std::uint64_t limit_;  // label_limit
    std::function<bool(Label)> sink_;
    std::int64_t records_ = 0;           // records added
    std::int64_t printing_records_ = 0;  // of those, the ones that gave labels
    std::int64_t labels_ = 0;
    bool done_ = false;
    std::exception_ptr failure_;
};

// What a record holds in memory, roughly: for the bounds on records in
// flight and held.
std::size_t record_bytes(const Record& r);

// The records of a verified input, from its start, as read_records hands
// them out.
void read_text_records(DecodedText& text, const Layout& layout, const JobOptions& options,
                       const std::function<bool(Record)>& sink);

// The quantities of a verified input's records, read from its start until
// they run out or their labels reach `enough` (0: never), `each` called for
// every record (a cancel check); the text is left at its start again. A
// quantity the plan cannot read is thrown, or with `refused` given is kept
// there and ends the tally (which then covers the records before it).
QuantityTally tally_quantities(DecodedText& text, const LabelPlan& plan, const JobOptions& options,
                               std::uint64_t enough, const std::function<void()>& each = {},
                               std::exception_ptr* refused = nullptr);

// Collated rounds hold the records still giving labels in memory, rather
// than read the input again, once they fit in this many bytes.
inline constexpr std::size_t COLLATE_HELD_BYTES = 16u << 20;

// The job's labels from a verified input, in print order, with the
// options' limit, handed to `sink` until they run out or it returns false.
// Collated, the quantities come from `tally` (a whole pass of
// tally_quantities; null: one is made here), and each round reads the input
// again from its start (text.restart()) until the records still giving
// labels fit in `held_bytes`. An error of the labels' making calls `settle`
// (to finish what the sink was handed) and is then thrown.
void read_text_labels(DecodedText& text, const LabelPlan& plan, const JobOptions& options,
                      const QuantityTally* tally, const std::function<bool(Label)>& sink,
                      const std::function<void()>& settle = {}, std::size_t held_bytes = COLLATE_HELD_BYTES);

// The same from an input file: opened, verified and read with the options'
// delimiter and encoding.
void read_labels(const std::filesystem::path& input_txt, const LabelPlan& plan, const JobOptions& options,
                 const std::function<bool(Label)>& sink);

}  // namespace labels
