// The font files a layout's text is drawn in besides the standard fonts:
// those its `fonts` name, and with embed_standard_fonts the stand-ins for
// the standard fonts shipped with the program. A job reads each file once
// and shares it among its threads (a FontFile never changes).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "labels/layout.h"
#include "pdf/font_file.h"

namespace labels {

// The faces of one name of `fonts`, or of the standard fonts' stand-ins.
struct FontFaces {
    std::shared_ptr<const pdf::FontFile> regular;  // null: none
    std::shared_ptr<const pdf::FontFile> bold;     // null: none (no bold_file)
};

struct TextFonts {
    std::map<std::string, FontFaces, std::less<>> named;  // by the names of Layout::fonts
    // With embed_standard_fonts: the stand-ins for "Helvetica" and
    // "Helvetica-Bold"; null without it.
    FontFaces standard;
};

// The stand-ins for the standard fonts, in the "fonts" folder beside the
// program: Liberation Sans, whose advances are Helvetica's to a quarter of
// a thousandth of an em for all WinAnsi characters but five (macron, plus-
// minus, micro, middle dot, division sign). The text element places their
// glyphs by the standard metrics, and the PDF gives them the standard
// widths, so each glyph stands exactly where Helvetica's would.
inline constexpr std::string_view STAND_IN_REGULAR_FILE = "LiberationSans-Regular.ttf";
inline constexpr std::string_view STAND_IN_BOLD_FILE = "LiberationSans-Bold.ttf";

// Where the font file a layout names lies: `file` (UTF-8) taken from
// `picture_dir` (empty: the working directory) when there is a file there;
// else, for a bare file name, the file of that name in the system's font
// folders (platform::find_system_font). nullopt when a bare name is in
// neither; a path with a folder part comes back as taken from the folder,
// for the loader to report as missing.
std::optional<std::filesystem::path> font_file_path(const std::string& file,
                                                    const std::filesystem::path& picture_dir);

// Reads the faces of one entry of `fonts`, named `name`. Throws LayoutError
// "layout: fonts["<name>"] (FontConfig): '<key>': <why>", the why naming the
// file: not found (in the picture folder nor the system's font folders),
// unreadable, not a font, larger than 64 MB, without the face `index`, a
// font that cannot be embedded.
FontFaces load_font_entry(const std::string& name, const FontConfig& entry,
                          const std::filesystem::path& picture_dir);

// Reads the standard fonts' stand-ins from the program's fonts folder,
// with the standard widths for their WinAnsi characters' glyphs. Throws LayoutError "layout:
// 'embed_standard_fonts': <why>" when they cannot be read.
FontFaces load_stand_ins();

// Every font the layout draws with: each entry of `fonts` (a file named
// twice, with the same index, read once) and the stand-ins with
// embed_standard_fonts. Throws as load_font_entry and load_stand_ins do.
TextFonts load_text_fonts(const Layout& layout, const std::filesystem::path& picture_dir);

}  // namespace labels
