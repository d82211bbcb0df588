#include "labels/layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>

#include "labels/errors.h"
#include "labels/sheets.h"
#include "layout/layout_internal.h"
#include "platform/platform.h"

namespace labels {

using nlohmann::json;

bool is_set(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return false;
        case json::value_t::boolean:
            return value.get<bool>();
        case json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case json::value_t::number_float:
            return value.get<double>() != 0.0;
        case json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object:
            return !value.empty();
        default:
            return true;
    }
}

Orientation orientation_from(std::string_view text) {
    return text == "landscape" ? Orientation::Landscape : Orientation::Portrait;
}

Align align_from(std::string_view text) {
    if (text == "center") return Align::Center;
    if (text == "right") return Align::Right;
    return Align::Left;
}

Anchor anchor_from(std::string_view text) {
    return text == "top-left" ? Anchor::TopLeft : Anchor::BottomLeft;
}

QrLevel qr_level(std::string_view letter) {
    for (const auto& e : QR_LEVELS) {
        if (e.key == letter) return e.level;
    }
    return QrLevel::M;
}

SheetOrder sheet_order_from(std::string_view text) {
    return text == "down" ? SheetOrder::Down : SheetOrder::Across;
}

LabelSize label_size_mm(const PageConfig& page) {
    const double a = page.width_mm, b = page.height_mm;
    if (page.orientation == Orientation::Landscape) return {std::max(a, b), std::min(a, b)};
    return {std::min(a, b), std::max(a, b)};
}

VarsMode vars_mode_from(std::string_view text) {
    if (text.size() != 3) return VarsMode::File;
    for (std::size_t i = 0; i < 3; ++i) {
        char ch = text[i];
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != "row"[i]) return VarsMode::File;
    }
    return VarsMode::Row;
}

namespace {

template <class E, std::size_t N>
std::optional<E> symbology_in(const SymbologyName<E> (&table)[N], std::string_view name) {
    for (const auto& e : table) {
        if (e.name == name) return e.symbology;
    }
    return std::nullopt;
}

}  // namespace

std::optional<BarSymbology> bar_symbology_from(std::string_view name) {
    return symbology_in(BAR_SYMBOLOGIES, name);
}

std::optional<MatrixSymbology> matrix_symbology_from(std::string_view name) {
    return symbology_in(MATRIX_SYMBOLOGIES, name);
}

namespace {

constexpr std::size_t MAX_LAYOUT_BYTES = 64u << 20;
constexpr std::size_t MAX_DEPTH = 64;                     // nesting of arrays and objects
constexpr std::size_t EXCERPT_CHARS = 40;                 // of a bad value quoted in a message
constexpr std::size_t MAX_MESSAGE_CHARS = 300;            // of the JSON reader's own message
constexpr double MAX_NUMBER = 1e9;                        // |value| of any number in a record
constexpr double MAX_PAGE_SIDE_MM = 14400 / 72.0 * 25.4;  // PDF's largest page side, 14,400 units

// Writes at most `limit` characters of a value's JSON text, walking only as
// far as that needs.
void excerpt_into(const json& v, std::string& out, std::size_t limit) {
    if (out.size() > limit) return;
    if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const json& e : v) {
            if (out.size() > limit) return;
            if (!first) out += ',';
            first = false;
            excerpt_into(e, out, limit);
        }
        out += ']';
    } else if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& item : v.items()) {
            if (out.size() > limit) return;
            if (!first) out += ',';
            first = false;
            out += json(item.key()).dump();
            out += ':';
            excerpt_into(item.value(), out, limit);
        }
        out += '}';
    } else {
        out += v.dump();
    }
}

// Cuts a quotation after EXCERPT_CHARS characters, marking the cut.
std::string cut_excerpt(std::string out) {
    if (out.size() > EXCERPT_CHARS) {
        out.resize(EXCERPT_CHARS);
        // Do not cut a UTF-8 sequence in two.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
        out += "...";
    }
    return out;
}

// A short quotation of a value for messages: its JSON text, cut after a few
// dozen characters.
std::string excerpt(const json& v) {
    std::string out;
    excerpt_into(v, out, EXCERPT_CHARS);
    return cut_excerpt(std::move(out));
}

std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string kind_of(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a flag";
        case json::value_t::string:
            return "a text";
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return v.is_number() ? "a number" : "a value";
    }
}

// A JSON number that is a whole number from `lo` to `hi`; nothing otherwise.
// Integers are compared as integers, so 2^53 + 1 is not taken for 2^53.
std::optional<std::int64_t> whole_number(const json& v, std::int64_t lo, std::int64_t hi) {
    std::optional<std::int64_t> n;
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(hi))
            n = static_cast<std::int64_t>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && d >= static_cast<double>(lo) &&
            d <= static_cast<double>(hi))
            n = static_cast<std::int64_t>(d);
    }
    if (n && (*n < lo || *n > hi)) n.reset();
    return n;
}

