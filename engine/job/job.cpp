#include "job/job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "errors.h"
#include "pdf/document.h"
#include "platform/parallel.h"
#include "records/decode.h"
#include "records/table.h"
#include "records/variables.h"
#include "render/page.h"
#include "render/qr.h"
#include "render/units.h"

namespace labels {

std::pair<double, double> page_size_pt(const PageConfig& page) {
    double a = mm(page.width_mm);
    double b = mm(page.height_mm);
    if (page.orientation == Orientation::Landscape) return {std::max(a, b), std::min(a, b)};
    return {std::min(a, b), std::max(a, b)};
}

std::string timestamped_output_name(std::string_view path, const platform::LocalTime& t, bool windows) {
    std::size_t sep = path.find_last_of(windows ? "/\\" : "/");
    std::size_t comp_start = sep == std::string_view::npos ? 0 : sep + 1;
    std::string_view comp = path.substr(comp_start);
    std::size_t base_len = path.size();
    std::size_t dot = comp.rfind('.');
    if (dot != std::string_view::npos) {
        bool other_before = false;
        for (std::size_t i = 0; i < dot; ++i) other_before = other_before || comp[i] != '.';
        if (other_before) base_len = comp_start + dot;
    }
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", t.day % 100, t.month % 100, t.year % 100,
                  t.hour % 100, t.minute % 100);
    return std::string(path.substr(0, base_len)) + "_" + stamp + ".pdf";
}

namespace {

constexpr std::size_t RECORD_BATCH = 256;
// Or fewer, once the records and their QR rasters reach this many bytes.
constexpr std::size_t RECORD_BATCH_BYTES = 8u << 20;

std::size_t record_bytes(const Record& r) {
    std::size_t n = sizeof(Record);
    for (const auto& [name, value] : r.entries) n += 64 + name.size() + (value ? value->size() : 0);
    return n;
}

// The job's cancel flag and progress reports, as JobOptions asks for them.
class JobWatch {
public:
    explicit JobWatch(const JobOptions& options) : progress_(options.progress), cancel_(options.cancel) {}

    void check_cancel() const {
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) throw CancelledError("the job was cancelled");
    }

    void set_total(std::uint64_t total) {
        total_ = total;
        report(0);
    }

    void page_done(std::int64_t drawn) {
        if (!progress_) return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < PROGRESS_INTERVAL) return;
        last_ = now;
        report(drawn);
    }

    void report(std::int64_t drawn) {
        if (progress_) progress_(static_cast<std::uint64_t>(drawn), total_);
    }

private:
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress_;
    const std::atomic<bool>* cancel_;
    std::optional<std::uint64_t> total_;
    std::chrono::steady_clock::time_point last_{};
};

// Draws record number `index` (from 0) on its page; a drawing failure names the record.
void draw_record(pdf::Canvas& c, const Layout& layout, const Record& record, std::span<const PreparedQr> qrs,
                 RenderContext& ctx, std::int64_t index) {
    try {
        render_record(c, layout, record, qrs, ctx);
    } catch (const RenderError& e) {
        throw RenderError("record " + std::to_string(index + 1) + ": " + e.what());
    }
}

// Draws, ends and counts pages; tells when the limit is reached. While the
// pool encodes the QR codes of one batch of records, the pages of the batch
// before are drawn, one by one and in order, so warnings, failures and the
// file are exactly those of drawing each record in turn.
class PageSink {
public:
    PageSink(pdf::Document& doc, const Layout& layout, const JobOptions& options, RenderContext& ctx,
             platform::WorkerPool* pool)
        : doc_(doc),
          layout_(layout),
          limit_(options.limit.value_or(0)),
          ctx_(ctx),
          watch_(options),
          pipeline_(
              pool, RECORD_BATCH,
              [this](Item& item, unsigned) {
                  if (!layout_.qrs.empty()) item.qrs = prepare_qrs(layout_, item.record);
              },
              [this](Item& item) { draw(item); }, RECORD_BATCH_BYTES,
              [qr_bytes = qr_raster_bytes_bound(layout)](const Item& item) {
                  return qr_bytes + record_bytes(item.record);
              }) {}

    // Returns false once the limit is reached: no further record is wanted.
    bool add(Record record) {
        pipeline_.push({std::move(record), {}});
        ++accepted_;
        return !(limit_ != 0 && accepted_ >= limit_);
    }

    // Draws what is still waiting, in order.
    void finish() {
        pipeline_.finish();
        watch_.report(drawn_);
    }

    JobWatch& watch() { return watch_; }

private:
    struct Item {
        Record record;
        std::vector<PreparedQr> qrs;
    };

    void draw(Item& item) {
        watch_.check_cancel();
        draw_record(doc_.canvas(), layout_, item.record, item.qrs, ctx_, drawn_);
        doc_.end_page();
        ++drawn_;
        watch_.page_done(drawn_);
    }

