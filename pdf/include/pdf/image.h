// A picture the writer can place: decoded 8-bit pixels (grey or RGB, with an
// optional alpha channel) or a JPEG file's bytes passed through unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

struct Image {
    enum class Kind : std::uint8_t { Pixels, Jpeg };

    Kind kind = Kind::Pixels;
    int width = 0;            // pixels, > 0
    int height = 0;           // pixels, > 0
    int colour_channels = 0;  // 1 (grey) or 3 (RGB)
    // Kind::Pixels: width * height * colour_channels bytes, rows top to bottom.
    // Kind::Jpeg: the whole JPEG file.
    std::vector<std::uint8_t> data;
    // Kind::Pixels only: width * height alpha bytes (255 opaque), or empty.
    std::vector<std::uint8_t> alpha;

    bool has_alpha() const { return !alpha.empty(); }
};

// Builds a pixel image; throws pdf::Error when the sizes do not match.
std::shared_ptr<const Image> make_pixel_image(int width, int height, int colour_channels,
                                              std::vector<std::uint8_t> pixels,
                                              std::vector<std::uint8_t> alpha = {});

// Wraps JPEG bytes whose size and channel count (1 or 3) the caller has read.
std::shared_ptr<const Image> make_jpeg_image(int width, int height, int colour_channels,
                                             std::vector<std::uint8_t> jpeg);

// How transparency is treated when a picture is drawn.
enum class Mask : std::uint8_t {
    None,  // paint every pixel; a picture's alpha is composited over white
    Auto,  // the picture's own alpha channel, if any, becomes a soft mask
};

}  // namespace pdf