std::string whole_number_words(std::int64_t lo, std::int64_t hi) {
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Notes a flag given as something other than true, false or null (which
// the set rule reads as meant): what it reads as, and by which part of the
// rule. `subject` names where it is ("fields[0] (FieldConfig)").
void note_flag(std::vector<std::string>* notes, const std::string& subject, const char* key, const json& v) {
    if (!notes || v.is_boolean() || v.is_null()) return;
    const char* rule = v.is_number()   ? "a number is on unless it is 0"
                       : v.is_string() ? "a text is on unless it is empty"
                       : v.is_array()  ? "an array is on unless it is empty"
                                       : "an object is on unless it is empty";
    notes->push_back(subject + ": '" + key + "' " + excerpt(v) + " is " + kind_of(v) +
                     ", not true or false; it reads as " + (is_set(v) ? "on" : "off") + " (" + rule + ")");
}

// Reads one JSON object into a record, checking its keys and value kinds.
class RecordReader {
public:
    RecordReader(const json& obj, std::string where, std::string kind,
                 std::initializer_list<const char*> keys, std::initializer_list<const char*> required)
        : obj_(obj), where_(std::move(where)), kind_(std::move(kind)) {
        if (!obj.is_object()) fail("must be an object, got " + kind_of(obj));
        for (const auto& item : obj.items()) {
            bool known = false;
            for (const char* k : keys) known = known || item.key() == k;
            if (!known) {
                std::vector<std::string_view> names(keys.begin(), keys.end());
                std::string hint;
                if (auto near = detail::nearest_name(item.key(), names))
                    hint = "; did you mean '" + std::string(*near) + "'?";
                fail("unknown key " + detail::quote_value(item.key()) + hint);
            }
        }
        std::string missing;
        for (const char* k : required) {
            if (!obj.contains(k)) missing += (missing.empty() ? "'" : ", '") + std::string(k) + "'";
        }
        if (!missing.empty()) fail("missing required key " + missing);
    }

    // A number within +-`bound` (every number of a layout has one, so that
    // no later conversion can overflow).
    void real(const char* key, double& out, double bound = MAX_NUMBER) const {
        if (const json* v = find(key)) {
            if (!v->is_number()) fail_kind(key, "a number", *v);
            out = in_range(key, v->get<double>(), bound);
        }
    }
    void optional_real(const char* key, std::optional<double>& out) const {
        if (const json* v = find(key)) {
            if (v->is_null()) {
                out.reset();
            } else {
                if (!v->is_number()) fail_kind(key, "a number or null", *v);
                out = in_range(key, v->get<double>(), MAX_NUMBER);
            }
        }
    }
    void text(const char* key, std::string& out, bool null_is_empty = false) const {
        if (const json* v = find(key)) {
            if (null_is_empty && v->is_null()) {
                out.clear();
                return;
            }
            if (!v->is_string()) fail_kind(key, null_is_empty ? "a text or null" : "a text", *v);
            out = v->get<std::string>();
        }
    }
    void optional_text(const char* key, std::optional<std::string>& out) const {
        if (const json* v = find(key)) {
            if (v->is_null()) {
                out.reset();
            } else {
                if (!v->is_string()) fail_kind(key, "a text or null", *v);
                out = v->get<std::string>();
            }
        }
    }
    // A flag by the set rule, noted when it is not true, false or null.
    void flag(const char* key, bool& out, std::vector<std::string>* notes) const {
        if (const json* v = find(key)) {
            out = is_set(*v);
            note_flag(notes, where_ + " (" + kind_ + ")", key, *v);
        }
    }
    // A text read leniently: other scalars read as "", arrays and objects fail.
    void lenient_text(const char* key, std::string& out) const {
        if (const json* v = find(key)) {
            if (v->is_array() || v->is_object()) fail_kind(key, "a text", *v);
            out = v->is_string() ? v->get<std::string>() : std::string();
        }
    }

    // A symbology name: null, "" or absent keep the default; a name that
    // `table` lacks fails with the names it has.
    template <class E, std::size_t N>
    void symbology(const char* key, const SymbologyName<E> (&table)[N], E& out) const {
        std::optional<std::string> name;
        optional_text(key, name);
        if (!name || name->empty()) return;
        if (std::optional<E> s = symbology_in(table, *name)) {
            out = *s;
            return;
        }
        std::string known;
        for (const auto& e : table) known += (known.empty() ? "\"" : ", \"") + std::string(e.name) + "\"";
        fail("'" + std::string(key) + "' " + excerpt(json(*name)) +
             " is not a known symbology; known: " + known);
    }

    // A whole number above 0, or null for none.
    void optional_positive_int(const char* key, std::optional<int>& out) const {
        if (const json* v = find(key)) {
            if (v->is_null()) {
                out.reset();
                return;
            }
            double d = v->is_number() ? v->get<double>() : 0;
            if (!v->is_number() || d != std::floor(d) || d < 1 || d > 100000) {
                fail_kind(key, "a whole number from 1 to 100000 or null", *v);
            }
            out = static_cast<int>(d);
        }
    }

    // A face's index in a font collection: a whole number from 0 to 65535.
    void face_index(const char* key, unsigned& out) const {
        if (const json* v = find(key)) {
            double d = v->is_number() ? v->get<double>() : -1;
            if (!v->is_number() || d != std::floor(d) || d < 0 || d > 65535) {
                fail_kind(key, "a whole number from 0 to 65535", *v);
            }
            out = static_cast<unsigned>(d);
        }
    }
    // A whole number from `lo` to `hi`.
    void whole(const char* key, std::int64_t& out, std::int64_t lo, std::int64_t hi) const {
        if (const json* v = find(key)) {
            std::optional<std::int64_t> n = whole_number(*v, lo, hi);
            if (!n) fail_kind(key, whole_number_words(lo, hi).c_str(), *v);
            out = *n;
        }
    }
    // The name of a counter or a date (is_value_name).
    void value_name(const char* key, std::string& out) const {
        text(key, out);
        if (!is_value_name(out)) {
            fail_key(key, excerpt(json(out)) +
                              " is no valid name: a letter or '_', then letters, digits and '_', at most " +
                              std::to_string(MAX_VALUE_NAME_CHARS) + " characters");
        }
    }
    // A date format, parsed.
    void date_format(const char* key, std::string& out, std::vector<DatePart>& parts) const {
        text(key, out);
        try {
            parts = parse_date_format(out);
        } catch (const LayoutError& e) {
            fail_key(key, excerpt(json(out)) + " " + e.what());
        }
    }
    // One of the words of a table, exactly.
    template <class E, std::size_t N>
    void word(const char* key, const std::pair<const char*, E> (&words)[N], E& out) const {
        std::string w;
        text(key, w);
        if (!has(key)) return;
        std::string known;
        for (const auto& [name, value] : words) {
            if (w == name) {
                out = value;
                return;
            }
            known += (known.empty() ? "\"" : "\" or \"") + std::string(name);
        }
        fail_key(key, excerpt(json(w)) + " must be " + known + "\"");
    }

    bool has(const char* key) const { return find(key) != nullptr; }

    // Notes a key whose value is not one of `known` and reads as `as`.
    void note_fallback(std::vector<std::string>* notes, const char* key,
                       std::initializer_list<const char*> known, const char* as) const {
        const json* v = find(key);
        if (!notes || !v) return;
        if (v->is_string()) {
            for (const char* k : known) {
                if (v->get_ref<const std::string&>() == k) return;
            }
        }
        std::string words;
        std::size_t i = 0;
        for (const char* k : known) {
            words += (i == 0 ? "\"" : (i + 1 == known.size() ? "\" or \"" : "\", \"")) + std::string(k);
            ++i;
        }
        words += "\"";
        notes->push_back(where_ + " (" + kind_ + "): '" + key + "' " + excerpt(*v) + " is not " + words +
                         "; it reads as " + as);
    }

    // Notes a key that is present and has no effect, and why.
    void note_ignored(std::vector<std::string>* notes, const char* key, const char* why) const {
        const json* v = find(key);
        if (!notes || !v) return;
        notes->push_back(where_ + " (" + kind_ + "): '" + key + "' " + excerpt(*v) + " is ignored: " + why);
    }

    // Fails naming the element: "layout: <where> (<kind>): <what>".
    [[noreturn]] void fail(const std::string& what) const {
        throw LayoutError("layout: " + where_ + " (" + kind_ + "): " + what);
    }

private:
    const json* find(const char* key) const {
        auto it = obj_.find(key);
        return it == obj_.end() ? nullptr : &*it;
    }
    // "'key' " and what is wrong with its value.
    [[noreturn]] void fail_key(const char* key, const std::string& what) const {
        std::string message(1, '\'');
        message += key;
        message += "' ";
        message += what;
        fail(message);
    }
    [[noreturn]] void fail_kind(const char* key, const char* expected, const json& v) const {
        fail("'" + std::string(key) + "' must be " + expected + ", got " + kind_of(v) + " " + excerpt(v));
    }
    double in_range(const char* key, double v, double bound) const {
        if (!std::isfinite(v) || std::fabs(v) > bound) {
            fail("'" + std::string(key) + "' must lie between -" + number_text(bound) + " and " +
                 number_text(bound) + ", got " + number_text(v));
        }
        return v;
    }

    const json& obj_;
    std::string where_;
    std::string kind_;
};

PageConfig page_from(const json& v, std::vector<std::string>* notes) {
    PageConfig p;
    RecordReader r(v, "page", "PageConfig",
                   {"width_mm", "height_mm", "orientation", "margin_mm", "background_image", "printer_dpi"},
                   {});
    r.real("width_mm", p.width_mm, MAX_PAGE_SIDE_MM);
    r.real("height_mm", p.height_mm, MAX_PAGE_SIDE_MM);
    std::string orientation;
    r.text("orientation", orientation);
    if (r.has("orientation")) p.orientation = orientation_from(orientation);
    r.note_fallback(notes, "orientation", {"portrait", "landscape"}, "portrait");
    r.real("margin_mm", p.margin_mm);
    r.optional_text("background_image", p.background_image);
    r.optional_positive_int("printer_dpi", p.printer_dpi);
    return p;
}

FieldConfig field_from(const json& v, const std::string& where, std::vector<std::string>* notes) {
    FieldConfig f;
    RecordReader r(v, where, "FieldConfig",
                   {"name", "x_mm", "y_mm", "font_size", "bold", "align", "max_width_mm", "prefix", "suffix",
                    "uppercase", "font"},
                   {"name", "x_mm", "y_mm"});
    r.text("name", f.name);
    r.real("x_mm", f.x_mm);
    r.real("y_mm", f.y_mm);
    r.real("font_size", f.font_size);
    r.flag("bold", f.bold, notes);
    std::string align;
    r.text("align", align);
    if (r.has("align")) f.align = align_from(align);
    r.note_fallback(notes, "align", {"left", "center", "right"}, "left");
    r.optional_real("max_width_mm", f.max_width_mm);
    r.text("prefix", f.prefix, true);
    r.text("suffix", f.suffix, true);
    r.flag("uppercase", f.uppercase, notes);
    r.optional_text("font", f.font);
    if (f.font && f.font->empty()) f.font.reset();
    return f;
}

FontConfig font_from(const json& v, const std::string& where) {
    FontConfig f;
    RecordReader r(v, where, "FontConfig", {"file", "index", "bold_file", "bold_index"}, {"file"});
    r.text("file", f.file);
    if (f.file.empty()) r.fail("'file' must name a font file, got \"\"");
    r.face_index("index", f.index);
    r.optional_text("bold_file", f.bold_file);
    if (f.bold_file && f.bold_file->empty()) f.bold_file.reset();
    r.face_index("bold_index", f.bold_index);
    return f;
}

// The `fonts` object: none when it is absent or not set by the set rule.
void fonts_from(const json& d, Layout& layout) {
    auto it = d.find("fonts");
    if (it == d.end() || !is_set(*it)) return;
    if (!it->is_object()) throw LayoutError("layout: 'fonts' must be an object, got " + kind_of(*it));
    for (const auto& item : it->items()) {
        layout.fonts.emplace(item.key(), font_from(item.value(), "fonts[" + json(item.key()).dump() + "]"));
    }
}

// Each field's font is one of `fonts`, with a bold face when the field is bold.
void check_field_fonts(const Layout& layout) {
    std::vector<std::string_view> names;
    for (const auto& [name, entry] : layout.fonts) names.push_back(name);
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldConfig& f = layout.fields[i];
        if (!f.font) continue;
        const std::string where = "layout: fields[" + std::to_string(i) + "] (FieldConfig): ";
        auto entry = layout.fonts.find(*f.font);
        if (entry == layout.fonts.end()) {
            std::string known;
            for (std::string_view n : names)
                known += (known.empty() ? "" : ", ") + json(std::string(n)).dump();
            std::string hint;
            if (auto near = detail::nearest_name(*f.font, names))
                hint = "; did you mean '" + std::string(*near) + "'?";
            throw LayoutError(
                where + "'font' " + detail::quote_value(*f.font) + " is not a name in 'fonts' (" +
                (known.empty() ? std::string("it names none") : "names: " + known) + ")" + hint);
        }
        if (f.bold && !entry->second.bold_file) {
            throw LayoutError(where + "'bold' is on and its font " + json(*f.font).dump() +
                              " has no 'bold_file'");
        }
    }
}

QRConfig qr_from(const json& v, const std::string& where, std::vector<std::string>* notes) {
    QRConfig q;
    RecordReader r(
        v, where, "QRConfig",
        {"field", "value_template", "x_mm", "y_mm", "size_mm", "error_correction", "border", "symbology"},
        {});
    r.optional_text("field", q.field);
    r.optional_text("value_template", q.value_template);
    r.real("x_mm", q.x_mm);
    r.real("y_mm", q.y_mm);
    r.real("size_mm", q.size_mm);
    r.symbology("symbology", MATRIX_SYMBOLOGIES, q.symbology);
    std::string level;
    r.lenient_text("error_correction", level);
    if (r.has("error_correction")) q.error_correction = qr_level(level);
    if (uses_error_correction(q.symbology)) {
        r.note_fallback(notes, "error_correction", {"L", "M", "Q", "H"}, "M");
    } else {
        r.note_ignored(notes, "error_correction", "DataMatrix has the one scheme ECC 200");
    }
    r.real("border", q.border);
    return q;
}

BarcodeConfig barcode_from(const json& v, const std::string& where, std::vector<std::string>* notes) {
    BarcodeConfig b;
    RecordReader r(v, where, "BarcodeConfig",
                   {"type", "field", "value_template", "x_mm", "y_mm", "width_mm", "height_mm",
                    "human_readable", "rotate_deg", "symbology"},
                   {});
    r.lenient_text("type", b.type);
    r.optional_text("field", b.field);
    r.optional_text("value_template", b.value_template);
    r.real("x_mm", b.x_mm);
    r.real("y_mm", b.y_mm);
    r.real("width_mm", b.width_mm);
    r.real("height_mm", b.height_mm);
    r.flag("human_readable", b.human_readable, notes);
    r.optional_real("rotate_deg", b.rotate_deg);
    r.symbology("symbology", BAR_SYMBOLOGIES, b.symbology);
    return b;
}

ImageConfig image_from(const json& v, const std::string& where, std::vector<std::string>* notes) {
    ImageConfig i;
    RecordReader r(v, where, "ImageConfig",
                   {"file", "x_mm", "y_mm", "width_mm", "height_mm", "keep_aspect", "anchor"},
                   {"file", "x_mm", "y_mm", "width_mm"});
    r.text("file", i.file);
    r.real("x_mm", i.x_mm);
    r.real("y_mm", i.y_mm);
    r.real("width_mm", i.width_mm);
    r.optional_real("height_mm", i.height_mm);
    r.flag("keep_aspect", i.keep_aspect, notes);
    std::string anchor;
    r.text("anchor", anchor);
    if (r.has("anchor")) i.anchor = anchor_from(anchor);
    r.note_fallback(notes, "anchor", {"bottom-left", "top-left"}, "bottom-left");
    return i;
}

// `copies`: a whole number, or an object naming the record entry.
CopiesConfig copies_from(const json& v) {
    CopiesConfig c;
    std::optional<std::int64_t> n = whole_number(v, 0, MAX_COPIES);
    if (n) {
        c.count = *n;
        return c;
    }
    if (!v.is_object()) {
        throw LayoutError("layout: 'copies' must be " + whole_number_words(0, MAX_COPIES) +
                          " or an object with 'field', got " + kind_of(v) + " " + excerpt(v));
    }
    RecordReader r(v, "copies", "CopiesConfig", {"field", "default"}, {"field"});
    std::string field;
    r.text("field", field);
    c.field = field;
    if (r.has("default")) {
        std::int64_t d = 0;
        r.whole("default", d, 0, MAX_COPIES);
        c.default_count = d;
    }
    return c;
}

constexpr std::pair<const char*, CounterPer> COUNTER_PER[] = {{"label", CounterPer::Label},
                                                              {"record", CounterPer::Record}};

CounterConfig counter_from(const json& v, const std::string& where) {
    CounterConfig c;
    RecordReader r(v, where, "CounterConfig", {"name", "start", "step", "width", "per", "prefix", "suffix"},
                   {"name"});
    r.value_name("name", c.name);
    r.whole("start", c.start, -COUNTER_LIMIT, COUNTER_LIMIT);
    r.whole("step", c.step, -COUNTER_LIMIT, COUNTER_LIMIT);
    std::int64_t width = c.width;
    r.whole("width", width, 0, MAX_COUNTER_WIDTH);
    c.width = static_cast<int>(width);
    r.word("per", COUNTER_PER, c.per);
    r.text("prefix", c.prefix, true);
    r.text("suffix", c.suffix, true);
    return c;
}

DateConfig date_from(const json& v, const std::string& where) {
    DateConfig d;
    RecordReader r(v, where, "DateConfig", {"name", "format", "add_days", "add_months", "add_years"},
                   {"name", "format"});
    r.value_name("name", d.name);
    r.date_format("format", d.format, d.parts);
    r.whole("add_days", d.add_days, -MAX_ADD_DAYS, MAX_ADD_DAYS);
    r.whole("add_months", d.add_months, -MAX_ADD_MONTHS, MAX_ADD_MONTHS);
    r.whole("add_years", d.add_years, -MAX_ADD_YEARS, MAX_ADD_YEARS);
    return d;
}

// The list-or-single rule: the list key when present and not null, else the
// single key as a one-element list when it is set, else nothing. The
// elements stay where they are in the document.
std::vector<const json*> _coalesce_list_or_single(const json& d, const char* key_list,
                                                  const char* key_single) {
    auto list = d.find(key_list);
    if (list != d.end() && !list->is_null()) {
        if (!list->is_array()) {
            throw LayoutError(std::string("layout: '") + key_list + "' must be an array, got " +
                              kind_of(*list));
        }
        std::vector<const json*> out;
        out.reserve(list->size());
        for (const json& e : *list) out.push_back(&e);
        return out;
    }
    auto single = d.find(key_single);
    if (single != d.end() && is_set(*single)) return {&*single};
    return {};
}

const json* array_key(const json& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end()) return nullptr;
    if (!it->is_array()) {
        throw LayoutError(std::string("layout: '") + key + "' must be an array, got " + kind_of(*it));
    }
    return &*it;
}

