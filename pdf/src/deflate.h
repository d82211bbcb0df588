// Flate (zlib) compression of stream data, one compressor per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_compressor;

namespace pdf::detail {

class Deflater {
public:
    // Throws pdf::Error when the compressor cannot be allocated.
    Deflater();

    // Replaces `out` with the zlib stream of the data. Throws pdf::Error on failure.
    void compress(const void* data, std::size_t size, std::vector<std::uint8_t>& out);

private:
    struct Free {
        void operator()(libdeflate_compressor* c) const;
    };
    std::unique_ptr<libdeflate_compressor, Free> c_;
};

}  // namespace pdf::detail
