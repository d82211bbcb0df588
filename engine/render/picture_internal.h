// The picture decoders behind read_picture, one per format, each for input
// made to break it: sizes are weighed against a budget before anything is
// decoded, and a picture whose data ends early is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/image.h"

namespace labels::detail {

// Most bytes a decoded picture may take (8-bit samples, alpha included).
inline constexpr std::uint64_t MAX_DECODED_BYTES = 128u << 20;

// Throws RenderError "picture too large (W x H pixels)" when a picture of
// this size, `channels` bytes a pixel, would not fit the budget.
void check_picture_budget(std::uint64_t width, std::uint64_t height, unsigned channels);

// 8-bit pixels, rows top to bottom: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA.
struct DecodedPixels {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> data;
};

// An image for the writer: colour and alpha split, an alpha that is opaque
// everywhere dropped.
std::shared_ptr<const pdf::Image> image_from_pixels(DecodedPixels px);

// The format a file's first bytes name ("PNG", "JPEG", "GIF", "BMP", or a
// format that is not read, such as "PNM"); empty when none is known.
std::string picture_format(const std::uint8_t* data, std::size_t size);

// Decoders of whole files in memory. Each throws RenderError with the
// reason when the data is not a whole, readable picture of its format.
DecodedPixels decode_png(const std::uint8_t* data, std::size_t size);
DecodedPixels decode_gif(const std::uint8_t* data, std::size_t size);
DecodedPixels decode_bmp(const std::uint8_t* data, std::size_t size);
// JPEG: decoded whole to check it; grey and YCbCr/RGB pictures keep their
// bytes (DCT passed through), CMYK ones become RGB pixels.
std::shared_ptr<const pdf::Image> decode_jpeg(std::vector<std::uint8_t> bytes);

// Any of the formats above, chosen by the first bytes.
std::shared_ptr<const pdf::Image> decode_picture(std::vector<std::uint8_t> bytes);

}  // namespace labels::detail