std::string element(const char* key, std::size_t i) {
    return std::string(key) + "[" + std::to_string(i) + "]";
}

}  // namespace

namespace detail {

std::string quote_value(std::string_view value) {
    // Enough of the value for the cut (an escape is at least as long as
    // what it stands for); a character cut in two here is past the cut.
    const std::string_view head = value.substr(0, 4 * EXCERPT_CHARS);
    std::string text = json(std::string(head)).dump(-1, ' ', false, json::error_handler_t::replace);
    text = text.substr(1, text.size() - 2);  // without JSON's double quotes
    std::string quoted(1, '\'');
    quoted += cut_excerpt(std::move(text));
    quoted += '\'';
    return quoted;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits from a to b (optimal string alignment distance), letter case aside.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

}  // namespace

std::optional<std::string_view> nearest_name(std::string_view name,
                                             std::span<const std::string_view> candidates) {
    constexpr std::size_t LONGEST = 64;  // a longer name is no misspelling of a known one
    if (name.empty() || name.size() > LONGEST) return std::nullopt;
    for (std::string_view c : candidates) {
        if (c == name) return std::nullopt;
    }
    const std::size_t allowed = name.size() >= 8 ? 2 : 1;
    std::optional<std::string_view> best;
    std::size_t best_distance = allowed + 1;
    for (std::string_view c : candidates) {
        const std::size_t distance = edit_distance(name, c);
        if (distance < best_distance) {
            best = c;
            best_distance = distance;
        }
    }
    if (best) return best;
    std::optional<std::string_view> longer;
    for (std::string_view c : candidates) {
        if (c.size() <= name.size() || c[name.size()] != '_') continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size(); ++i) same = same && lower(c[i]) == lower(name[i]);
        if (!same) continue;
        if (longer) return std::nullopt;  // more than one
        longer = c;
    }
    return longer;
}

