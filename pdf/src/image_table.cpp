#include "image_table.h"

#include <string>

#include "pdf/error.h"
#include "syntax.h"

namespace pdf::detail {

std::uint32_t ImageTable::write_stream(std::string_view dict, std::span<const std::uint8_t> payload,
                                       bool flate) {
    std::uint32_t id = writer_.new_object();
    writer_.write_stream(id, dict, payload, flate);
    return id;
}

ImageTable::Packed ImageTable::pack(const Image& img, bool use_alpha) {
    if (!deflater_) deflater_.emplace();
    Packed p;
    if (use_alpha) deflater_->compress(img.alpha.data(), img.alpha.size(), p.alpha);
    if (img.has_alpha() && !use_alpha) {
        // No mask asked for: composite over white so transparent parts come out white.
        std::vector<std::uint8_t> flat(img.data.size());
        std::size_t ch = static_cast<std::size_t>(img.colour_channels);
        for (std::size_t i = 0; i < flat.size(); ++i) {
            unsigned a = img.alpha[i / ch];
            flat[i] = static_cast<std::uint8_t>((img.data[i] * a + 255u * (255u - a) + 127u) / 255u);
        }
        deflater_->compress(flat.data(), flat.size(), p.colour);
    } else {
        deflater_->compress(img.data.data(), img.data.size(), p.colour);
    }
    return p;
}

void ImageTable::prepare(const Image& img, Mask mask) {
    if (img.kind == Image::Kind::Jpeg || img.pixels_released) return;
    const PreparedKey key{img.id, masked_slot(img, mask)};
    if (auto it = images_.find(img.id);
        it != images_.end() && (key.second ? it->second.masked : it->second.unmasked))
        return;
    if (prepared_.count(key)) return;
    prepared_.emplace(key, pack(img, mask == Mask::Auto && img.has_alpha()));
}

std::uint32_t ImageTable::image_object(const std::shared_ptr<const Image>& image, Mask mask) {
    const Image& img = *image;
    Objects& objs = images_[img.id];
    const bool use_alpha = mask == Mask::Auto && img.has_alpha();
    const bool masked = masked_slot(img, mask);
    std::uint32_t& slot = masked ? objs.masked : objs.unmasked;
    if (slot) return slot;
    std::optional<Packed> packed;
    if (auto it = prepared_.find({img.id, masked}); it != prepared_.end()) {
        packed = std::move(it->second);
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
        slot = write_stream(dict, img.data, false);
        return slot;
    }
    if (!packed) packed = pack(img, use_alpha);
    if (use_alpha) {
        std::string sdict = "/Type /XObject /Subtype /Image /Width ";
        append_int(sdict, img.width);
        sdict.append(" /Height ");
        append_int(sdict, img.height);
        sdict.append(" /ColorSpace /DeviceGray /BitsPerComponent 8");
        const std::uint32_t smask = write_stream(sdict, packed->alpha, true);
        dict.append(" /SMask ");
        append_int(dict, smask);
        dict.append(" 0 R");
    }
    slot = write_stream(dict, packed->colour, true);
    return slot;
}

}  // namespace pdf::detail
