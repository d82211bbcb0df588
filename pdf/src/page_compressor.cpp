#include "pdf/page_compressor.h"

#include "deflate.h"

namespace pdf {

namespace {

// Scratch space kept for the next page at most; a larger buffer (a page
// of a large picture) is given back at once.
constexpr std::size_t KEEP_SCRATCH = 4u << 20;

}  // namespace

PageCompressor::PageCompressor() : deflater_(std::make_unique<detail::Deflater>(detail::PAGE_LEVEL)) {}
PageCompressor::~PageCompressor() = default;
PageCompressor::PageCompressor(PageCompressor&&) noexcept = default;
PageCompressor& PageCompressor::operator=(PageCompressor&&) noexcept = default;

void PageCompressor::pack(Page& page) {
    pack(page.content, page.packed);
    std::string().swap(page.content);
}

void PageCompressor::pack(std::string_view content, std::vector<std::uint8_t>& packed) {
    // Compressed into the reused scratch buffer (as large as the worst case),
    // then copied out at its size: packed pages may wait in numbers.
    deflater_->compress(content.data(), content.size(), scratch_);
    packed.assign(scratch_.begin(), scratch_.end());
    if (scratch_.capacity() > KEEP_SCRATCH) std::vector<std::uint8_t>().swap(scratch_);
}

}  // namespace pdf
