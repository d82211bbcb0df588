// Test helpers: temporary folders and running the real PDF and barcode
// clients (qpdf, poppler-utils, mupdf-tools, zbar-tools) on written files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct CommandResult {
    int status = -1;     // exit status, -1 when it could not run
    std::string output;  // standard output and standard error together
};

// Runs a shell command line and collects what it prints.
CommandResult run(const std::string& command);

// Quotes one argument for the shell.
std::string quote(const std::filesystem::path& p);

// A fresh folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Confines the whole process to the first core it may run on, for as long
// as the object lives (Linux: the scheduler's affinity; Windows: the
// process affinity mask). ok() tells whether that worked.
class OneCore {
public:
    OneCore();
    ~OneCore();
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    [[maybe_unused]] unsigned long long saved_ = 0;  // Windows: the mask before
    std::vector<unsigned char> saved_set_;           // Linux: the affinity set before
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

// Names of the files in a folder, sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

// `qpdf --check` passes without warnings.
bool qpdf_ok(const std::filesystem::path& pdf, std::string* report = nullptr);

// A box in page space (points, origin lower-left, y upward).
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

// One glyph as `mutool trace` reports it, its origin in page space.
struct TracedGlyph {
    std::string font;
    double size = 0;  // in text space, before the current frame
    char32_t unicode = 0;
    std::string glyph;  // the glyph's name, or its id where the font names none
    double x = 0;
    double y = 0;
};

// One drawing operation of a page as `mutool trace` reports it.
struct TraceItem {
    std::string kind;                 // "fill_text", "fill_image", "fill_path", ...
    Box box;                          // images: the covered box; paths: all subpaths
    std::vector<Box> subpaths;        // paths: one box per subpath
    std::vector<TracedGlyph> glyphs;  // text
    int image_width = 0;              // images: pixels
    int image_height = 0;
    std::string colorspace;
    double matrix[6] = {1, 0, 0, 1, 0, 0};  // the operation's transform, device space
};

std::vector<TraceItem> trace_items(const std::filesystem::path& pdf, int page = 1);

// The glyphs of page `page` (1-based) in drawing order.
std::vector<TracedGlyph> trace_glyphs(const std::filesystem::path& pdf, int page = 1);

// The text of the glyphs of one page, in drawing order, as UTF-8.
std::string traced_text(const std::vector<TracedGlyph>& glyphs);

// The whole `mutool trace` output of one page.
std::string trace_page(const std::filesystem::path& pdf, int page = 1);

// A value of `pdfinfo` ("Pages", "Title", "Page size", ...).
std::string pdfinfo_value(const std::filesystem::path& pdf, const std::string& key);

// The text of a page as pdftotext lays it out.
std::string page_text(const std::filesystem::path& pdf, int page = 1);

// The fonts pdffonts lists, a line each (its two header lines left out).
std::vector<std::string> font_lines(const std::filesystem::path& pdf);

// Renders a page at `dpi` and returns the symbols zbarimg decodes, as
// "TYPE:data" lines.
std::vector<std::string> zbar_decode(const std::filesystem::path& pdf, int page, int dpi);

// Renders every page at `dpi` and returns everything zbarimg decodes on
// them, as "TYPE:data" lines.
std::vector<std::string> zbar_decode_all(const std::filesystem::path& pdf, int dpi);

// One symbol that a scanner read on a page.
struct Scanned {
    int page = 0;      // 1-based
    std::string type;  // zbar: "EAN-8", "UPC-A", "I2/5", "CODE-128", ...; zxing-cpp: "DataMatrix", "QRCode"
    std::string data;  // the bytes read; GS1 separators (FNC1 after the first) as GS, 0x1D
    bool gs1 = false;  // the symbol says GS1 (FNC1 in first position)
};

// The renderers that pages are drawn with for scanning: poppler's pdftoppm
// and mupdf's mutool draw.
enum class Renderer { Poppler, Mupdf };

// Renders every page at `dpi` and returns what zbarimg reads there, with the
// linear symbologies and QR enabled, UPC-A reported as UPC-A and
// Interleaved 2 of 5 taken at the 14 digits of ITF-14 only, as a scanner set
// up for cartons takes it (shorter reads along a slanted line are partial).
// `whole_dots`: rendered without anti-aliasing, every pixel black or white
// as a printer's dots are.
std::vector<Scanned> zbar_scan(const std::filesystem::path& pdf, int dpi,
                               Renderer renderer = Renderer::Poppler, bool whole_dots = false);

// What zbarimg reads, as zbar_scan does, in the pictures (PNG, PGM) of a
// folder, each taken for the page its name numbers ("p-7.pgm" is page 7).
std::vector<Scanned> zbar_read(const std::filesystem::path& dir);

// Renders every page at `dpi` and returns the matrix symbols that zxing-cpp
// (Debian's python3-zxing-cpp) reads there.
std::vector<Scanned> zxing_scan(const std::filesystem::path& pdf, int dpi);

}  // namespace testing_support
