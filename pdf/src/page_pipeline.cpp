#include "page_pipeline.h"

namespace pdf::detail {

namespace {

constexpr std::size_t PAGE_BATCH = 256;  // ended pages compressed together
// Or fewer, once their content reaches this many bytes, so a document of
// large pages keeps only a few of them in memory at a time.
constexpr std::size_t PAGE_BATCH_BYTES = 8u << 20;

}  // namespace

PagePipeline::PagePipeline(ObjectWriter& writer) : writer_(writer) { make_batches(nullptr); }

void PagePipeline::set_pool(platform::WorkerPool* pool) {
    batches_->finish();
    batches_.reset();
    make_batches(pool);
}

void PagePipeline::make_batches(platform::WorkerPool* pool) {
    batches_ = std::make_unique<platform::BatchPipeline<PendingPage>>(
        pool, PAGE_BATCH,
        [this](PendingPage& p, unsigned slot) {
            deflaters_[slot].compress(p.content.data(), p.content.size(), p.packed);
        },
        [this](PendingPage& p) { write(p); }, PAGE_BATCH_BYTES,
        [](const PendingPage& p) { return 2 * p.content.size() + p.page_dict.size(); });
    while (deflaters_.size() < batches_->slots()) deflaters_.emplace_back();
}

void PagePipeline::add(PendingPage page) {
    if (!page.packed.empty()) {
        batches_->finish();
        writer_.write_stream(page.contents_id, "", page.packed, true);
        writer_.begin_object(page.page_id);
        writer_.write(page.page_dict);
        return;
    }
    if (!spare_packed_.empty()) {
        page.packed = std::move(spare_packed_.back());
        spare_packed_.pop_back();
    }
    batches_->push(std::move(page));
}

void PagePipeline::write(PendingPage& page) {
    writer_.write_stream(page.contents_id, "", page.packed, true);
    writer_.begin_object(page.page_id);
    writer_.write(page.page_dict);
    spare_packed_.push_back(std::move(page.packed));
}

}  // namespace pdf::detail
