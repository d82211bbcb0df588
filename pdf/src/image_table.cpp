#include "image_table.h"

#include <string>

#include "pdf/error.h"
#include "syntax.h"

namespace pdf::detail {

std::uint32_t ImageTable::write_stream(std::string_view dict, const void* data, std::size_t size, bool flate,
                                       const std::vector<std::uint8_t>* packed) {
    std::span<const std::uint8_t> payload(static_cast<const std::uint8_t*>(data), size);
    if (flate && packed) {
        payload = *packed;
    } else if (flate) {
        if (!deflater_) deflater_.emplace();
        deflater_->compress(data, size, packed_);
        payload = packed_;
    }
    std::uint32_t id = writer_.new_object();
    writer_.write_stream(id, dict, payload, flate);
    // Each picture is written once: the room a large one needed is not
    // kept for the next.
    if (packed_.capacity() > KEPT_PACKED_BYTES) std::vector<std::uint8_t>().swap(packed_);
    return id;
}

std::vector<std::uint8_t> ImageTable::over_white(const Image& img) {
    std::vector<std::uint8_t> flat(img.data.size());
    std::size_t ch = static_cast<std::size_t>(img.colour_channels);
    for (std::size_t i = 0; i < flat.size(); ++i) {
        unsigned a = img.alpha[i / ch];
        flat[i] = static_cast<std::uint8_t>((img.data[i] * a + 255u * (255u - a) + 127u) / 255u);
    }
    return flat;
}

void ImageTable::prepare(const Image& img, Mask mask) {
    if (img.kind == Image::Kind::Jpeg || img.pixels_released) return;
    const bool use_alpha = mask == Mask::Auto && img.has_alpha();
    const PreparedKey key{img.id, use_alpha || !img.has_alpha()};
    if (auto it = images_.find(img.id);
        it != images_.end() && (key.second ? it->second.masked : it->second.unmasked))
        return;
    if (prepared_.count(key)) return;
    if (!deflater_) deflater_.emplace();
    Prepared p;
    if (use_alpha) deflater_->compress(img.alpha.data(), img.alpha.size(), p.alpha);
    if (img.has_alpha() && !use_alpha) {
        const std::vector<std::uint8_t> flat = over_white(img);
        deflater_->compress(flat.data(), flat.size(), p.colour);
    } else {
        deflater_->compress(img.data.data(), img.data.size(), p.colour);
    }
    prepared_.emplace(key, std::move(p));
}

std::uint32_t ImageTable::image_object(const std::shared_ptr<const Image>& image, Mask mask) {
    const Image& img = *image;
    Objects& objs = images_[img.id];
    bool use_alpha = mask == Mask::Auto && img.has_alpha();
    std::uint32_t& slot = (use_alpha || !img.has_alpha()) ? objs.masked : objs.unmasked;
    if (slot) return slot;
    std::optional<Prepared> prepared;
    if (auto it = prepared_.find({img.id, use_alpha || !img.has_alpha()}); it != prepared_.end()) {
        prepared = std::move(it->second);
        prepared_.erase(it);
    }
    if (img.pixels_released) {
        throw Error("a picture of " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                    " pixels is drawn " + (use_alpha ? "with" : "without") +
                    " its mask after its pixels were let go");
    }

    std::string dict = "/Type /XObject /Subtype /Image /Width ";
    append_int(dict, img.width);
    dict.append(" /Height ");
    append_int(dict, img.height);
    dict.append(img.colour_channels == 1 ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB");
    dict.append(" /BitsPerComponent 8");

    if (img.kind == Image::Kind::Jpeg) {
        dict.append(" /Filter /DCTDecode");
        slot = write_stream(dict, img.data.data(), img.data.size(), false);
        return slot;
    }
    if (use_alpha) {
        std::string sdict = "/Type /XObject /Subtype /Image /Width ";
        append_int(sdict, img.width);
        sdict.append(" /Height ");
        append_int(sdict, img.height);
        sdict.append(" /ColorSpace /DeviceGray /BitsPerComponent 8");
        std::uint32_t smask = write_stream(sdict, img.alpha.data(), img.alpha.size(), true,
                                           prepared ? &prepared->alpha : nullptr);
        dict.append(" /SMask ");
        append_int(dict, smask);
        dict.append(" 0 R");
        slot = write_stream(dict, img.data.data(), img.data.size(), true,
                            prepared ? &prepared->colour : nullptr);
        return slot;
    }
    if (img.has_alpha()) {
        // No mask asked for: composite over white so transparent parts come out white.
        if (prepared) {
            slot = write_stream(dict, nullptr, 0, true, &prepared->colour);
        } else {
            const std::vector<std::uint8_t> flat = over_white(img);
            slot = write_stream(dict, flat.data(), flat.size(), true);
        }
        return slot;
    }
    slot = write_stream(dict, img.data.data(), img.data.size(), true, prepared ? &prepared->colour : nullptr);
    return slot;
}

}  // namespace pdf::detail
