// Compressing finished pages on the thread that drew them: a page packed
// here reaches Document::add_page compressed, and the document writes it
// as it is. The bytes are those the document's own compression makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/canvas.h"

namespace pdf {

namespace detail {
class Deflater;
}

// One compressor; use one per thread.
class PageCompressor {
public:
    // Throws pdf::Error when the compressor cannot be allocated.
    PageCompressor();
    ~PageCompressor();
    PageCompressor(PageCompressor&&) noexcept;
    PageCompressor& operator=(PageCompressor&&) noexcept;

    // Compresses page.content into page.packed and releases page.content.
    // Throws pdf::Error on failure.
    void pack(Page& page);
    // Replaces `packed` with the compressed `content`, at its size.
    void pack(std::string_view content, std::vector<std::uint8_t>& packed);

private:
    std::unique_ptr<detail::Deflater> deflater_;
    std::vector<std::uint8_t> scratch_;
};

// The version of the Flate library (libdeflate) pages are compressed with ("1.14").
std::string deflate_version();

}  // namespace pdf
