// The layout model: one page design read from layout.json. Plain records with
// defaults; loading is strict about keys and checks the JSON kind of every
// number and text, so a wrong value is reported by kind and key at load time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "labels/quantities.h"

namespace labels {

// The settings that are words in the file, read once by the loader. Each
// has one "anything else means" rule, stated at its reader below.
enum class Orientation : std::uint8_t { Portrait, Landscape };
enum class Align : std::uint8_t { Left, Center, Right };
enum class Anchor : std::uint8_t { BottomLeft, TopLeft };
// Error-correction levels of the QR Code standard.
enum class QrLevel : std::uint8_t { L = 1, M = 2, Q = 3, H = 4 };
// How the labels of a sheet fill its positions: left to right and then the
// next row down, or top to bottom and then the next column to the right.
enum class SheetOrder : std::uint8_t { Across, Down };
// Header mode's variables: each row's own, the file's, or a vars_mode that
// is not text, which fails once a table row needs it.
enum class VarsMode : std::uint8_t { Row, File, NotText };

// Symbologies of a barcode entry: EAN-13 (the default, drawn by its own
// unit) and the linear symbols drawn by the linear unit.
enum class BarSymbology : std::uint8_t { Ean13, Ean8, UpcA, Itf14, Code128, Gs1_128 };
// Symbologies of a QR entry: square matrix symbols drawn by one raster rule.
enum class MatrixSymbology : std::uint8_t { Qr, DataMatrix, Gs1DataMatrix };

template <class E>
struct SymbologyName {
    std::string_view name;
    E symbology;
};
inline constexpr SymbologyName<BarSymbology> BAR_SYMBOLOGIES[] = {
    {"ean13", BarSymbology::Ean13}, {"ean8", BarSymbology::Ean8},       {"upca", BarSymbology::UpcA},
    {"itf14", BarSymbology::Itf14}, {"code128", BarSymbology::Code128}, {"gs1-128", BarSymbology::Gs1_128}};
inline constexpr SymbologyName<MatrixSymbology> MATRIX_SYMBOLOGIES[] = {
    {"qr", MatrixSymbology::Qr},
    {"datamatrix", MatrixSymbology::DataMatrix},
    {"gs1-datamatrix", MatrixSymbology::Gs1DataMatrix}};

// Whether a matrix symbology reads `error_correction`: DataMatrix has the
// one scheme ECC 200, so only QR codes do.
constexpr bool uses_error_correction(MatrixSymbology s) { return s == MatrixSymbology::Qr; }
// Whether the value is a GS1 element string in brackets, "(01)...(10)...".
constexpr bool is_gs1(BarSymbology s) { return s == BarSymbology::Gs1_128; }
constexpr bool is_gs1(MatrixSymbology s) { return s == MatrixSymbology::Gs1DataMatrix; }

struct QrLevelEntry {
    std::string_view key;
    QrLevel level;
};
inline constexpr QrLevelEntry QR_LEVELS[] = {
    {"L", QrLevel::L}, {"M", QrLevel::M}, {"Q", QrLevel::Q}, {"H", QrLevel::H}};

// "landscape" exactly; anything else is portrait.
Orientation orientation_from(std::string_view text);
// "center" and "right" exactly; anything else is left.
Align align_from(std::string_view text);
// "top-left" exactly; anything else is the bottom edge.
Anchor anchor_from(std::string_view text);
// The level of a letter, matched exactly; M for anything else.
QrLevel qr_level(std::string_view letter);
// "down" exactly; anything else is across.
SheetOrder sheet_order_from(std::string_view text);
// "row" in any letter case; any other text means the file variables.
VarsMode vars_mode_from(std::string_view text);
// The symbology of a name, matched exactly ("gs1-128"); nothing for a name
// the table lacks, which the loader refuses.
std::optional<BarSymbology> bar_symbology_from(std::string_view name);
std::optional<MatrixSymbology> matrix_symbology_from(std::string_view name);

// Page settings.
struct PageConfig {
    double width_mm = 210;                            // mm, page width as the layout states it
    double height_mm = 297;                           // mm, page height as the layout states it
    Orientation orientation = Orientation::Portrait;  // see orientation_from
    double margin_mm = 0;  // mm, one margin for every side; not applied to background or footer
    std::optional<std::string> background_image;  // picture path; nullopt: null or absent
    // Dots per inch of the printer, whose origin is the page origin: QR
    // modules and barcode bars are sized and placed in whole dots. nullopt
    // (null or absent): drawn at the sizes given.
    std::optional<int> printer_dpi;
};

// One text field.
struct FieldConfig {
    std::string name;                    // record entry to print (required)
    double x_mm = 0;                     // mm from the left margin line to the anchor point (required)
    double y_mm = 0;                     // mm from the top margin line down to the baseline (required)
    double font_size = 10;               // pt
    bool bold = false;                   // flag
    Align align = Align::Left;           // see align_from
    std::optional<double> max_width_mm;  // mm; nullopt: null or absent; 0 also means no limit
    std::string prefix;                  // text before the value; null reads as empty
    std::string suffix;                  // text after the value; null reads as empty
    bool uppercase = false;              // flag: upper-case the value (not prefix or suffix)
    // A name of Layout::fonts: the field is shaped and drawn in that font
    // (its bold face when `bold` is on). nullopt (null, "" or absent): the
    // standard fonts.
    std::optional<std::string> font;
};

// One QR code.
struct QRConfig {
    std::optional<std::string> field;           // record entry giving the value; nullopt: null/absent
    std::optional<std::string> value_template;  // value template; used when set (non-empty)
    double x_mm = 0;                            // mm from the left margin line to the box's left edge
    double y_mm = 0;                            // mm from the bottom margin line up to the box's bottom edge
    double size_mm = 30;                        // mm, side of the square box
    QrLevel error_correction = QrLevel::M;      // see qr_level; a number, flag or null reads as M
    double border = 2;                          // modules of quiet zone inside the box, stored as read
    MatrixSymbology symbology = MatrixSymbology::Qr;  // see matrix_symbology_from; null or "" is QR
};

// One barcode: EAN-13 unless `symbology` names another.
struct BarcodeConfig {
    std::string type = "EAN13";                 // stored, never consulted
    std::optional<std::string> field;           // record entry giving the code; nullopt: null/absent
    std::optional<std::string> value_template;  // value template; used when set (non-empty)
    double x_mm = 0;                   // mm from the left margin line to the covered box (or turning corner)
    double y_mm = 0;                   // mm from the bottom margin line up to that box (or corner)
    double width_mm = 50;              // mm, across the bars
    double height_mm = 10;             // mm, along the bars
    bool human_readable = true;        // flag: print the digits under the symbol
    std::optional<double> rotate_deg;  // degrees counterclockwise; nullopt (null) counts as 0
    BarSymbology symbology = BarSymbology::Ean13;  // see bar_symbology_from; null or "" is EAN-13
};

// One placed picture.
struct ImageConfig {
    std::string file;                 // picture path (required)
    double x_mm = 0;                  // mm from the left margin line to the left edge (required)
    double y_mm = 0;                  // mm from the top (anchor "top-left") or bottom margin line (required)
    double width_mm = 0;              // mm, box width (required)
    std::optional<double> height_mm;  // mm, box height without keep_aspect; nullopt or 0: square
    bool keep_aspect = true;          // flag: box height follows the picture's proportions
    Anchor anchor = Anchor::BottomLeft;  // see anchor_from
};

// One entry of `fonts`: the font files that a name stands for. A path
// with a folder part is taken from the folder of the pictures; a bare file
// name not found there is looked up in the system's font folders.
struct FontConfig {
    std::string file;                      // the regular face's font file (required)
    unsigned index = 0;                    // its face in a collection (.ttc, .otc), from 0
    std::optional<std::string> bold_file;  // the bold face's font file; nullopt (null, "" or absent): none
    unsigned bold_index = 0;               // its face in a collection, from 0
};

// The label as the layout designs it, in mm: the page's width and height
// after `orientation` (the larger side across in landscape, the smaller in
// portrait), as the document's page or a sheet's position holds it.
struct LabelSize {
    double width_mm = 0;
    double height_mm = 0;
};
LabelSize label_size_mm(const PageConfig& page);

// A sheet of labels: the paper that goes through the printer and the grid
// of die-cut positions on it, filled with one label each. Lengths are mm,
// measured on the paper as it stands, from its top-left corner.
struct SheetConfig {
    std::string template_id;      // the catalogue entry the sheet starts from ("template"); empty: none
    std::string paper;            // the paper's name ("A4", "Letter", "Legal", "A5"); empty: given by size
    double paper_width_mm = 0;    // mm, the paper's width
    double paper_height_mm = 0;   // mm, the paper's height
    int columns = 1;              // positions across, 1 or more
    int rows = 1;                 // positions down, 1 or more
    double label_width_mm = 0;    // mm, one position's width
    double label_height_mm = 0;   // mm, one position's height
    double corner_radius_mm = 0;  // mm, of the positions' corners (0: square), at most half the smaller side
    double left_mm = 0;           // mm from the paper's left edge to the first position's left edge
    double top_mm = 0;            // mm from the paper's top edge to the first position's top edge
    double pitch_x_mm = 0;  // mm from one position's left edge to the next one's; not given: label_width_mm
    double pitch_y_mm = 0;  // mm from one position's top edge to the next one's; not given: label_height_mm
    SheetOrder order = SheetOrder::Across;  // see sheet_order_from
    int first = 1;            // position of the first label on the first sheet, from 1 (in `order`)
    bool outlines = false;    // flag: a thin grey outline around every position that holds a label
    bool crop_marks = false;  // flag: short cut marks outside the grid at every cut line
};

// How much a label may be larger than a sheet's position, on either side,
// and still be drawn there (centred and clipped to the position).
inline constexpr double SHEET_LABEL_TOLERANCE_MM = 0.5;

struct Layout {
    PageConfig page;
    // The font names that fields use, by name. Empty: none.
    std::map<std::string, FontConfig, std::less<>> fonts;
    // flag: the text of the standard fonts is drawn in embedded fonts with
    // the standard fonts' metrics, each glyph where the standard font puts it.
    bool embed_standard_fonts = false;
    std::vector<FieldConfig> fields;
    std::vector<QRConfig> qrs;
    std::vector<BarcodeConfig> barcodes;
    std::vector<ImageConfig> images;
    VarsMode vars_mode = VarsMode::Row;  // see vars_mode_from; NotText for a value that is not text
    bool has_leading_varline = false;    // flag
    bool has_header = false;             // flag
    // Where the labels go: nullopt (null or absent, or not set): each on a
    // page of its own, of the page's size; else on the positions of sheets.
    std::optional<SheetConfig> sheet;

