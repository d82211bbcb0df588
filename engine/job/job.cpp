#include "labels/job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "labels/errors.h"
#include "pdf/document.h"
#include "pdf/page_compressor.h"
#include "platform/parallel.h"
#include "platform/stream_pipeline.h"
#include "records/decode.h"
#include "records/table.h"
#include "records/variables.h"
#include "job/labels.h"
#include "job/placement.h"
#include "render/fonts.h"
#include "render/page.h"
#include "render/shaping.h"
#include "render/qr.h"
#include "render/text.h"
#include "render/units.h"

namespace labels {

std::vector<LibraryVersion> library_versions() {
    return {{"zint", zint_version()},
            {"ICU", icu_version()},
            {"libdeflate", pdf::deflate_version()},
            {"HarfBuzz", harfbuzz_version()}};
}

std::pair<double, double> page_size_pt(const PageConfig& page) {
    const LabelSize size = label_size_mm(page);
    return {mm(size.width_mm), mm(size.height_mm)};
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

// Records in flight (read and not yet written): at most this many, and as
// many as keep them within IN_FLIGHT_BYTES.
constexpr std::size_t MAX_IN_FLIGHT = 2048;
constexpr std::size_t IN_FLIGHT_BYTES = 8u << 20;

// What drawing and packing one page of the layout may hold at most beyond
// its text: the QR pictures of the label drawn, then the copy of every
// label's in the content stream, then its compression, which is about as
// large.
std::size_t drawing_bytes(const Layout& layout, std::int64_t labels_per_page) {
    const std::size_t rasters = qr_raster_bytes_bound(layout);
    constexpr std::size_t MOST = std::numeric_limits<std::size_t>::max() / 4;
    const std::size_t times = 1 + 2 * static_cast<std::size_t>(labels_per_page);
    return rasters > MOST / times ? MOST : times * rasters;
}

// The job draws on as many threads as keep what they hold while drawing
// within DRAWING_BYTES (with some fixed working memory each), so pages of
// huge rasters are drawn by few threads, or one. Pages waiting or drawn
// hold only their record and their compressed content, which the
// pipeline's window weighs.
constexpr std::size_t DRAWING_BYTES = 48u << 20;
constexpr std::size_t DRAWING_FIXED_BYTES = 1u << 20;

unsigned drawing_threads(const Layout& layout, std::int64_t labels_per_page, unsigned cores) {
    const std::size_t page =
        std::min(drawing_bytes(layout, labels_per_page), DRAWING_BYTES) + DRAWING_FIXED_BYTES;
    return static_cast<unsigned>(std::clamp<std::size_t>(DRAWING_BYTES / page, 1, cores));
}

// Thrown on a worker thread when a page needs what only the caller's thread
// may make: a picture read (anew) or an image object written. Not an
// std::exception, so that no pass takes it for a failure of its own.
struct DrawOnCaller {};

using ImageKey = std::pair<std::uint64_t, pdf::Mask>;  // the picture's id: a handle shares it
using ImageNumbers = std::map<ImageKey, std::uint32_t>;

// The document's image objects as a worker may use them: those written so
// far, and no new ones.
class KnownImages final : public pdf::ImageStore {
public:
    explicit KnownImages(const ImageNumbers& known) : known_(known) {}
    std::uint32_t image_object(const std::shared_ptr<const pdf::Image>& image, pdf::Mask mask) override {
        auto it = known_.find({image->id, mask});
        if (it == known_.end()) throw DrawOnCaller{};
        return it->second;
    }

private:
    const ImageNumbers& known_;
};

// The document's image store on the caller's thread, noting the numbers it
// hands out for the workers, by the pictures' ids (which no other picture
// takes, even once a picture's pixels are gone).
class NotedImages final : public pdf::ImageStore {
public:
    NotedImages(pdf::ImageStore& store, ImageNumbers& known) : store_(store), known_(known) {}
    std::uint32_t image_object(const std::shared_ptr<const pdf::Image>& image, pdf::Mask mask) override {
        std::uint32_t id = store_.image_object(image, mask);
        known_[{image->id, mask}] = id;
        return id;
    }

private:
    pdf::ImageStore& store_;
    ImageNumbers& known_;
};

// The job's pictures as a worker may use them: those read before, whose
// files are unchanged, and the failures of files the job holds nothing for.
class PeekedPictures final : public PictureSource {
public:
    explicit PeekedPictures(const PictureCache& cache) : cache_(cache) {}
    std::shared_ptr<const pdf::Image> get(const std::string& path_utf8) override {
        PictureCache::Peek p = cache_.peek(path_utf8);
        if (p.image) return p.image;
        if (!p.error.empty()) throw RenderError(p.error);
        throw DrawOnCaller{};
    }

private:
    const PictureCache& cache_;
};

// The job's cancel flag and progress reports, as JobOptions asks for them.
class JobWatch {
public:
    explicit JobWatch(const JobOptions& options) : progress_(options.progress), cancel_(options.cancel) {}

    void check_cancel() const {
        if (cancel_ && cancel_->load(std::memory_order_relaxed))
            throw CancelledError("the job was cancelled");
    }

    void set_total(std::uint64_t total) {
        total_ = total;
        report(0);
    }

    // Labels drawn so far.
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

// Draws one label in its slot; a drawing failure names its record, and so
// do the warnings it notes (with the input line of the record, where known).
// On a sheet the label is clipped to its position.
void draw_label(pdf::Canvas& c, const Layout& layout, const Placement& placement, const Label& label,
                RenderContext& ctx) {
    const Slot slot = placement.slot(label.label_index);
    const std::size_t noted_before = ctx.noted ? ctx.noted->size() : 0;
    struct TagNoted {
        RenderContext& ctx;
        std::size_t from;
        std::int64_t record;
        std::uint64_t line;
        ~TagNoted() {
            if (!ctx.noted) return;
            for (std::size_t i = from; i < ctx.noted->size(); ++i) {
                (*ctx.noted)[i].record = record;
                if (line) (*ctx.noted)[i].line = line;
            }
        }
    } tag{ctx, noted_before, label.record_index + 1, label.record.line};
    try {
        std::vector<PreparedQr> qrs;
        if (!layout.qrs.empty()) qrs = prepare_qrs(layout, label.record, slot.label);
        if (placement.on_sheet()) {
            c.save_state();
            c.clip_rect(
                {slot.clip.x0, slot.clip.y0, slot.clip.x1 - slot.clip.x0, slot.clip.y1 - slot.clip.y0});
        }
        render_record(c, layout, label.record, qrs, ctx, slot.label);
        if (placement.on_sheet()) c.restore_state();
    } catch (const RenderError& e) {
        throw RenderError("record " + std::to_string(label.record_index + 1) + ": " + e.what());
    }
}

// Draws one page: its labels in their slots, then its guides.
void draw_page(pdf::Canvas& c, const Layout& layout, const Placement& placement,
               std::span<const Label> labels, RenderContext& ctx) {
    for (const Label& label : labels) draw_label(c, layout, placement, label, ctx);
    if (placement.on_sheet()) {
        std::vector<int> filled;
        filled.reserve(labels.size());
        for (const Label& label : labels) filled.push_back(placement.slot(label.label_index).position);
        placement.draw_guides(c, filled);
    }
}

// Gathers the labels into pages, draws, ends and counts the pages.
//
// Whole pages are drawn and compressed on the pool and written in label
// order on the caller's thread, so the file, the warnings (in page order)
// and the failure ("record N: ...", the first in label order) are exactly
// those of drawing each label in turn. A page that needs a picture read or
// an image object written is drawn again on the caller's thread in its
// turn, while no other page is being drawn, so pictures and their object
// numbers come in page order too.
class PageSink {
public:
    PageSink(pdf::Document& doc, const Layout& layout, const Placement& placement, const TextFonts& fonts,
             const JobOptions& options, PictureCache& pictures, platform::WorkerPool* pool)
        : doc_(doc),
          layout_(layout),
          placement_(placement),
          fonts_(fonts),
          pictures_(pictures),
          warnings_(options.warnings ? *options.warnings : std::cout),
          on_warning_(options.on_warning),
          report_(options.report),
          watch_(options),
          noted_(doc.image_store(), known_),
          canvas_(noted_),
          pipeline_(
              pool, MAX_IN_FLIGHT, IN_FLIGHT_BYTES,
              [this](PageWork& work, unsigned slot) { prepare(work, slot); },
              [this](PageWork& work) { consume(work); }, [](const PageWork& w) { return w.weighed; }) {
        for (unsigned slot = 0; slot < pipeline_.slots(); ++slot) {
            workshops_.push_back(std::make_unique<Workshop>(pictures_, known_));
        }
        spares_.reserve(MAX_SPARES);
    }

    // Takes the next label; its page goes to be drawn once it is full.
    void add(Label label) {
        const Slot slot = start_label(label.label_index);
        page_.next_label() = std::move(label);
        end_label(slot);
    }

    // Takes the next label as the line of its record, still to be read
    // (parse_vars_into) where its page is drawn: the label at `index` of a
    // job whose every record is its one label.
    void add_line(std::u32string_view content, std::uint64_t line, std::int64_t index) {
        const Slot slot = start_label(index);
        Label& label = page_.next_label();
        label.record_index = index;
        label.label_index = index;
        page_.lines.push_back({page_.text.size(), content.size(), line});
        page_.text.append(content);
        end_label(slot);
    }

    // Draws what is still waiting, in order.
    void finish() {
        if (page_.count > 0) push_page();
        pipeline_.finish();
        watch_.report(drawn_);
    }

    JobWatch& watch() { return watch_; }

private:
    // A record's line in PageWork::text.
    struct LabelLine {
        std::size_t from = 0;
        std::size_t size = 0;
        std::uint64_t line = 0;  // in the input, from 1
    };

    // One page on its way. Once written it is kept as a spare, whose room
    // (the labels' records, the text, the page's buffers) the next pages
    // are made and drawn in.
    struct PageWork {
        std::vector<Label> labels;      // in label order: the first `count` are the page's
        std::size_t count = 0;          // labels on the page
        std::u32string text;            // the records' lines, of pages taken as lines
        std::vector<LabelLine> lines;   // empty, or one per label: its record's line in `text`
        std::int64_t page = 0;          // from 0
        pdf::Page drawn;                // drawn and packed (a spare: the room of a page written before)
        std::string warnings;           // written while drawing it
        std::vector<JobWarning> noted;  // the same warnings' kinds and texts, with their records
        std::exception_ptr error;
        bool on_caller = false;   // to be drawn on the caller's thread
        std::size_t weighed = 0;  // weight() once drawn, taken where it was drawn

        std::span<const Label> page_labels() const { return {labels.data(), count}; }

        // The next label's place, in the room of a label before where there is one.
        Label& next_label() {
            if (count == labels.size()) labels.emplace_back();
            return labels[count++];
        }

        std::size_t weight() const {
            std::size_t n = sizeof(PageWork) + drawn.packed.capacity() + drawn.content.capacity() +
                            warnings.capacity() + labels.capacity() * sizeof(Label) +
                            text.capacity() * sizeof(char32_t) + lines.capacity() * sizeof(LabelLine);
            for (const Label& l : labels) n += record_bytes(l.record);
            for (const pdf::PageFont& f : drawn.fonts) {
                n += sizeof(f) + f.uses.capacity() * sizeof(pdf::PageFont::Use) + f.text.capacity();
            }
            return n;
        }
    };

    // Spares kept at most, and the most one may hold.
    static constexpr std::size_t MAX_SPARES = 64;
    static constexpr std::size_t SPARE_BYTES = 256u << 10;

    Slot start_label(std::int64_t index) {
        const Slot slot = placement_.slot(index);
        if (page_.count > 0 && slot.page != page_.page) push_page();
        page_.page = slot.page;
        return slot;
    }

    void end_label(const Slot& slot) {
        if (slot.position + 1 == placement_.positions()) push_page();
    }

    void push_page() {
        // A spare that had more labels than this page drops the rest.
        page_.labels.resize(page_.count);
        pipeline_.push(std::move(page_));
        if (spares_.empty()) {
            page_ = PageWork{};
            return;
        }
        page_ = std::move(spares_.back());
        spares_.pop_back();
        page_.count = 0;
        page_.text.clear();
        page_.lines.clear();
        page_.page = 0;
        page_.warnings.clear();
        page_.noted.clear();
        page_.error = nullptr;
        page_.on_caller = false;
        page_.weighed = 0;
    }

    // Keeps a page written as a spare, unless enough are kept or it holds much.
    void keep_spare(PageWork& work) {
        if (spares_.size() < MAX_SPARES && work.weighed <= SPARE_BYTES) spares_.push_back(std::move(work));
    }

    // What one pool thread draws with.
    struct Workshop {
        Workshop(const PictureCache& cache, const ImageNumbers& known)
            : pictures(cache), images(known), canvas(images) {}
        PeekedPictures pictures;
        KnownImages images;
        pdf::PageCanvas canvas;
        pdf::PageCompressor compressor;
        std::ostringstream warnings;
        std::vector<JobWarning> noted;
    };

    void prepare(PageWork& work, unsigned slot) {
        Workshop& w = *workshops_[slot];
        // The records of a page taken as lines, each in the room of the record before.
        for (std::size_t i = 0; i < work.lines.size(); ++i) {
            const LabelLine& l = work.lines[i];
            Record& record = work.labels[i].record;
            parse_vars_into(record, std::u32string_view(work.text).substr(l.from, l.size));
            record.line = l.line;
        }
        try {
            RenderContext ctx{w.pictures, &w.warnings, &w.noted, &fonts_};
            draw_page(w.canvas, layout_, placement_, work.page_labels(), ctx);
            work.drawn = w.canvas.take_page(w.compressor, std::move(work.drawn));
        } catch (const DrawOnCaller&) {
            work.on_caller = true;
        } catch (...) {
            work.error = std::current_exception();
        }
        if (work.error || work.on_caller) w.canvas.take_page();  // what was drawn before
        if (w.warnings.tellp() > 0) {
            if (!work.on_caller) work.warnings = w.warnings.str();
            w.warnings.str(std::string());
        }
        if (!work.on_caller) work.noted = std::move(w.noted);
        w.noted.clear();
        work.weighed = work.weight();
    }

    // Leaves out the warnings of a page drawn on the pool that the job tells
    // once and has told already, on an earlier page (pages come here in
    // their order, and those drawn here note theirs in told_once_ too).
    void drop_told(PageWork& work) {
        bool dropped = false;
        std::erase_if(work.noted, [&](const JobWarning& w) {
            const bool told = warned_once_per_job(w.kind) && !told_once_.insert(w.text).second;
            dropped = dropped || told;
            return told;
        });
        if (!dropped) return;
        work.warnings.clear();
        for (const JobWarning& w : work.noted) {
            if (warning_has_line(w.kind)) work.warnings += "[WARN] " + w.text + "\n";
        }
    }

    // Tells the options' report and callback of a page's warnings.
    void noted(std::vector<JobWarning>& warnings) {
        for (JobWarning& w : warnings) {
            if (report_) ++report_->warnings[w.kind];
            if (on_warning_) on_warning_(w);
        }
    }

    void consume(PageWork& work) {
        watch_.check_cancel();
        if (work.on_caller) {
            // No worker looks at the pictures or the image numbers while they change.
            try {
                pipeline_.exclusive([&] {
                    RenderContext ctx{pictures_, &warnings_, &work.noted, &fonts_, &told_once_};
                    draw_page(canvas_, layout_, placement_, work.page_labels(), ctx);
                });
            } catch (...) {
                noted(work.noted);
                throw;
            }
            noted(work.noted);
            work.drawn = canvas_.take_page(compressor_);
            work.weighed = work.weight();
        } else {
            drop_told(work);
            warnings_ << work.warnings;
            noted(work.noted);
            if (work.error) std::rethrow_exception(work.error);
        }
        doc_.write_page(work.drawn);
        drawn_ += static_cast<std::int64_t>(work.count);
        if (report_) {
            ++report_->pages;
            report_->labels += work.count;
        }
        watch_.page_done(drawn_);
        keep_spare(work);
    }

    pdf::Document& doc_;
    const Layout& layout_;
    const Placement& placement_;
    const TextFonts& fonts_;
    PictureCache& pictures_;
    std::ostream& warnings_;
    const std::function<void(const JobWarning&)>& on_warning_;
    JobReport* report_;
    JobWatch watch_;
    PageWork page_;                    // the page being filled
    std::int64_t drawn_ = 0;           // labels on the pages written
    std::set<std::string> told_once_;  // warnings told once per job, told already (the caller's thread)
    ImageNumbers known_;  // written on the caller's thread, only while no page is drawn elsewhere
    NotedImages noted_;
    pdf::PageCanvas canvas_;  // the caller's own
    pdf::PageCompressor compressor_;
    std::vector<std::unique_ptr<Workshop>> workshops_;  // one per pool slot
    std::vector<PageWork> spares_;                      // pages written, for their room
    platform::StreamPipeline<PageWork> pipeline_;       // last: destroyed first, waiting for the pool
};

// The pixels prepare_pictures may hold before the first page: beyond them
// a page reads and writes its pictures one at a time, as without it.
constexpr std::size_t PREPARED_PIXEL_BYTES = 16u << 20;

// Reads the layout's pictures into the cache and compresses their image
// streams as the first page will draw them, so that page finds them ready;
// it stops after the picture that takes it past PREPARED_PIXEL_BYTES. A
// picture that cannot be read is left for the pages to tell of.
void prepare_pictures(const Layout& layout, PictureCache& pictures, pdf::Document& doc) noexcept {
    std::size_t held = 0;
    const auto prepare = [&](const std::string& file, pdf::Mask mask) {
        if (held >= PREPARED_PIXEL_BYTES) return;
        try {
            const std::shared_ptr<const pdf::Image> image = pictures.get(file);
            held += image->data.size() + image->alpha.size();
            doc.prepare_image(*image, mask);
        } catch (...) {
            // Told where a page draws it.
        }
    };
    if (layout.page.background_image && !layout.page.background_image->empty())
        prepare(*layout.page.background_image, pdf::Mask::None);
    for (const ImageConfig& image : layout.images) prepare(image.file, pdf::Mask::Auto);
}

// The layout's fonts, read once for the job; a failure names the layout
// file, as its loading does.
TextFonts job_fonts(const Layout& layout, const std::filesystem::path& layout_path,
                    const JobOptions& options) {
    try {
        return load_text_fonts(layout, options.picture_dir);
    } catch (const LayoutError& e) {
        throw LayoutError(platform::path_to_utf8(layout_path) + ": " + e.what());
    }
}

}  // namespace

void read_records(const std::filesystem::path& input_txt, const Layout& layout, const JobOptions& options,
                  const std::function<bool(Record)>& sink) {
    // The input is opened once (a pipe is copied aside as it is read) and
    // decoded whole up front, so an undecodable byte fails the job before any
    // page is drawn; the records are then read as a stream.
    DecodedText text(input_txt, options.encoding);
    text.verify();
    read_text_records(text, layout, options, sink);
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

PageCapacity page_capacity(const Layout& layout, const JobOptions& options) {
    const Placement placement(layout, options.first);
    return {placement.positions(), placement.first_position()};
}

void build_pdf(const std::filesystem::path& input_txt, const std::filesystem::path& layout_path,
               const std::filesystem::path& output_pdf, const JobOptions& options) {
    Layout layout = load_layout(layout_path, options.sheet_catalogue);
    const Placement placement(layout, options.first);
    const TextFonts fonts = job_fonts(layout, layout_path, options);
    // Pages and QR rasters of a few MB each pass between threads.
    platform::release_large_blocks();
    // What composing and shaping text need is loaded before the pool's threads exist.
    prepare_text();
    if (!fonts.named.empty()) prepare_shaping();
    // The job's one pool, for the pages' pipeline: made first, so it outlives the document.
    const unsigned cores = drawing_threads(layout, placement.positions(), platform::usable_cores());
    std::unique_ptr<platform::WorkerPool> pool;
    if (cores > 1) pool = std::make_unique<platform::WorkerPool>(cores);
    pdf::Document doc(output_pdf, placement.page_width_pt(), placement.page_height_pt());
    doc.set_title(std::string(APP_TITLE));
    doc.set_author(std::string(APP_AUTHOR));
    doc.set_producer(std::string(APP_TITLE));

    // The document stores each picture once: after a page has drawn it, the
    // cache keeps a handle without its pixels.
    PictureCache pictures(options.picture_dir, PictureCache::AfterDrawing::KeepHandle);
    // The copies, counters and dates, and the job's one moment, before any page.
    const LabelPlan plan(layout, options);
    PageSink sink(doc, layout, placement, fonts, options, pictures, pool.get());
    if (options.progress) sink.watch().report(0);
    std::error_code ec;
    // The pictures are made ready on a pool thread while the input is
    // decoded here; nothing else touches them or the document until it is
    // waited for (on a failure too).
    struct PreparingPictures {
        platform::WorkerPool* pool;
        void wait() {
            if (pool) pool->wait();
            pool = nullptr;
        }
        ~PreparingPictures() { wait(); }
    } preparing{pool.get()};
    if (pool) pool->start(1, [&](std::size_t, unsigned) { prepare_pictures(layout, pictures, doc); });
    // Opened once and decoded whole up front (see read_records); every later
    // read is compared with those bytes, and the file's size and time are
    // looked at again before the save, so a file that changes while the job
    // runs fails it and leaves no PDF.
    DecodedText text(input_txt, options.encoding);
    text.verify();
    preparing.wait();
    // A first pass over the input counts the labels, so the reports can
    // tell how far the job has got (a pipe's job reports no total); a
    // collated job needs it for its rounds. A quantity the job cannot read
    // stops the count and fails the job in its turn.
    const bool counting = options.progress && std::filesystem::is_regular_file(input_txt, ec);
    const std::uint64_t limit = label_limit(options.limit);
    std::optional<QuantityTally> tally;
    const auto cancel = [&] { sink.watch().check_cancel(); };
    if (plan.collate()) {
        tally = tally_quantities(text, plan, options, 0, cancel);
    } else if (counting) {
        std::exception_ptr refused;
        tally = tally_quantities(text, plan, options, limit, cancel, &refused);
        if (refused) tally.reset();
    }
    if (counting && tally)
        sink.watch().set_total(limit == 0 ? tally->labels() : std::min(tally->labels(), limit));
    if (plan.plain() && !plan.collate() && !layout.has_header) {
        // Every record is its one label: the records are read where their
        // pages are drawn, and the labels are numbered here.
        std::int64_t index = 0;
        read_text_lines(text, layout, [&](std::u32string_view content, std::uint64_t line) {
            sink.add_line(content, line, index++);
            return limit == 0 || static_cast<std::uint64_t>(index) < limit;
        });
    } else {
        read_text_labels(
            text, plan, options, tally ? &*tally : nullptr,
            [&](Label label) {
                sink.add(std::move(label));
                return true;
            },
            [&] { sink.finish(); });
    }
    sink.finish();
    text.confirm_unchanged();
    doc.save();
}

std::int64_t render_pages(const std::filesystem::path& input_txt, const std::filesystem::path& layout_path,
                          const JobOptions& options, std::int64_t count, const PageCanvasFor& canvas_for) {
    Layout layout = load_layout(layout_path, options.sheet_catalogue);
    if (!layout.page.printer_dpi) layout.page.printer_dpi = options.snap_dpi;
    const Placement placement(layout, options.first);
    const TextFonts fonts = job_fonts(layout, layout_path, options);
    const double width_pt = placement.page_width_pt();
    const double height_pt = placement.page_height_pt();
    if (!(width_pt > 0 && height_pt > 0 && std::isfinite(width_pt) && std::isfinite(height_pt))) {
        throw pdf::Error("page size must be positive, got " + std::to_string(width_pt) + " x " +
                         std::to_string(height_pt) + " pt");  // as the document says it
    }
    PictureCache pictures(options.picture_dir);
    std::vector<JobWarning> noted;
    std::set<std::string> told_once;
    RenderContext ctx{pictures, options.warnings, options.on_warning || options.report ? &noted : nullptr,
                      &fonts, &told_once};
    JobWatch watch(options);
    if (count <= 0) return 0;
    if (options.progress) watch.report(0);
    // The copies, counters and dates, and the job's one moment, before any page.
    const LabelPlan plan(layout, options);
    DecodedText text(input_txt, options.encoding);
    text.verify();
    // As build_pdf: a first pass counts the labels the pages will hold (a
    // pipe's job reports no total); a collated job needs it for its rounds.
    std::error_code ec;
    const bool counting = options.progress && std::filesystem::is_regular_file(input_txt, ec);
    const std::uint64_t room =
        count > std::numeric_limits<std::int64_t>::max() / placement.positions()
            ? 0
            : static_cast<std::uint64_t>(count * placement.positions() - placement.first_position());
    const std::uint64_t limit = label_limit(options.limit);
    const std::uint64_t enough = limit == 0 ? room : room == 0 ? limit : std::min(limit, room);
    std::optional<QuantityTally> tally;
    const auto cancel = [&] { watch.check_cancel(); };
    if (plan.collate()) {
        tally = tally_quantities(text, plan, options, 0, cancel);
    } else if (counting) {
        std::exception_ptr refused;
        tally = tally_quantities(text, plan, options, enough, cancel, &refused);
        if (refused) tally.reset();
    }
    if (counting && tally) watch.set_total(enough == 0 ? tally->labels() : std::min(tally->labels(), enough));
    std::int64_t drawn = 0;
    // Each label is drawn as it comes, on its page's canvas; a page's guides
    // once its last label is drawn.
    std::int64_t pages = 0;
    pdf::Canvas* canvas = nullptr;
    std::vector<int> filled;
    auto end_page = [&] {
        if (canvas) placement.draw_guides(*canvas, filled);
        filled.clear();
    };
    read_text_labels(text, plan, options, tally ? &*tally : nullptr, [&](Label label) {
        watch.check_cancel();
        const Slot slot = placement.slot(label.label_index);
        if (!canvas || slot.page != pages - 1) {
            end_page();
            canvas = nullptr;
            if (pages == count) return false;
            canvas = &canvas_for(pages++, width_pt, height_pt);
        }
        draw_label(*canvas, layout, placement, label, ctx);
        for (const JobWarning& w : noted) {
            if (options.report) ++options.report->warnings[w.kind];
            if (options.on_warning) options.on_warning(w);
        }
        noted.clear();
        filled.push_back(slot.position);
        watch.page_done(++drawn);
        // No label beyond the last page is read.
        return !(pages == count && slot.position + 1 == placement.positions());
    });
    end_page();
    watch.report(drawn);
    if (options.report) {
        options.report->pages = static_cast<std::uint64_t>(pages);
        options.report->labels = static_cast<std::uint64_t>(drawn);
    }
    return pages;
}

}  // namespace labels