    pdf::Document& doc_;
    const Layout& layout_;
    std::int64_t limit_;
    RenderContext& ctx_;
    std::int64_t accepted_ = 0;
    std::int64_t drawn_ = 0;
    JobWatch watch_;
    platform::BatchPipeline<Item> pipeline_;
};

}  // namespace

void read_records(const std::filesystem::path& input_txt, const Layout& layout, const JobOptions& options,
                  const std::function<bool(Record)>& sink) {
    const std::string_view encoding = options.encoding;
    // The input is opened once (a pipe is copied aside as it is read) and
    // decoded whole up front, so an undecodable byte fails the job before any
    // page is drawn; the records are then read as a stream.
    DecodedText text(input_txt, encoding);
    text.verify();

    std::u32string first;
    bool has_first = text.read_line(first);
    Record file_vars;
    if (has_first && !trim_cr_lf(first).empty()) file_vars = parse_vars_from_line(first);
    // The leading variable line is set aside only when a second line follows.
    char32_t next;
    bool set_aside = layout.has_leading_varline && has_first && text.peek(next);
    if (has_first && !set_aside) text.unget(first);

    if (layout.has_header) {
        read_header_mode(text, options.delimiter, layout.vars_mode, file_vars,
                         [&](const Record& r) { return sink(r); });
    } else {
        std::u32string line;
        while (text.read_line(line)) {
            std::u32string_view content = drop_line_end(line);
            if (is_blank(content)) continue;
            if (!sink(parse_vars_from_line(content))) break;
        }
    }
}

void build_pdf(const std::filesystem::path& input_txt, const std::filesystem::path& layout_path,
               const std::filesystem::path& output_pdf, std::string_view delimiter, std::string_view encoding,
               std::optional<std::int64_t> limit) {
    JobOptions options;
    options.delimiter = delimiter;
    options.encoding = encoding;
    options.limit = limit;
    build_pdf(input_txt, layout_path, output_pdf, options);
}

void build_pdf(const std::filesystem::path& input_txt, const std::filesystem::path& layout_path,
               const std::filesystem::path& output_pdf, const JobOptions& options) {
    Layout layout = load_layout(layout_path);
    auto [width_pt, height_pt] = page_size_pt(layout.page);
    // Pages and QR rasters of a few MB each pass between threads.
    platform::release_large_blocks();
    // The job's one pool, lent to the document: made first, so it outlives it.
    const unsigned cores = platform::usable_cores();
    std::unique_ptr<platform::WorkerPool> pool;
    if (cores > 1) pool = std::make_unique<platform::WorkerPool>(cores);
    pdf::Document doc(output_pdf, width_pt, height_pt);
    doc.set_title(std::string(APP_TITLE));
    doc.set_author(std::string(APP_AUTHOR));
    doc.set_producer(std::string(APP_TITLE));

    RenderContext ctx{PictureCache(options.picture_dir), options.warnings};
    doc.set_pool(pool.get());
    PageSink sink(doc, layout, options, ctx, pool.get());
    if (options.progress) sink.watch().report(0);
    std::error_code ec;
    if (options.progress && std::filesystem::is_regular_file(input_txt, ec)) {
        // A first pass over the input counts the pages, so the reports can
        // tell how far the job has got. (A pipe can be read once only: its
        // job reports no total.)
        const std::int64_t limit = options.limit.value_or(0);
        std::int64_t pages = 0;
        read_records(input_txt, layout, options, [&](const Record&) {
            sink.watch().check_cancel();
            ++pages;
            return !(limit != 0 && pages >= limit);
        });
        sink.watch().set_total(static_cast<std::uint64_t>(pages));
    }
    read_records(input_txt, layout, options, [&](Record r) { return sink.add(std::move(r)); });
    sink.finish();
    doc.save();
}

std::int64_t render_pages(const std::filesystem::path& input_txt, const std::filesystem::path& layout_path,
                          const JobOptions& options, std::int64_t count, const PageCanvasFor& canvas_for) {
    Layout layout = load_layout(layout_path);
    // Plain variables, not a structured binding: clang 14's lambdas cannot capture those.
    const std::pair<double, double> page_pt = page_size_pt(layout.page);
    const double width_pt = page_pt.first;
    const double height_pt = page_pt.second;
    if (!(width_pt > 0 && height_pt > 0 && std::isfinite(width_pt) && std::isfinite(height_pt))) {
        throw pdf::Error("page size must be positive, got " + std::to_string(width_pt) + " x " +
                         std::to_string(height_pt) + " pt");  // as the document says it
    }
    RenderContext ctx{PictureCache(options.picture_dir), options.warnings};
    const JobWatch watch(options);
    std::int64_t drawn = 0;
    if (count <= 0) return 0;
    read_records(input_txt, layout, options, [&](const Record& record) {
        watch.check_cancel();
        std::vector<PreparedQr> qrs;
        if (!layout.qrs.empty()) qrs = prepare_qrs(layout, record);
        draw_record(canvas_for(drawn, width_pt, height_pt), layout, record, qrs, ctx, drawn);
        ++drawn;
        return drawn < count;
    });
    return drawn;
}

}  // namespace labels