std::string json_kind(const json& v) { return kind_of(v); }
std::string json_excerpt(const json& v) { return excerpt(v); }

}  // namespace detail

namespace {

// What a top-level key outside TOP_LEVEL_KEYS was likely meant to be: the
// nearest known key, or for one that ends in "_list" or "List" the list
// key it names ("barcode_list": "barcodes").
std::optional<std::string_view> meant_top_level_key(std::string_view key) {
    if (auto spelt = detail::nearest_name(key, TOP_LEVEL_KEYS)) return spelt;
    for (std::string_view tail : {"_list", "List", "list"}) {
        if (key.size() <= tail.size() || key.substr(key.size() - tail.size()) != tail) continue;
        const std::string plural = std::string(key.substr(0, key.size() - tail.size())) + "s";
        for (std::string_view k : TOP_LEVEL_KEYS) {
            if (k == plural) return k;
        }
    }
    return std::nullopt;
}

// Notes every top-level key that the loader does not read.
void note_unknown_top_level_keys(const json& d, std::vector<std::string>* notes) {
    for (const auto& item : d.items()) {
        const std::string& key = item.key();
        if (std::find(std::begin(TOP_LEVEL_KEYS), std::end(TOP_LEVEL_KEYS), key) != std::end(TOP_LEVEL_KEYS))
            continue;
        std::string line = "top level: " + detail::quote_value(key) + " is no top-level key and is ignored";
        if (auto meant = meant_top_level_key(key)) {
            line += "; did you mean '" + std::string(*meant) + "'?";
        } else {
            std::string known;
            for (std::string_view k : TOP_LEVEL_KEYS) known += (known.empty() ? "" : ", ") + std::string(k);
            line += " (the keys are " + known + ")";
        }
        notes->push_back(std::move(line));
    }
}

// A top-level flag by the set rule, noted when it is not true, false or null.
void top_level_flag(const json& d, const char* key, bool& out, std::vector<std::string>* notes) {
    if (auto it = d.find(key); it != d.end()) {
        out = is_set(*it);
        note_flag(notes, "top level", key, *it);
    }
}

// `copies`, `collate`, `counters` and `dates`; a name used twice among the
// counters and dates fails.
void read_label_values(const json& d, Layout& layout, std::vector<std::string>* notes) {
    if (auto it = d.find("copies"); it != d.end() && !it->is_null()) layout.copies = copies_from(*it);
    top_level_flag(d, "collate", layout.collate, notes);
    std::vector<std::string> owners;  // the element of each name, counters first
    auto named = [&](const std::string& name, const std::string& where, const char* kind) {
        for (std::size_t i = 0; i < owners.size(); ++i) {
            const std::string& other = i < layout.counters.size()
                                           ? layout.counters[i].name
                                           : layout.dates[i - layout.counters.size()].name;
            if (other == name) {
                throw LayoutError("layout: " + where + " (" + kind + "): 'name' " + excerpt(json(name)) +
                                  " is the name of " + owners[i] +
                                  " too; each counter and date needs a name of its own");
            }
        }
        owners.push_back(where);
    };
    if (auto it = d.find("counters"); it != d.end() && !it->is_null()) {
        const json* counters = array_key(d, "counters");
        for (std::size_t i = 0; i < counters->size(); ++i) {
            layout.counters.push_back(counter_from((*counters)[i], element("counters", i)));
            named(layout.counters.back().name, element("counters", i), "CounterConfig");
        }
    }
    if (auto it = d.find("dates"); it != d.end() && !it->is_null()) {
        const json* dates = array_key(d, "dates");
        for (std::size_t i = 0; i < dates->size(); ++i) {
            layout.dates.push_back(date_from((*dates)[i], element("dates", i)));
            named(layout.dates.back().name, element("dates", i), "DateConfig");
        }
    }
}

}  // namespace