    // The values the job makes itself (labels/quantities.h).
    CopiesConfig copies;                  // labels a record; absent or null: one
    bool collate = false;                 // flag: the whole set of records again for each further copy
    std::vector<CounterConfig> counters;  // absent or null: none
    std::vector<DateConfig> dates;        // absent or null: none

    // What the loader read by an "anything else means" rule: one line per
    // value that is not one of the known words, naming the element, the key
    // and what it was read as; per flag given as something other than true
    // or false (a text, a number, an array or an object), what the set rule
    // reads it as; or a key that has no effect (a top-level key outside
    // TOP_LEVEL_KEYS, error_correction of a DataMatrix entry) and why.
    // Drawing never consults it.
    std::vector<std::string> fallbacks;
};

// The keys of the top-level object that the loader reads; any other is
// ignored (and noted in `fallbacks`). A new top-level key is added here.
inline constexpr std::string_view TOP_LEVEL_KEYS[] = {"page",
                                                      "fields",
                                                      "qrs",
                                                      "qr",
                                                      "barcodes",
                                                      "barcode",
                                                      "images",
                                                      "vars_mode",
                                                      "has_leading_varline",
                                                      "has_header",
                                                      "sheet",
                                                      "copies",
                                                      "collate",
                                                      "counters",
                                                      "dates",
                                                      "fonts",
                                                      "embed_standard_fonts"};

// The element lists of a layout.
enum class ElementList : std::uint8_t { Fields, Qrs, Barcodes, Images };

// How messages name an element: its list, its place in it and its record
// kind, "barcodes[1] (BarcodeConfig)". A single `qr` or `barcode` is entry 0
// of its list. The layout check and the drawing passes both name elements so.
std::string element_name(ElementList list, std::size_t index);

// The set rule: everything counts as set except null, false, 0, "", [] and {}.
bool is_set(const nlohmann::json& value);

struct SheetCatalogue;  // labels/sheets.h

// Maps a parsed layout document into the model; a sheet's template is
// looked up in `sheets` (none: a template fails). Throws LayoutError.
Layout layout_from_dict(const nlohmann::json& d, const SheetCatalogue* sheets = nullptr);

// Reads, parses and maps a layout file. A sheet's template is looked up in
// the catalogue file `sheet_catalogue` (empty: default_sheet_catalogue()),
// read only when the layout names a template. Throws LayoutError naming the
// file.
Layout load_layout(const std::filesystem::path& path, const std::filesystem::path& sheet_catalogue = {});

// Parses and maps the text of a layout file; `name` names it in messages.
Layout parse_layout(const std::string& text, const std::string& name,
                    const std::filesystem::path& sheet_catalogue = {});

}  // namespace labels
