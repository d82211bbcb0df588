#include "render/fonts.h"

#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "labels/errors.h"
#include "pdf/error.h"
#include "pdf/fonts.h"
#include "platform/platform.h"
#include "platform/system_fonts.h"

namespace labels {

namespace fs = std::filesystem;

namespace {

// A font file name without a folder part ("arial.ttf").
bool is_bare_name(const std::string& file) {
    const fs::path p = platform::path_from_utf8(file);
    return !p.empty() && p == p.filename() && p != "." && p != "..";
}

// The files read so far, by path and face, so that a file named twice is read once.
using Loaded = std::map<std::pair<fs::path, unsigned>, std::shared_ptr<const pdf::FontFile>>;

std::shared_ptr<const pdf::FontFile> load_face(const std::string& where, const char* key,
                                               const std::string& file, unsigned index,
                                               const fs::path& picture_dir, Loaded& loaded) {
    const std::string what = where + "'" + key + "': ";
    const std::optional<fs::path> path = font_file_path(file, picture_dir);
    if (!path) {
        const fs::path folder = picture_dir.empty() ? fs::path(".") : picture_dir;
        throw LayoutError(what + "font file " + nlohmann::json(file).dump() +
                          " is in neither the picture folder (" + platform::path_to_utf8(folder) +
                          ") nor the system's font folders");
    }
    auto it = loaded.find({*path, index});
    if (it != loaded.end()) return it->second;
    try {
        auto font = pdf::load_font_file(*path, index);
        loaded.emplace(std::make_pair(*path, index), font);
        return font;
    } catch (const pdf::Error& e) {
        throw LayoutError(what + e.what());
    }
}

FontFaces load_entry(const std::string& name, const FontConfig& entry, const fs::path& picture_dir,
                     Loaded& loaded) {
    const std::string where = "layout: fonts[" + nlohmann::json(name).dump() + "] (FontConfig): ";
    FontFaces faces;
    faces.regular = load_face(where, "file", entry.file, entry.index, picture_dir, loaded);
    if (entry.bold_file) {
        faces.bold = load_face(where, "bold_file", *entry.bold_file, entry.bold_index, picture_dir, loaded);
    }
    return faces;
}

// A stand-in for the standard font `standard` as the PDF gives it: the
// glyphs of its WinAnsi characters with that font's widths, so that they
// stand where its glyphs would without a correction.
std::shared_ptr<const pdf::FontFile> stand_in(const fs::path& path, pdf::StandardFont standard) {
    const auto face = pdf::load_font_file(path);
    std::vector<int> widths(face->glyph_count(), -1);
    for (int code = 0; code < 256; ++code) {
        const char32_t cp = pdf::code_point_from_winansi(static_cast<unsigned char>(code));
        const std::uint32_t glyph = cp == 0 ? 0 : face->glyph_for(cp);
        if (glyph != 0 && widths[glyph] < 0)
            widths[glyph] = pdf::glyph_width(standard, static_cast<unsigned char>(code));
    }
    return pdf::FontFile::with_pdf_widths(*face, std::move(widths));
}

}  // namespace

std::optional<fs::path> font_file_path(const std::string& file, const fs::path& picture_dir) {
    const fs::path given = platform::path_from_utf8(file);
    const fs::path there = picture_dir.empty() ? given : picture_dir / given;
    std::error_code ec;
    if (fs::exists(there, ec) || !is_bare_name(file)) return there;
    if (std::optional<fs::path> system = platform::find_system_font(file)) return system;
    return std::nullopt;
}

FontFaces load_font_entry(const std::string& name, const FontConfig& entry, const fs::path& picture_dir) {
    Loaded loaded;
    return load_entry(name, entry, picture_dir, loaded);
}

FontFaces load_stand_ins() {
    const fs::path folder = platform::program_dir() / "fonts";
    FontFaces faces;
    try {
        faces.regular =
            stand_in(folder / platform::path_from_utf8(STAND_IN_REGULAR_FILE), pdf::StandardFont::Helvetica);
        faces.bold =
            stand_in(folder / platform::path_from_utf8(STAND_IN_BOLD_FILE), pdf::StandardFont::HelveticaBold);
    } catch (const pdf::Error& e) {
        throw LayoutError(std::string("layout: 'embed_standard_fonts': ") + e.what() +
                          " (the fonts shipped beside the program)");
    }
    return faces;
}

TextFonts load_text_fonts(const Layout& layout, const fs::path& picture_dir) {
    TextFonts fonts;
    Loaded loaded;
    for (const auto& [name, entry] : layout.fonts) {
        fonts.named.emplace(name, load_entry(name, entry, picture_dir, loaded));
    }
    if (layout.embed_standard_fonts) fonts.standard = load_stand_ins();
    return fonts;
}

}  // namespace labels
