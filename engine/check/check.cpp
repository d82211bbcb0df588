#include "labels/check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "labels/errors.h"
#include "labels/job.h"
#include "job/placement.h"
#include "layout/layout_internal.h"
#include "records/copies.h"
#include "records/counters.h"
#include "records/decode.h"
#include "records/label_values.h"
#include "records/variables.h"
#include "render/barcode.h"
#include "render/fonts.h"
#include "render/geometry.h"
#include "render/image.h"
#include "render/qr.h"
#include "render/text.h"
#include "render/units.h"
#include "render/values.h"

namespace labels {

namespace {

constexpr double EAN13_NOMINAL_MODULE_MM = 0.33;
constexpr int EAN13_MODULES = 113;  // 95 and the quiet zones, 11 left and 7 right
constexpr int QR_SMALLEST_SIDE = 21;
constexpr double EDGE_TOLERANCE_PT = 1e-6;

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// A length for a message: at most two decimals, no trailing zeros.
std::string length(double v) {
    std::string s = fixed(v, 2);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string in_quotes(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return out;
}

// The variables' names, a run of three or more numbers as its first and last
// name: "VAR1 to VAR10, VAR15, VAR17, VAR18".
std::string variable_list() {
    auto number = [](std::string_view name) {
        int n = -1;
        std::from_chars(name.data() + 3, name.data() + name.size(), n);
        return n;
    };
    const std::size_t count = std::size(VARIABLE_NAMES);
    std::string out;
    for (std::size_t i = 0; i < count;) {
        std::size_t last = i;
        while (last + 1 < count && number(VARIABLE_NAMES[last + 1]) == number(VARIABLE_NAMES[last]) + 1)
            ++last;
        if (last - i < 2) last = i;
        if (!out.empty()) out += ", ";
        out += VARIABLE_NAMES[i];
        if (last != i) {
            out += " to ";
            out += VARIABLE_NAMES[last];
        }
        i = last + 1;
    }
    return out;
}

bool is_variable(std::string_view name) {
    return std::find(std::begin(VARIABLE_NAMES), std::end(VARIABLE_NAMES), name) != std::end(VARIABLE_NAMES);
}

// "VAR" and digits: meant as a variable.
bool looks_like_variable(std::string_view name) {
    if (name.size() <= 3 || name.substr(0, 3) != "VAR") return false;
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first records as the job makes their first labels: the counters' and
// dates' values added at the places those labels take (a record of no
// labels at the next one's place), by the label stream's own rules. What
// the job would refuse on them goes to `found`: a quantity it cannot read,
// a value name that a record has too, a start for no counter, a date out
// of range. Nothing when the layout makes no values.
std::optional<std::vector<Record>> first_labels(const Layout& layout, std::span<const Record> records,
                                                const CheckOptions& options,
                                                std::vector<std::string>& found) {
    const CopiesRule rule(layout.copies, options.values.copies);
    std::vector<std::int64_t> quantities(records.size(), 0);
    bool refused = false;
    for (std::size_t r = 0; r < records.size(); ++r) {
        // A record that lacks the field is told by the field's name.
        if (layout.copies.field && !records[r].find(*layout.copies.field)) continue;
        try {
            quantities[r] = rule.labels_of(records[r], r + 1);
        } catch (const InputError& e) {
            if (!refused)
                found.push_back("copies (CopiesConfig): " + std::string(e.what()) + "; the job fails there");
            refused = true;
        }
    }
    if (layout.counters.empty() && layout.dates.empty()) return std::nullopt;
    std::optional<LabelValues> values;
    try {
        values.emplace(layout, options.values, options.values.now.value_or(platform::local_now()));
    } catch (const JobError& e) {
        found.push_back(e.what());
        return std::nullopt;
    }
    std::vector<Record> labels(records.begin(), records.end());
    LabelPlace place;
    for (std::size_t r = 0; r < labels.size(); ++r) {
        place.input_record = r + 1;
        try {
            values->add_to(labels[r], place);
        } catch (const RenderError&) {
            // A counter past its limit, told by the pass over the whole input
            // at its first value past it (a record's first label may not be).
            return labels;
        } catch (const JobError& e) {
            found.push_back(std::string(e.what()) + "; the job fails there");
            return std::nullopt;
        }
        place.label += static_cast<std::uint64_t>(layout.collate ? std::min<std::int64_t>(quantities[r], 1)
                                                                 : quantities[r]);
        place.record += quantities[r] > 0 ? 1 : 0;
    }
    return labels;
}

class Checker {
public:
    Checker(const Layout& layout, std::span<const Record> records, const CheckOptions& options)
        : layout_(layout),
          records_(records),
          options_(options),
          pictures_(options.picture_dir),
          picture_dir_(options.picture_dir) {
        labels_ = first_labels(layout, records, options, made_);
        if (labels_) records_ = *labels_;
        auto [w, h] = page_size_pt(layout.page);
        own_w_ = w;
        own_h_ = h;
        // The first label's slot: on a sheet, where its position puts it.
        std::optional<Placement> placement;
        try {
            placement.emplace(layout, options.first);
        } catch (const JobError& e) {
            first_finding_ = e.what();
            placement.emplace(layout, 1);
        }
        const Slot slot = placement->slot(0);
        label_ = slot.label;
        const double x = label_.x_pt, y = label_.y_pt;
        page_ = {x, y, x + w, y + h};
        const double m = mm(layout.page.margin_mm);
        margin_ = {x + m, y + m, x + w - m, y + h - m};
        if (placement->on_sheet()) position_ = slot.clip;
        dpi_ = layout.page.printer_dpi.value_or(CHECK_DEFAULT_DPI);
    }

    std::vector<std::string> run() {
        for (const std::string& note : layout_.fallbacks) found_.push_back(note);
        sheet();
        page();
        fonts();
        for (std::size_t i = 0; i < layout_.fields.size(); ++i) field(i);
        for (std::size_t i = 0; i < layout_.qrs.size(); ++i) qr(i);
        for (std::size_t i = 0; i < layout_.barcodes.size(); ++i) barcode(i);
        for (std::size_t i = 0; i < layout_.images.size(); ++i) image(i);
        unused_delimiter();
        byte_order_mark();
        label_values();
        return std::move(found_);
    }

private:
    void add(const std::string& where, const std::string& what) { found_.push_back(where + ": " + what); }

    // The sheet: a first position that does not fit, and a label of another
    // size than the sheet's positions.
    void sheet() {
        if (!first_finding_.empty()) {
            std::string_view text = first_finding_;
            if (text.rfind("layout: ", 0) == 0) text.remove_prefix(8);
            found_.push_back(std::string(text) + "; the job fails");
        }
        if (!layout_.sheet) return;
        const SheetConfig& s = *layout_.sheet;
        const std::string where = "sheet (SheetConfig)";
        const double dw = own_w_ / MM_TO_PT - s.label_width_mm, dh = own_h_ / MM_TO_PT - s.label_height_mm;
        const double tolerance = EDGE_TOLERANCE_PT / MM_TO_PT;
        if (std::abs(dw) <= tolerance && std::abs(dh) <= tolerance) return;
        std::string sides;
        auto side = [&](const char* name, double d) {
            if (std::abs(d) <= tolerance) return;
            sides += (sides.empty() ? "" : ", ") + std::string(d > 0 ? "larger " : "smaller ") + name +
                     " by " + length(std::abs(d)) + " mm";
        };
        side("across", dw);
        side("down", dh);
        const bool larger = dw > tolerance || dh > tolerance;
        add(where, "the label is " + length(own_w_ / MM_TO_PT) + " x " + length(own_h_ / MM_TO_PT) +
                       " mm, the sheet's labels " + length(s.label_width_mm) + " x " +
                       length(s.label_height_mm) + " mm: " + sides + "; it is centred in its position" +
                       (larger ? " and cut at its edges" : ""));
    }

    void page() {
        const PageConfig& p = layout_.page;
        const std::string where = "page (PageConfig)";
        const double w = mm(p.width_mm), h = mm(p.height_mm);
        if (std::abs(own_w_ - w) > EDGE_TOLERANCE_PT || std::abs(own_h_ - h) > EDGE_TOLERANCE_PT) {
            add(where, std::string(layout_.sheet ? "the label" : "the document page") + " is " +
                           length(own_w_ / MM_TO_PT) + " x " + length(own_h_ / MM_TO_PT) +
                           " mm by its orientation, while elements are placed on " + length(p.width_mm) +
                           " x " + length(p.height_mm) + " mm");
        }
        if (p.background_image && !p.background_image->empty()) {
            try {
                pictures_.get(*p.background_image);
            } catch (const std::exception& e) {
                add(where, "'background_image' " + in_quotes(*p.background_image) + " cannot be read (" +
                               e.what() + ")");
            }
        }
    }

    // The layout's fonts, read as the job reads them: each that cannot be
    // read is a finding, and the fields in it are not measured.
    void fonts() {
        auto finding = [&](const LayoutError& e) {
            std::string what = e.what();
            if (what.rfind("layout: ", 0) == 0) what.erase(0, 8);
            found_.push_back(what);
        };
        for (const auto& [name, entry] : layout_.fonts) {
            try {
                fonts_.named.emplace(name, load_font_entry(name, entry, picture_dir_));
            } catch (const LayoutError& e) {
                finding(e);
            }
        }
        if (!layout_.embed_standard_fonts) return;
        try {
            fonts_.standard = load_stand_ins();
        } catch (const LayoutError& e) {
            finding(e);  // the fields are measured with the standard metrics all the same
        }
    }

    // Names: a record entry named by `key` of an element, or (`in_template`)
    // one of a template's placeholders.
    void name_used(const std::string& where, const char* key, const std::string& name, bool in_template,
                   const char* effect) {
        const bool column = layout_.has_header && !records_.empty() && records_[0].find(name);
        if (is_variable(name) || column || made_value(name)) return;
        const std::string subject = in_template
                                        ? "'" + std::string(key) + "' names " + in_quotes(name) + ", which"
                                        : "'" + std::string(key) + "' " + in_quotes(name);
        if (!layout_.has_header || looks_like_variable(name)) {
            add(where, subject + " is no variable (" + variable_list() +
                           (layout_.has_header ? ") nor a column" : ")") + "; " + effect);
        } else if (!records_.empty()) {
            add(where,
                subject +
                    (in_template ? " the first record lacks; " : " is no column of the first record; ") +
                    effect);
        }
    }

    void template_used(const std::string& where, const std::string& tmpl) {
        std::vector<std::string> names;
        try {
            names = template_names(tmpl);
        } catch (const RenderError& e) {
            add(where, std::string(e.what()) + "; the job fails at the first record");
            return;
        }
        std::set<std::string> seen;
        for (const std::string& n : names) {
            if (seen.insert(n).second)
                name_used(where, "value_template", n, true, "the job fails at the first record");
        }
    }

    void value_names(const std::string& where, const std::optional<std::string>& tmpl,
                     const std::optional<std::string>& field) {
        if (tmpl && !tmpl->empty()) {
            template_used(where, *tmpl);
        } else {
            name_used(where, "field", field.value_or(std::string()), false, "nothing is drawn");
        }
    }

    // The element's value on each record, skipping records it fails on.
    template <typename F>
    void each_value(const std::optional<std::string>& tmpl, const std::optional<std::string>& field, F f) {
        for (std::size_t r = 0; r < records_.size(); ++r) {
            std::string v;
            try {
                v = element_value(tmpl, field, records_[r]);
            } catch (const RenderError&) {
                continue;  // reported with the names
            }
            if (!f(r, v)) return;
        }
    }

    void extent(const std::string& where, const PageBox& b) {
        auto beyond = [&](const PageBox& area) {
            std::string sides;
            auto side = [&](const char* name, double by) {
                if (by > EDGE_TOLERANCE_PT) {
                    sides += (sides.empty() ? "" : ", ") + std::string(name) + " by " +
                             length(by / MM_TO_PT) + " mm";
                }
            };
            side("left", area.x0 - b.x0);
            side("bottom", area.y0 - b.y0);
            side("right", b.x1 - area.x1);
            side("top", b.y1 - area.y1);
            return sides;
        };
        if (std::string s = beyond(page_); !s.empty()) {
            add(where, "extends past the page (" + s + ")");
        } else if (std::string c = position_ ? beyond(*position_) : std::string(); !c.empty()) {
            add(where, "extends past its position on the sheet (" + c + "), where it is cut");
        } else if (std::string m = beyond(margin_); !m.empty()) {
            add(where, "extends past the margin (" + m + ")");
        }
    }

    void field(std::size_t i) {
        const FieldConfig& f = layout_.fields[i];
        const std::string where = element_name(ElementList::Fields, i);
        name_used(where, "name", f.name, false, "it always prints empty");
        if (f.font && !fonts_.named.count(*f.font)) return;  // its font cannot be read (a finding)

        std::optional<PageBox> box;
        // Characters the font lacks, each with the first record that has it.
        struct Missing {
            char32_t cp;
            std::size_t record;
            std::string text;  // the field's text there
        };
        std::vector<Missing> missing;
        std::shared_ptr<const pdf::FontFile> font;
        std::size_t cut = 0, first_cut = 0, kept = 0, whole = 0;
        std::string first_text;
        const Record empty;
        const std::size_t n = std::max<std::size_t>(records_.size(), 1);
        for (std::size_t r = 0; r < n; ++r) {
            const FieldPlacement p =
                field_placement(f, records_.empty() ? empty : records_[r], label_, &fonts_);
            if (!records_.empty() && p.line.kept < p.line.whole) {
                if (cut++ == 0) {
                    first_cut = r;
                    first_text = p.text;
                    kept = p.line.kept;
                    whole = p.line.whole;
                }
            }
            if (p.line.shaped) {
                font = p.style.font;
                for (char32_t cp : p.line.shaped->missing) {
                    if (std::none_of(missing.begin(), missing.end(),
                                     [&](const Missing& m) { return m.cp == cp; }))
                        missing.push_back({cp, r, p.text});
                }
            }
            if (p.line.kept == 0) continue;
            if (box) {
                box->add(p.box);
            } else {
                box = p.box;
            }
        }
        if (box) extent(where, *box);
        if (cut > 0) {
            add(where, "'max_width_mm' " + length(*f.max_width_mm) + " cuts the text on " +
                           std::to_string(cut) + " of the " + std::to_string(records_.size()) +
                           " records read; record " + std::to_string(first_cut + 1) + " " +
                           in_quotes(first_text) + " keeps " + std::to_string(kept) + " of " +
                           std::to_string(whole) + " characters");
        }
        for (const Missing& m : missing) {
            add(where, missing_glyph_words(*f.font, *font, m.cp) +
                           (records_.empty() ? std::string()
                                             : " (record " + std::to_string(m.record + 1) + " " +
                                                   in_quotes(m.text) + ")") +
                           "; it prints as the font's missing-glyph box");
        }
    }

    void qr(std::size_t i) {
        const QRConfig& q = layout_.qrs[i];
        const std::string where = element_name(ElementList::Qrs, i);
        value_names(where, q.value_template, q.field);
        const pdf::Rect box = qr_box(q, label_);
        extent(where, {box.x, box.y, box.x + box.width, box.y + box.height});

        // The densest symbol of the first records sets the module size.
        int modules = 0;
        std::optional<std::size_t> densest;
        bool failed = false;
        // A box drawing refuses for a symbol of m modules, as drawing words it.
        auto refused = [&](std::optional<std::size_t> r, int m) {
            try {
                matrix_raster_side(box, m, q.border, label_.printer_dpi, label_.grid_top_pt);
                return false;
            } catch (const RenderError& e) {
                add(where, r ? "record " + std::to_string(*r + 1) + ": " + e.what()
                             : std::string(e.what()) + "; the job fails at the first record");
                return true;
            }
        };
        auto measure = [&](std::optional<std::size_t> r, const std::string& v) {
            if (v.empty()) return true;
            try {
                int m = encode_matrix(v, q.symbology, q.error_correction).size;
                if (refused(r, m)) {
                    failed = true;
                    return false;
                }
                if (m > modules) {
                    modules = m;
                    densest = r;
                }
            } catch (const RenderError& e) {
                add(where, (r ? "record " + std::to_string(*r + 1) + ": " : std::string()) + e.what());
                failed = true;
                return false;
            }
            return true;
        };
        if (!records_.empty()) {
            each_value(q.value_template, q.field,
                       [&](std::size_t r, const std::string& v) { return measure(r, v); });
        } else if (q.value_template && !q.value_template->empty()) {
            try {
                if (template_names(*q.value_template).empty())
                    measure(std::nullopt, fill_template(*q.value_template, {}));
            } catch (const RenderError&) {
            }
        }
        if (failed) return;
        const bool smallest = modules == 0;
        if (smallest) {
            if (!records_.empty()) return;  // nothing drawn on the first records
            modules = QR_SMALLEST_SIDE;
            if (refused(std::nullopt, modules)) return;
        }
        const MatrixPlacement placed =
            matrix_placement(box, modules, q.border, label_.printer_dpi, label_.grid_top_pt);
        const long long side = placed.side;
        // Without printer_dpi a module is the fraction of dots it is.
        double dots = box.width / 72.0 * dpi_ / static_cast<double>(side);
        if (label_.printer_dpi) dots = placed.module_dots;
        if (dots >= CHECK_MIN_QR_MODULE_DOTS) return;
        const double need_mm = CHECK_MIN_QR_MODULE_DOTS * side * 25.4 / dpi_;
        std::string what = "a module is " + length(dots) +
                           (dots == 1 ? " printer dot at " : " printer dots at ") + std::to_string(dpi_) +
                           " dpi (" + (smallest ? "even the smallest symbol, " : "") + std::to_string(side) +
                           " modules with the quiet zone in " + length(q.size_mm) + " mm";
        if (densest) what += ", record " + std::to_string(*densest + 1);
        what += "), under " + fixed(CHECK_MIN_QR_MODULE_DOTS, 0) + "; 'size_mm' " +
                fixed(std::ceil(need_mm * 10) / 10, 1) + " or more gives " +
                fixed(CHECK_MIN_QR_MODULE_DOTS, 0) + " dots";
        add(where, what);
    }

    void barcode(std::size_t i) {
        const BarcodeConfig& b = layout_.barcodes[i];
        const std::string where = element_name(ElementList::Barcodes, i);
        value_names(where, b.value_template, b.field);

        BarcodeFrame frame;
        try {
            frame = barcode_frame(b, label_);
        } catch (const RenderError&) {
            return;  // an angle that is not a number; the layout loader lets none through
        }
        // The widest human-readable line of the first records, in the weight
        // drawn: EAN-13's thirteen digits, the others' zint's text of each value.
        const bool bold = barcode_line_bold(layout_);
        std::optional<double> widest;
        std::string failure;  // the first value the job cannot encode
        each_value(b.value_template, b.field, [&](std::size_t r, const std::string& v) {
            if (v.empty()) return true;
            try {
                const LinearSymbol sym = encode_linear(b.symbology, v);
                if (!sym.text.empty())
                    widest = std::max(widest.value_or(0.0), barcode_line_width(sym.text, bold));
            } catch (const RenderError& e) {
                failure = "record " + std::to_string(r + 1) + ": " + e.what();
                return false;
            }
            return true;
        });
        const double hw = widest.value_or(barcode_line_width("0000000000000", bold));
        const PageBox page_box = frame.page_box(b.human_readable ? std::optional<double>(hw) : std::nullopt);
        extent(where, page_box);
        if (!failure.empty()) add(where, failure);

        if (b.symbology != BarSymbology::Ean13) return;
        // Printed in whole dots: with printer_dpi the engine takes the whole
        // dots at or below the module; without it the printer's rounding of
        // the bar edges gives about the nearest.
        const bool snapped = label_.printer_dpi.has_value();
        const double w = frame.box.width;
        const double whole = snapped ? printed_module_dots(EAN13_MODULES, w, dpi_)
                                     : std::max(1.0, std::round(w / EAN13_MODULES / 72.0 * dpi_));
        const double module_mm = whole * 25.4 / dpi_;
        const double magnification = module_mm / EAN13_NOMINAL_MODULE_MM;
        if (magnification >= CHECK_MIN_EAN13_MAGNIFICATION) return;
        const double need_dots =
            std::ceil(CHECK_MIN_EAN13_MAGNIFICATION * EAN13_NOMINAL_MODULE_MM * dpi_ / 25.4 - 1e-9);
        const double need_mm = (snapped ? need_dots : need_dots - 0.5) * EAN13_MODULES * 25.4 / dpi_;
        add(where, "modules of " + fixed(whole, 0) + " printer dot" + (whole == 1 ? "" : "s") + " (" +
                       fixed(module_mm, 3) + " mm) at " + std::to_string(dpi_) + " dpi are " +
                       fixed(std::floor(magnification * 100), 0) + " % magnification, under " +
                       fixed(CHECK_MIN_EAN13_MAGNIFICATION * 100, 0) + " %; 'width_mm' " +
                       fixed(std::ceil(need_mm * 10) / 10, 1) + " or more gives " + fixed(need_dots, 0) +
                       " dots");
    }

    void image(std::size_t i) {
        const ImageConfig& img = layout_.images[i];
        const std::string where = element_name(ElementList::Images, i);
        std::shared_ptr<const pdf::Image> pic;
        try {
            pic = pictures_.get(img.file);
        } catch (const std::exception& e) {
            add(where, "'file' " + in_quotes(img.file) + " cannot be read (" + e.what() + ")");
            return;
        }
        const pdf::Rect box = image_box(img, *pic, label_);
        extent(where, {box.x, box.y, box.x + box.width, box.y + box.height});
    }

    bool made_value(const std::string& name) const {
        for (const CounterConfig& c : layout_.counters) {
            if (c.name == name) return true;
        }
        for (const DateConfig& d : layout_.dates) {
            if (d.name == name) return true;
        }
        return false;
    }

    // The copies' field, and counters and dates that nothing prints.
    void label_values() {
        if (layout_.copies.field) {
            const bool fallback = layout_.copies.default_count.has_value();
            const std::string effect = fallback
                                           ? "every such record gives the 'default' " +
                                                 std::to_string(*layout_.copies.default_count) +
                                                 (*layout_.copies.default_count == 1 ? " label" : " labels")
                                           : std::string("the job fails at the first record");
            name_used("copies (CopiesConfig)", "field", *layout_.copies.field, false, effect.c_str());
        }
        found_.insert(found_.end(), made_.begin(), made_.end());
        std::set<std::string> used;
        for (const FieldConfig& f : layout_.fields) used.insert(f.name);
        auto element = [&](const std::optional<std::string>& tmpl, const std::optional<std::string>& field) {
            if (!tmpl || tmpl->empty()) {
                used.insert(field.value_or(std::string()));
                return;
            }
            try {
                for (std::string& n : template_names(*tmpl)) used.insert(std::move(n));
            } catch (const RenderError&) {
                // told with the template
            }
        };
        for (const QRConfig& q : layout_.qrs) element(q.value_template, q.field);
        for (const BarcodeConfig& b : layout_.barcodes) element(b.value_template, b.field);
        auto unused = [&](const std::string& where, const std::string& name) {
            if (!used.count(name))
                add(where, "'name' " + in_quotes(name) +
                               " is used by no field, QR code or barcode; it prints nowhere");
        };
        for (std::size_t i = 0; i < layout_.counters.size(); ++i)
            unused("counters[" + std::to_string(i) + "] (CounterConfig)", layout_.counters[i].name);
        for (std::size_t i = 0; i < layout_.dates.size(); ++i)
            unused("dates[" + std::to_string(i) + "] (DateConfig)", layout_.dates[i].name);
    }

    // A --delimiter that a headerless layout never reads.
    void unused_delimiter() {
        if (!options_.delimiter_given || layout_.has_header) return;
        add("--delimiter", in_quotes(options_.delimiter) +
                               " plays no part: the layout is headerless ('has_header' is off), and a "
                               "headerless line is cut by position and at commas");
    }

    // A byte-order mark that the encoding keeps: U+FEFF then begins the
    // first column's name (header mode) or a value of the first record.
    void byte_order_mark() {
        if (records_.empty()) return;
        constexpr std::string_view MARK = "\xEF\xBB\xBF";
        const Record& first = records_[0];
        std::string what;
        if (layout_.has_header && !first.entries.empty() && first.entries[0].first.starts_with(MARK)) {
            const std::string name = in_quotes(first.entries[0].first.substr(MARK.size()));
            what = "the first column is named U+FEFF " + name + ", so " + name + " never matches it";
        } else {
            for (const auto& [name, value] : first.entries) {
                if (value && value->starts_with(MARK)) {
                    what = name + " of the first record begins with U+FEFF";
                    break;
                }
            }
        }
        if (what.empty()) return;
        const std::optional<std::string_view> dropping = encoding_dropping_mark(options_.encoding);
        add("input", "the input begins with a byte-order mark, which " +
                         detail::quote_value(options_.encoding) + " keeps: " + what + "; " +
                         (dropping ? "give --encoding " + std::string(*dropping) + ", which drops it"
                                   : std::string("save the input without it")));
    }

    const Layout& layout_;
    std::span<const Record> records_;
    const CheckOptions& options_;
    std::optional<std::vector<Record>> labels_;  // the first records with their first labels' values
    std::vector<std::string> made_;              // what making those values found
    PictureCache pictures_;
    std::filesystem::path picture_dir_;
    TextFonts fonts_;                  // those that could be read
    PageBox page_, margin_;            // the first label's page and margin lines, where its slot puts them
    std::optional<PageBox> position_;  // on a sheet: what of the label shows, its position
    double own_w_ = 0, own_h_ = 0;     // the label's page, by its orientation
    std::string first_finding_;        // a first position that does not fit
    LabelGeometry label_;
    int dpi_ = CHECK_DEFAULT_DPI;
    std::vector<std::string> found_;
};

// Each counter's first and last value over the whole input, as notes (a
// pass that reads every record and makes no label); a quantity past the
// first `told` records that the job cannot read, and a counter that would
// pass its limit, as findings.
void serials(const Layout& layout, const std::filesystem::path& input, std::size_t told,
             const CheckOptions& options, std::vector<std::string>& found) {
    if (layout.counters.empty()) return;
    JobOptions job;
    job.delimiter = options.delimiter;
    job.encoding = options.encoding;
    const CopiesRule rule(layout.copies, options.values.copies);
    QuantityTally tally;
    try {
        read_records(input, layout, job, [&](const Record& r) {
            tally.add(rule.labels_of(r, tally.records() + 1));
            return true;
        });
    } catch (const JobError& e) {
        // The first records' refusals are told already.
        if (tally.records() >= told)
            found.push_back("copies (CopiesConfig): " + std::string(e.what()) + "; the job fails there");
        return;
    }
    for (std::size_t i = 0; i < layout.counters.size(); ++i) {
        const CounterConfig& c = layout.counters[i];
        std::optional<std::int64_t> start;
        for (const CounterStart& s : options.values.counter_starts) {
            if (s.name == c.name) start = s.start;
        }
        const CounterSeries series(c, start);
        const bool per_label = c.per == CounterPer::Label;
        const std::uint64_t n = per_label ? tally.labels() : tally.printing_records();
        const std::string where = "counters[" + std::to_string(i) + "] (CounterConfig): ";
        const std::string what = per_label
                                     ? (n == 1 ? " label" : " labels")
                                     : (n == 1 ? " record that gives labels" : " records that give labels");
        if (n == 0) {
            if (options.notes)
                options.notes->push_back(where + in_quotes(c.name) +
                                         " prints nowhere: the input gives no label");
            continue;
        }
        if (!series.value(n - 1)) {
            // The first value past the limit.
            std::uint64_t lo = 0, hi = n - 1;
            while (lo < hi) {
                const std::uint64_t mid = lo + (hi - lo) / 2;
                if (series.value(mid))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            try {
                series.text(lo);
            } catch (const RenderError& e) {
                found.push_back(where + e.what() + ", within the input's " + std::to_string(n) + what +
                                "; the job fails there");
            }
            continue;
        }
        if (options.notes) {
            options.notes->push_back(where + in_quotes(c.name) + " runs from " + in_quotes(series.text(0)) +
                                     " to " + in_quotes(series.text(n - 1)) + " over the input's " +
                                     std::to_string(n) + what);
        }
    }
}

}  // namespace

std::vector<std::string> check_layout(const Layout& layout, std::span<const Record> records,
                                      const CheckOptions& options) {
    return Checker(layout, records, options).run();
}

std::vector<std::string> check_files(const std::filesystem::path& layout_path,
                                     const std::optional<std::filesystem::path>& input_path,
                                     const CheckOptions& options) {
    Layout layout;
    try {
        layout = load_layout(layout_path, options.sheet_catalogue);
    } catch (const JobError& e) {
        return {e.what()};
    }
    std::vector<Record> records;
    std::vector<std::string> input_findings;
    if (input_path) {
        JobOptions job;
        job.delimiter = options.delimiter;
        job.encoding = options.encoding;
        try {
            read_records(*input_path, layout, job, [&](Record r) {
                records.push_back(std::move(r));
                return records.size() < options.records;
            });
            if (records.empty())
                input_findings.push_back(
                    "input: the input gives no record; the document would have no pages");
        } catch (const JobError& e) {
            input_findings.push_back("input: " + std::string(e.what()));
        }
    }
    if (!input_path && options.notes) {
        options.notes->push_back(
            "no input given, so the checks of values were skipped (columns the first record lacks, text "
            "that max_width_mm cuts, values the job cannot encode, a byte-order mark); give --input to run "
            "them");
    }
    std::vector<std::string> found = check_layout(layout, records, options);
    found.insert(found.end(), input_findings.begin(), input_findings.end());
    if (input_path && input_findings.empty()) serials(layout, *input_path, records.size(), options, found);
    return found;
}

}  // namespace labels