std::string element_name(ElementList list, std::size_t index) {
    switch (list) {
        case ElementList::Fields:
            return element("fields", index) + " (FieldConfig)";
        case ElementList::Qrs:
            return element("qrs", index) + " (QRConfig)";
        case ElementList::Barcodes:
            return element("barcodes", index) + " (BarcodeConfig)";
        case ElementList::Images:
            return element("images", index) + " (ImageConfig)";
    }
    return element("elements", index);
}

Layout layout_from_dict(const json& d, const SheetCatalogue* sheets) {
    if (!d.is_object()) throw LayoutError("layout: the top level must be an object, got " + kind_of(d));
    Layout layout;
    std::vector<std::string>* notes = &layout.fallbacks;
    note_unknown_top_level_keys(d, notes);
    if (auto it = d.find("page"); it != d.end()) layout.page = page_from(*it, notes);
    fonts_from(d, layout);
    if (const json* fields = array_key(d, "fields")) {
        for (std::size_t i = 0; i < fields->size(); ++i) {
            layout.fields.push_back(field_from((*fields)[i], element("fields", i), notes));
        }
    }
    bool qr_list = d.contains("qrs") && !d["qrs"].is_null();
    auto qrs = _coalesce_list_or_single(d, "qrs", "qr");
    for (std::size_t i = 0; i < qrs.size(); ++i) {
        layout.qrs.push_back(qr_from(*qrs[i], qr_list ? element("qrs", i) : "qr", notes));
    }
    bool barcode_list = d.contains("barcodes") && !d["barcodes"].is_null();
    auto barcodes = _coalesce_list_or_single(d, "barcodes", "barcode");
    for (std::size_t i = 0; i < barcodes.size(); ++i) {
        layout.barcodes.push_back(
            barcode_from(*barcodes[i], barcode_list ? element("barcodes", i) : "barcode", notes));
    }
    if (const json* images = array_key(d, "images")) {
        for (std::size_t i = 0; i < images->size(); ++i) {
            layout.images.push_back(image_from((*images)[i], element("images", i), notes));
        }
    }
    if (auto it = d.find("vars_mode"); it != d.end()) {
        layout.vars_mode =
            it->is_string() ? vars_mode_from(it->get_ref<const std::string&>()) : VarsMode::NotText;
    }
    top_level_flag(d, "has_leading_varline", layout.has_leading_varline, notes);
    top_level_flag(d, "has_header", layout.has_header, notes);
    if (auto it = d.find("sheet"); it != d.end() && is_set(*it)) {
        layout.sheet = detail::sheet_from(*it, layout.page, sheets, notes);
    }
    read_label_values(d, layout, notes);
    top_level_flag(d, "embed_standard_fonts", layout.embed_standard_fonts, notes);
    check_field_fonts(layout);
    return layout;
}

