// Flate (zlib) compression of stream data, one compressor per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_compressor;

namespace pdf::detail {

// libdeflate's levels. Pages, small and many, at PAGE_LEVEL: the standard
// label's page of 2.2 KB (its QR code at one bit a pixel) takes 8.7 us at
// level 1 against 13.7 us at level 4, for 1.3 % more bytes. Everything
// else (pictures, fonts: written once) at STREAM_LEVEL: level 4 took 28 us
// on the 7 KB page of old against 69 us at level 6, for 3 % more bytes.
inline constexpr int PAGE_LEVEL = 1;
inline constexpr int STREAM_LEVEL = 4;

class Deflater {
public:
    // Throws pdf::Error when the compressor cannot be allocated.
    explicit Deflater(int level = STREAM_LEVEL);

    // Replaces `out` with the zlib stream of the data. Throws pdf::Error on failure.
    void compress(const void* data, std::size_t size, std::vector<std::uint8_t>& out);

private:
    struct Free {
        void operator()(libdeflate_compressor* c) const;
    };
    std::unique_ptr<libdeflate_compressor, Free> c_;
};

}  // namespace pdf::detail
