// The image objects of a document: each picture is written once per mask
// treatment it is drawn with, the first time it is drawn. The table keeps
// only the object numbers, by the picture's id, never the picture: once
// written, its pixels may go, and a handle (without_pixels) finds them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deflate.h"
#include "object_writer.h"
#include "pdf/canvas.h"

namespace pdf::detail {

class ImageTable final : public ImageStore {
public:
    // Objects are numbered and written by `writer` at once, as pages are,
    // so that they go out in the order they are numbered.
    explicit ImageTable(ObjectWriter& writer) : writer_(writer) {}

    std::uint32_t image_object(const std::shared_ptr<const Image>& image, Mask mask) override;

    // Compresses the streams image_object would write for `image` drawn with
    // `mask`, and keeps them for it; numbers nothing and writes nothing.
    void prepare(const Image& image, Mask mask);

private:
    struct Objects {
        std::uint32_t masked =
            0;  // object number drawn with Mask::Auto (or of a picture without alpha), 0: not yet
        std::uint32_t unmasked = 0;  // object number drawn with Mask::None, 0: not yet
    };

    // A picture's streams compressed: its mask's (when drawn with it) and
    // its colours'.
    struct Packed {
        std::vector<std::uint8_t> alpha, colour;
    };
    using PreparedKey = std::pair<std::uint64_t, bool>;  // the picture's id, masked_slot

    // Whether `img` drawn with `mask` is its masked object (or its only one,
    // for a picture without alpha).
    static bool masked_slot(const Image& img, Mask mask) { return mask == Mask::Auto || !img.has_alpha(); }
    // Compresses the streams of `img`, with its mask or composited over white.
    Packed pack(const Image& img, bool use_alpha);
    // Writes a stream object now; `dict` holds the entries without /Length.
    std::uint32_t write_stream(std::string_view dict, std::span<const std::uint8_t> payload, bool flate);

    ObjectWriter& writer_;
    std::unordered_map<std::uint64_t, Objects> images_;  // by Image::id
    std::optional<Deflater> deflater_;
    std::map<PreparedKey, Packed> prepared_;  // compressed ahead, until written
};

}  // namespace pdf::detail