namespace {

// Walks the text once without building anything, to refuse nesting deeper
// than MAX_DEPTH (so neither the reader nor anything after it goes deeper)
// and to keep the reader's first complaint.
class DepthCheck {
public:
    using string_t = json::string_t;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return enter(); }
    bool key(string_t&) { return true; }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t position, const std::string& last_read,
                     const nlohmann::detail::exception& ex) {
        error = ex.what();
        error_id = ex.id;
        error_position = position;
        error_last_read = last_read;
        return false;
    }

    bool too_deep = false;
    std::string error;               // the reader's message
    int error_id = 0;                // the reader's number for it (101: syntax, 406: number too large)
    std::size_t error_position = 0;  // bytes read when it stopped, the one it stopped at included
    std::string error_last_read;     // what it read last (for a number: the number)

private:
    bool enter() {
        if (++depth_ > MAX_DEPTH) too_deep = true;
        return !too_deep;
    }
    bool leave() {
        --depth_;
        return true;
    }
    std::size_t depth_ = 0;
};

std::string bounded(std::string text) {
    if (text.size() > MAX_MESSAGE_CHARS) {
        text.resize(MAX_MESSAGE_CHARS);
        text += "...";
    }
    return text;
}

// Line and column (both from 1; columns count characters) of byte `index`
// (from 0) of the text; its end when `index` is past it.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t index) {
    index = std::min(index, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < index; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' || c == '-' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The last double quote before byte `end` that no backslash escapes; `end` when there is none.
std::size_t quote_before(std::string_view text, std::size_t end) {
    for (std::size_t i = std::min(end, text.size()); i-- > 0;) {
        if (text[i] != '"') continue;
        std::size_t backslashes = 0;
        while (backslashes < i && text[i - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return i;
    }
    return end;
}

// Where the token that ends at byte `last` starts: for a text, its opening
// quote; for a number or a word, its first character.
std::size_t token_start(std::string_view text, std::size_t last) {
    if (last >= text.size()) return last;
    if (text[last] == '"') {
        const std::size_t open = quote_before(text, last);
        return open < last ? open : last;
    }
    std::size_t start = last;
    while (start > 0 && word_char(text[start - 1]) && word_char(text[last])) --start;
    return start;
}

// The reader's name of a token kind in plain words.
std::string token_words(std::string_view name) {
    if (name == "end of input") return "the end of the file";
    if (name == "string literal") return "a text";
    if (name == "number literal") return "a number";
    if (name == "true literal") return "true";
    if (name == "false literal") return "false";
    if (name == "null literal") return "null";
    return std::string(name);  // '{', ']', ':' and the like
}

// The JSON reader's complaint about the text, in plain words and with its
// line and column: what was expected and what was found there.
std::string json_error_words(std::string_view text, const DepthCheck& check) {
    const std::size_t last = check.error_position > 0 ? check.error_position - 1 : 0;
    auto at = [&](std::size_t index, const std::string& words) {
        auto [line, column] = line_column(text, index);
        return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + words;
    };
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return "the file is empty; a layout is one JSON object, {} at the least";
    }
    if (check.error_id == 406) {
        const std::size_t size = check.error_last_read.size();
        return at(check.error_position > size ? check.error_position - size : 0,
                  "the number " + detail::quote_value(check.error_last_read) + " is too large");
    }
    // "... syntax error while parsing <context> - <problem>[; last read: '...'][; expected <token>]"
    const std::string& what = check.error;
    std::string context;
    std::string problem = what;
    if (std::size_t p = what.find("syntax error while parsing "); p != std::string::npos) {
        p += std::string_view("syntax error while parsing ").size();
        const std::size_t dash = what.find(" - ", p);
        if (dash != std::string::npos) {
            context = what.substr(p, dash - p);
            problem = what.substr(dash + 3);
        }
    } else if (std::size_t colon = what.find(": "); colon != std::string::npos) {
        problem = what.substr(colon + 2);  // without the reader's number and place
    }
    std::string expected;
    if (std::size_t e = problem.find("; expected ");
        e != std::string::npos && problem.rfind("invalid number", 0) != 0) {
        expected = problem.substr(e + 11);
        problem.resize(e);
    }
    if (std::size_t r = problem.find("; last read: "); r != std::string::npos) problem.resize(r);

    std::string wanted;
    if (context == "object key") {
        wanted = "a key in double quotes";
    } else if (context == "object separator") {
        wanted = "':' after the key";
    } else if (context == "object") {
        wanted = "',' or '}' after a value in an object";
    } else if (context == "array") {
        wanted = "',' or ']' after a value in an array";
    } else if (context == "value" && expected == "end of input") {
        wanted = "nothing more after the layout's closing '}'";
    } else if (context == "value") {
        wanted = "a value";
    }
    // A ',' right before a closing bracket.
    auto after_comma = [&](std::size_t index) {
        std::size_t i = index;
        while (i > 0 && std::isspace(static_cast<unsigned char>(text[i - 1]))) --i;
        return i > 0 && text[i - 1] == ',';
    };
    if (problem.rfind("unexpected ", 0) == 0 && !wanted.empty()) {
        const std::string found = problem.substr(11);
        std::string words = "expected " + wanted + ", found " + token_words(found);
        if ((found == "'}'" || found == "']'") && last < text.size() && after_comma(last)) {
            words += " (a ',' before " + found + " is not allowed)";
        }
        return at(found == "end of input" ? text.size() : token_start(text, last), words);
    }
    if (problem == "invalid literal") {
        // The word the reader could not read: the one it stopped in, or just before.
        std::size_t index = std::min(last, text.size() - 1);
        if (!word_char(text[index]) && index > 0 && word_char(text[index - 1])) --index;
        std::size_t start = index;
        std::size_t end = index + 1;
        if (word_char(text[index])) {
            while (start > 0 && word_char(text[start - 1])) --start;
            while (end < text.size() && word_char(text[end])) ++end;
        }
        const std::string found = detail::quote_value(text.substr(start, end - start));
        if (context == "object key") return at(start, "expected " + wanted + ", found " + found);
        return at(start, "expected a value, found " + found +
                             " (a text needs double quotes; the words JSON knows are true, false and null)");
    }
    struct Plain {
        std::string_view reader;  // the start of the reader's words
        std::string_view plain;
    };
    static constexpr Plain PLAIN[] = {
        {"invalid string: missing closing quote", "a text has no closing double quote"},
        {"invalid string: ill-formed UTF-8 byte",
         "a text holds bytes that are not UTF-8; save the file as UTF-8"},
        {"invalid string: control character U+000A",
         "a text is not closed on its line (a line break inside a text is written \\n)"},
        {"invalid string: control character U+000D",
         "a text is not closed on its line (a line break inside a text is written \\r)"},
        {"invalid string: '\\u' must be followed by 4 hex digits",
         "'\\u' in a text must be followed by four hexadecimal digits"},
        {"invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF",
         "'\\uD800' to '\\uDBFF' in a text must be followed by '\\uDC00' to '\\uDFFF', the other half of the "
         "character"},
        {"invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF",
         "'\\uDC00' to '\\uDFFF' in a text must follow '\\uD800' to '\\uDBFF', the first half of the "
         "character"},
        {"invalid string: forbidden character after backslash",
         "a backslash in a text must be followed by one of \" \\ / b f n r t u"},
    };
    for (const Plain& p : PLAIN) {
        if (problem.rfind(p.reader, 0) != 0) continue;
        if (p.reader == PLAIN[0].reader) {
            // Where the text that is never closed begins.
            return at(quote_before(text, text.size()), std::string(p.plain));
        }
        if (p.reader.find("backslash") != std::string_view::npos && last > 0) {
            return at(last - 1, std::string(p.plain));  // at the backslash
        }
        return at(last, std::string(p.plain));
    }
    if (problem.rfind("invalid string: control character ", 0) == 0) {
        std::string rest = problem.substr(34);  // "U+0009 (HT) must be escaped to \u0009 or \t"
        if (std::size_t m = rest.find(" must be escaped to "); m != std::string::npos) {
            rest = rest.substr(0, m) + ", which is written " + rest.substr(m + 20);
        }
        return at(last, "a text holds the control character " + rest);
    }
    if (problem.rfind("invalid number; expected digit after ", 0) == 0) {
        return at(last, "a number needs a digit after " + problem.substr(37));
    }
    return at(last, bounded(problem));
}

// The whole file, refusing one over MAX_LAYOUT_BYTES (an endless device
// included) after reading no more than that.
std::string read_layout_text(const std::filesystem::path& path, const std::string& name) {
    platform::FileStamp st = platform::file_stamp(path);
    if (!st.error.empty()) throw LayoutError("cannot open layout file '" + name + "': " + st.error);
    if (std::filesystem::is_directory(path)) throw LayoutError("layout file '" + name + "' is a directory");
    if (st.regular && st.size > MAX_LAYOUT_BYTES) {
        throw LayoutError("layout file '" + name + "' is larger than 64 MB");
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::open_for_reading(path), &std::fclose);
    if (!file) throw LayoutError("cannot open layout file '" + name + "': " + platform::last_error_text());
    std::string text;
    char chunk[1 << 16];
    for (;;) {
        std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        text.append(chunk, n);
        if (text.size() > MAX_LAYOUT_BYTES)
            throw LayoutError("layout file '" + name + "' is larger than 64 MB");
        if (n < sizeof chunk) {
            if (std::ferror(file.get())) {
                throw LayoutError("cannot read layout file '" + name + "': " + platform::last_error_text());
            }
            if (std::feof(file.get())) break;
        }
    }
    return text;
}

}  // namespace

Layout load_layout(const std::filesystem::path& path, const std::filesystem::path& sheet_catalogue) {
    std::string name = platform::path_to_utf8(path);
    return parse_layout(read_layout_text(path, name), name, sheet_catalogue);
}

Layout parse_layout(const std::string& text, const std::string& name,
                    const std::filesystem::path& sheet_catalogue) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        throw LayoutError("layout file '" + name +
                          "' begins with a byte-order mark; save it as UTF-8 without BOM");
    }
    DepthCheck check;
    json::sax_parse(text, &check);
    if (check.too_deep) {
        throw LayoutError("layout file '" + name + "' nests arrays and objects deeper than " +
                          std::to_string(MAX_DEPTH) + " levels");
    }
    if (!check.error.empty()) {
        throw LayoutError("layout file '" + name + "' is not valid JSON: " + json_error_words(text, check));
    }
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        throw LayoutError("layout file '" + name + "' is not valid JSON: " + bounded(e.what()));
    }
    std::optional<SheetCatalogue> sheets;
    if (detail::names_sheet_template(doc)) {
        try {
            sheets =
                load_sheet_catalogue(sheet_catalogue.empty() ? default_sheet_catalogue() : sheet_catalogue);
        } catch (const LayoutError& e) {
            throw LayoutError(name +
                              ": layout: sheet (SheetConfig): 'template' cannot be looked up: " + e.what());
        }
    }
    try {
        return layout_from_dict(doc, sheets ? &*sheets : nullptr);
    } catch (const LayoutError& e) {
        throw LayoutError(name + ": " + e.what());
    }
}

}  // namespace labels
