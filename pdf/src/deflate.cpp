#include "deflate.h"

#include <libdeflate.h>

#include "pdf/error.h"
#include "pdf/page_compressor.h"

namespace pdf::detail {

void Deflater::Free::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

Deflater::Deflater(int level) : c_(libdeflate_alloc_compressor(level)) {
    if (!c_) throw Error("cannot allocate the Flate compressor");
}

void Deflater::compress(const void* data, std::size_t size, std::vector<std::uint8_t>& out) {
    out.resize(libdeflate_zlib_compress_bound(c_.get(), size));
    std::size_t n = libdeflate_zlib_compress(c_.get(), data, size, out.data(), out.size());
    if (n == 0) throw Error("Flate compression failed");
    out.resize(n);
}

}  // namespace pdf::detail

std::string pdf::deflate_version() { return LIBDEFLATE_VERSION_STRING; }
