#include "job/labels.h"

#include <utility>

#include "labels/errors.h"
#include "records/decode.h"
#include "records/table.h"
#include "records/variables.h"

namespace labels {

namespace {

// A record held between collated rounds.
struct HeldRecord {
    Record record;
    std::int64_t record_index = 0;
    std::int64_t printing_record = 0;
    std::int64_t quantity = 0;
};

}  // namespace

LabelPlan::LabelPlan(const Layout& layout, const LabelValueOptions& values, const platform::LocalTime& moment)
    : layout_(layout), copies_(layout.copies, values.copies) {
    values_.emplace(layout, values, moment);
    if (values_->empty()) values_.reset();
    plain_ = !values_ && !layout.copies.field && layout.copies.count == 1 && values.copies == 1;
}

LabelPlan::LabelPlan(const Layout& layout, const JobOptions& options)
    : LabelPlan(layout, options.values, options.values.now.value_or(platform::local_now())) {}

std::int64_t LabelPlan::labels_of(const Record& record, std::int64_t record_index) const {
    return copies_.labels_of(record, static_cast<std::uint64_t>(record_index) + 1);
}

void LabelPlan::add_values(Record& label, const LabelPlace& place) const {
    if (values_) values_->add_to(label, place);
}

std::int64_t expand_record(const LabelPlan& plan, Record record, const RecordPlace& at, std::int64_t copies,
                           const std::function<bool(Label)>& emit) {
    for (std::int64_t c = 0; c < copies; ++c) {
        // The last copy takes the record itself: one label of a record is the record.
        Record values = c + 1 == copies ? std::move(record) : record;
        const std::int64_t label = at.first_label + c;
        plan.add_values(values, LabelPlace{static_cast<std::uint64_t>(label),
                                           static_cast<std::uint64_t>(at.printing_record),
                                           static_cast<std::uint64_t>(at.record_index) + 1});
        if (!emit(Label{std::move(values), at.record_index, label})) return c + 1;
    }
    return copies;
}

std::uint64_t label_limit(std::optional<std::int64_t> limit) {
    if (!limit || *limit == 0) return 0;
    return *limit < 0 ? 1 : static_cast<std::uint64_t>(*limit);
}

LabelStream::LabelStream(const LabelPlan& plan, std::optional<std::int64_t> limit,
                         std::function<bool(Label)> sink)
    : plan_(plan), limit_(label_limit(limit)), sink_(std::move(sink)) {}

bool LabelStream::expand(Record record, const RecordPlace& at, std::int64_t copies) {
    bool sink_failed = false;
    try {
        expand_record(plan_, std::move(record), at, copies, [&](Label label) {
            ++labels_;
            try {
                if (!sink_(std::move(label))) done_ = true;
            } catch (...) {
                sink_failed = true;
                throw;
            }
            if (limit_ != 0 && static_cast<std::uint64_t>(labels_) >= limit_) done_ = true;
            return !done_;
        });
    } catch (const JobError&) {
        if (sink_failed) throw;
        failure_ = std::current_exception();
        done_ = true;
    }
    return !done_;
}

bool LabelStream::add(Record record) {
    if (done_) return false;
    const std::int64_t index = records_++;
    std::int64_t copies = 1;
    if (!plan_.plain()) {
        try {
            copies = plan_.labels_of(record, index);
        } catch (const JobError&) {
            failure_ = std::current_exception();
            done_ = true;
            return false;
        }
    }
    const RecordPlace at{index, printing_records_, labels_};
    if (copies > 0) ++printing_records_;
    return expand(std::move(record), at, copies);
}

bool LabelStream::add_copy(Record record, std::int64_t record_index, std::int64_t printing_record) {
    if (done_) return false;
    return expand(std::move(record), RecordPlace{record_index, printing_record, labels_}, 1);
}

std::size_t record_bytes(const Record& r) {
    std::size_t n = sizeof(Record);
    for (const auto& [name, value] : r.entries) n += 64 + name.size() + (value ? value->size() : 0);
    return n;
}

void read_text_records(DecodedText& text, const Layout& layout, const JobOptions& options,
                       const std::function<bool(Record)>& sink) {
    std::u32string first;
    bool has_first = text.read_line(first);
    Record file_vars;
    if (has_first && !trim_cr_lf(first).empty()) file_vars = parse_vars_from_line(first);
    // The leading variable line is set aside only when a second line follows.
    char32_t next;
    bool set_aside = layout.has_leading_varline && has_first && text.peek(next);
    if (has_first && !set_aside) text.unget(first);

    // Records name their line in the file: the leading variable line set aside counts.
    const std::uint64_t lines_before = set_aside ? 1 : 0;
    if (layout.has_header) {
        read_header_mode(text, options.delimiter, layout.vars_mode, file_vars, [&](const Record& r) {
            Record record = r;
            record.line += lines_before;
            return sink(std::move(record));
        });
    } else {
        std::u32string line;
        std::uint64_t number = lines_before;
        while (text.read_line(line)) {
            ++number;
            std::u32string_view content = drop_line_end(line);
            if (is_blank(content)) continue;
            Record record = parse_vars_from_line(content);
            record.line = number;
            if (!sink(std::move(record))) break;
        }
    }
}

QuantityTally tally_quantities(DecodedText& text, const LabelPlan& plan, const JobOptions& options,
                               std::uint64_t enough, const std::function<void()>& each,
                               std::exception_ptr* refused) {
    QuantityTally tally;
    std::int64_t index = 0;
    read_text_records(text, plan.layout(), options, [&](const Record& r) {
        if (each) each();
        std::int64_t quantity = 1;
        try {
            quantity = plan.labels_of(r, index++);
        } catch (const InputError&) {
            if (!refused) throw;
            *refused = std::current_exception();
            return false;
        }
        tally.add(quantity);
        return enough == 0 || tally.labels() < enough;
    });
    text.restart();
    return tally;
}

namespace {

// The collated rounds: round r gives copy r of every record whose quantity
// is above r. A round reads the input again, unless the round before could
// hold the records this one needs.
void read_rounds(DecodedText& text, const LabelPlan& plan, const JobOptions& options,
                 const QuantityTally& tally, std::size_t held_bytes, LabelStream& stream) {
    std::vector<HeldRecord> held;  // when `holding`: every record of the round at hand
    bool holding = false;
    for (std::int64_t round = 0; round < tally.rounds() && !stream.done(); ++round) {
        if (holding) {
            std::size_t kept = 0;  // those giving labels after this round, moved to the front
            for (std::size_t i = 0; i < held.size(); ++i) {
                HeldRecord& h = held[i];
                const bool again = h.quantity > round + 1;
                if (!stream.add_copy(again ? h.record : std::move(h.record), h.record_index,
                                     h.printing_record))
                    return;
                if (again && kept++ != i) held[kept - 1] = std::move(h);
            }
            held.resize(kept);
            continue;
        }
        // The next round's records are kept while reading this one, when
        // their number says they may fit.
        bool keep = round + 1 < tally.rounds() &&
                    tally.records_in_round(round + 1) <= held_bytes / sizeof(HeldRecord);
        std::size_t kept_bytes = 0;
        if (round > 0) text.restart();
        std::int64_t index = 0, printing = 0;
        read_text_records(text, plan.layout(), options, [&](Record r) {
            const std::int64_t record_index = index++;
            const std::int64_t quantity = plan.labels_of(r, record_index);
            const std::int64_t printing_record = printing;
            if (quantity > 0) ++printing;
            if (quantity <= round) return true;
            if (keep && quantity > round + 1) {
                kept_bytes += sizeof(HeldRecord) + record_bytes(r);
                if (kept_bytes > held_bytes) {
                    keep = false;
                    held = {};
                } else {
                    held.push_back({r, record_index, printing_record, quantity});
                }
            }
            return stream.add_copy(std::move(r), record_index, printing_record);
        });
        holding = keep;
    }
}

}  // namespace

void read_text_labels(DecodedText& text, const LabelPlan& plan, const JobOptions& options,
                      const QuantityTally* tally, const std::function<bool(Label)>& sink,
                      const std::function<void()>& settle, std::size_t held_bytes) {
    LabelStream stream(plan, options.limit, sink);
    if (plan.collate()) {
        std::optional<QuantityTally> own;
        if (!tally) tally = &own.emplace(tally_quantities(text, plan, options, 0));
        read_rounds(text, plan, options, *tally, held_bytes, stream);
    } else {
        read_text_records(text, plan.layout(), options, [&](Record r) { return stream.add(std::move(r)); });
    }
    if (stream.failure()) {
        if (settle) settle();
        std::rethrow_exception(stream.failure());
    }
}

void read_labels(const std::filesystem::path& input_txt, const LabelPlan& plan, const JobOptions& options,
                 const std::function<bool(Label)>& sink) {
    DecodedText text(input_txt, options.encoding);
    text.verify();
    read_text_labels(text, plan, options, nullptr, sink);
}

}  // namespace labels
