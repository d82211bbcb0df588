// Ended pages on their way to the file: their content streams are
// compressed in batches on a lent pool while the next pages are drawn, and
// the pages are written in the order they were ended, so the file is the
// same byte for byte whatever the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "deflate.h"
#include "object_writer.h"
#include "platform/parallel.h"

namespace pdf::detail {

// A page waiting to be written: its content stream (uncompressed) and its
// page dictionary, without the "n 0 obj" that starts it.
struct PendingPage {
    std::uint32_t contents_id = 0;
    std::uint32_t page_id = 0;
    std::string content;
    std::string page_dict;
    std::vector<std::uint8_t> packed;  // the compressed content; set already: written as it is
};

class PagePipeline {
public:
    explicit PagePipeline(ObjectWriter& writer);

    // Compresses on this pool from now on (nullptr: on the caller's thread);
    // the pages added so far are written first.
    void set_pool(platform::WorkerPool* pool);

    // Adds the next page; it is written at the latest by flush(). A page
    // compressed already is written at once, after the pages before it.
    void add(PendingPage page);

    // Writes every page added so far.
    void flush() { batches_->finish(); }

private:
    void make_batches(platform::WorkerPool* pool);
    void write(PendingPage& page);

    ObjectWriter& writer_;
    std::vector<Deflater> deflaters_;  // one per pool slot
    // Compression buffers of written pages, handed to the next pages: the
    // workers then write into memory the caller's thread owns instead of
    // allocating their own.
    std::vector<std::vector<std::uint8_t>> spare_packed_;
    std::unique_ptr<platform::BatchPipeline<PendingPage>> batches_;
};

}  // namespace pdf::detail
