// Shaped lines of embedded fonts on a canvas, and as the PDF writer's
// canvas writes them: two-byte glyph codes (Identity-H, the code is the
// glyph id) in TJ arrays, whose numbers correct each glyph's advance from
// the width /W gives it to the shaper's, a text rise (Ts) for glyphs the
// shaper moves up or down, and the characters of a cluster drawn in
// several glyphs marked as its text (ActualText).
#include <algorithm>
#include <cmath>

#include "font_subset.h"
#include "pdf/canvas.h"
#include "pdf/error.h"
#include "platform/utf8.h"
#include "syntax.h"

namespace pdf {

using detail::append_int;
using detail::append_literal;
using detail::append_number;
using detail::check_finite;

namespace {

// UTF-8 text as the hexadecimal digits of its UTF-16BE code units.
void append_utf16_hex(std::string& out, std::string_view utf8) {
    static const char HEX[] = "0123456789ABCDEF";
    auto unit = [&](unsigned v) {
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(v >> shift) & 0xF]);
    };
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = platform::next_code_point(utf8, pos);
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
}

}  // namespace

// ------------------------------------------------------- the common rules

void Canvas::draw_glyphs(const std::shared_ptr<const FontFile>& font, double size_pt, double x_pt,
                         double y_pt, std::span<const Glyph> glyphs, std::string_view text,
                         int units_per_em) {
    if (!font) throw Error("no font to draw glyphs with");
    if (units_per_em < 0) throw Error("glyph units of " + std::to_string(units_per_em) + " to the em");
    check_finite(size_pt);
    check_finite(x_pt);
    check_finite(y_pt);
    for (const Glyph& g : glyphs) {
        if (g.id >= font->glyph_count()) {
            throw Error("glyph " + std::to_string(g.id) + " is beyond the " +
                        std::to_string(font->glyph_count()) + " glyphs of font file \"" + font->name() +
                        "\"");
        }
        if (g.cluster > text.size()) {
            throw Error("a glyph's cluster " + std::to_string(g.cluster) + " is beyond its text of " +
                        std::to_string(text.size()) + " bytes");
        }
    }
    if (glyphs.empty()) return;
    place_glyphs(font, size_pt, x_pt, y_pt, glyphs, text, units_per_em ? units_per_em : font->units_per_em());
}

void Canvas::place_glyphs(const std::shared_ptr<const FontFile>&, double, double, double,
                          std::span<const Glyph>, std::string_view, int) {
    throw Error("this drawing surface cannot draw glyphs of embedded fonts");
}

// ------------------------------------------------------------- PageCanvas

std::size_t PageCanvas::page_font(const std::shared_ptr<const FontFile>& font) {
    for (std::size_t i = 0; i < page_.fonts.size(); ++i) {
        if (page_.fonts[i].font == font) return i;
    }
    std::size_t n = 0;
    while (n < noted_.size() && noted_[n].font != font) ++n;
    if (n == noted_.size()) noted_.push_back({font, std::vector<std::uint32_t>(font->glyph_count(), 0)});
    page_.fonts.push_back({font, {}, {}});
    noted_of_page_font_.push_back(n);
    return page_.fonts.size() - 1;
}

void PageCanvas::note_glyph(std::size_t at, std::uint32_t glyph, std::string_view chars) {
    // The missing-glyph box stands for whatever the font lacks, so for no
    // one character: its text is marked where it is drawn (ActualText).
    if (glyph == 0) chars = {};
    std::uint32_t& stamp = noted_[noted_of_page_font_[at]].stamp[glyph];
    const std::uint32_t page = page_serial_ * 2;
    if (stamp == page + 1 || (stamp == page && chars.empty())) return;
    PageFont& pf = page_.fonts[at];
    pf.uses.push_back(
        {glyph, static_cast<std::uint32_t>(pf.text.size()), static_cast<std::uint32_t>(chars.size())});
    pf.text.append(chars);
    stamp = chars.empty() ? page : page + 1;
}

void PageCanvas::note_clusters(std::size_t at, const FontFile& font, std::span<const Glyph> glyphs,
                               std::string_view text) {
    auto note = [&](const Glyph& g, std::string_view chars) {
        if (g.right_to_left && chars.size() > 1) {
            std::u32string cps = platform::from_utf8(chars);
            std::reverse(cps.begin(), cps.end());
            note_glyph(at, g.id, platform::to_utf8(cps));
        } else {
            note_glyph(at, g.id, chars);
        }
    };
    // Most lines: a cluster per glyph, ascending (left to right) or
    // descending (right to left) along the line.
    bool ascending = true;
    bool descending = true;
    for (std::size_t i = 1; i < glyphs.size(); ++i) {
        ascending = ascending && glyphs[i].cluster > glyphs[i - 1].cluster;
        descending = descending && glyphs[i].cluster < glyphs[i - 1].cluster;
    }
    if (ascending || descending) {
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            std::size_t end = text.size();
            if (ascending && i + 1 < glyphs.size()) end = glyphs[i + 1].cluster;
            if (!ascending && i > 0) end = glyphs[i - 1].cluster;
            note(glyphs[i], text.substr(glyphs[i].cluster, end - glyphs[i].cluster));
        }
        return;
    }
    // A cluster runs to the next greater cluster of the line.
    std::vector<std::uint32_t> clusters;
    clusters.reserve(glyphs.size());
    for (const Glyph& g : glyphs) clusters.push_back(g.cluster);
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    auto chars_of = [&](std::size_t c) {
        const std::size_t end = c + 1 < clusters.size() ? clusters[c + 1] : text.size();
        return text.substr(clusters[c], end - clusters[c]);
    };
    auto cluster_of = [&](const Glyph& g) {
        return static_cast<std::size_t>(std::lower_bound(clusters.begin(), clusters.end(), g.cluster) -
                                        clusters.begin());
    };
    // Glyphs per cluster: a cluster of one glyph (a character, a ligature)
    // gives it all its characters.
    std::vector<std::uint32_t> count(clusters.size(), 0);
    for (const Glyph& g : glyphs) ++count[cluster_of(g)];
    // Several characters of a right-to-left glyph, last first.
    auto in_order = [](std::string_view chars, bool right_to_left) {
        if (!right_to_left) return std::string(chars);
        std::u32string cps = platform::from_utf8(chars);
        std::reverse(cps.begin(), cps.end());
        return platform::to_utf8(cps);
    };
    std::vector<bool> done(clusters.size(), false);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const std::size_t c = cluster_of(glyphs[i]);
        if (count[c] == 1) {
            note(glyphs[i], chars_of(c));
            continue;
        }
        if (done[c]) continue;
        done[c] = true;
        // Several glyphs (a base and its marks drawn apart, a character
        // drawn in pieces): each glyph that is a character's own glyph
        // stands for that character; each other character, in the text's
        // order, for the next glyph that stands for none (a mark's form
        // for capitals, a piece), and what is left over for the last of
        // them, or the cluster's first glyph. A base glyph thus keeps its
        // own character alone, as it stands elsewhere.
        const std::string_view chars = chars_of(c);
        std::vector<std::size_t> members;
        for (std::size_t j = i; j < glyphs.size(); ++j) {
            if (cluster_of(glyphs[j]) == c) members.push_back(j);
        }
        // In the text's order: a right-to-left cluster is drawn last first.
        if (glyphs[members[0]].right_to_left) std::reverse(members.begin(), members.end());
        std::vector<std::string> text_of(members.size());
        std::vector<bool> placed(members.size(), false);
        std::vector<std::string_view> others;
        for (std::size_t pos = 0; pos < chars.size();) {
            const std::size_t from = pos;
            const std::uint32_t own = font.glyph_for(platform::next_code_point(chars, pos));
            const std::string_view one = chars.substr(from, pos - from);
            std::size_t m = 0;
            while (m < members.size() && (placed[m] || glyphs[members[m]].id != own || own == 0)) ++m;
            if (m < members.size()) {
                placed[m] = true;
                text_of[m] = one;
            } else {
                others.push_back(one);
            }
        }
        std::size_t last = 0;  // the glyph that took the last of the others
        std::size_t free = 0;
        for (std::string_view one : others) {
            while (free < members.size() && placed[free]) ++free;
            if (free < members.size()) {
                placed[free] = true;
                last = free;
            }
            text_of[last].append(one);
        }
        for (std::size_t m = 0; m < members.size(); ++m) {
            note_glyph(at, glyphs[members[m]].id, in_order(text_of[m], glyphs[members[m]].right_to_left));
        }
    }
}

void PageCanvas::place_glyphs(const std::shared_ptr<const FontFile>& font, double size_pt, double x_pt,
                              double y_pt, std::span<const Glyph> glyphs, std::string_view text,
                              int units_per_em) {
    touch();
    const std::size_t at = page_font(font);

    note_clusters(at, *font, glyphs, text);

    std::string& out = page_.content;
    out.append("BT /E");
    append_int(out, static_cast<long long>(at) + 1);
    out.push_back(' ');
    append_number(out, size_pt);
    out.append(" Tf ");
    append_number(out, x_pt);
    out.push_back(' ');
    append_number(out, y_pt);
    out.append(" Td ");

    const double per_unit = 1000.0 / units_per_em;  // thousandths of the size per glyph unit
    std::string codes;                              // glyph codes of the string being built
    std::string items;                              // the text operator's operand being built
    bool numbers = false;                           // whether it needs a TJ array
    auto end_string = [&] {
        if (codes.empty()) return;
        append_literal(items, codes);
        codes.clear();
    };
    auto end_operator = [&] {
        end_string();
        if (items.empty()) return;
        if (numbers) {
            out.push_back('[');
            out.append(items);
            out.append("] TJ ");
        } else {
            out.append(items);
            out.append(" Tj ");
        }
        items.clear();
        numbers = false;
    };
    // A left-to-right cluster of several glyphs (a base and its marks drawn
    // apart) is marked with its characters as the text it stands for
    // (ActualText), so that readers take it whole instead of piecing its
    // marks together by where they lie; so is a missing-glyph box, with
    // the characters of its cluster that the font lacks.
    std::vector<std::uint32_t> clusters;  // of the line, ascending; made for the first such glyph
    auto in_cluster = [&](std::size_t i, std::size_t j) {
        return j < glyphs.size() && glyphs[j].cluster == glyphs[i].cluster && !glyphs[j].right_to_left &&
               !glyphs[i].right_to_left;
    };
    auto chars_of = [&](const Glyph& g) {
        if (clusters.empty()) {
            for (const Glyph& each : glyphs) clusters.push_back(each.cluster);
            std::sort(clusters.begin(), clusters.end());
            clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
        }
        const auto next = std::upper_bound(clusters.begin(), clusters.end(), g.cluster);
        const std::size_t end = next == clusters.end() ? text.size() : *next;
        return text.substr(g.cluster, end - g.cluster);
    };
    auto begin_span = [&](std::string_view chars) {
        end_operator();
        out.append("/Span <</ActualText <FEFF");
        append_utf16_hex(out, chars);
        out.append(">>> BDC ");
    };
    bool in_span = false;   // within a marked span
    bool box = false;       // the span is of a missing-glyph box alone
    double move = 0;        // thousandths of the size to move right before the next glyph (not yet written)
    std::int32_t rise = 0;  // font units: the text rise in force
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        if (in_cluster(i, i + 1) && !(i > 0 && in_cluster(i, i - 1))) {
            begin_span(chars_of(g));
            in_span = true;
            box = false;
        } else if (g.id == 0 && !in_span) {
            std::string lacking;
            const std::string_view chars = chars_of(g);
            for (std::size_t pos = 0; pos < chars.size();) {
                const std::size_t from = pos;
                if (font->glyph_for(platform::next_code_point(chars, pos)) == 0) {
                    lacking.append(chars.substr(from, pos - from));
                }
            }
            begin_span(lacking);
            in_span = true;
            box = true;
        }
        if (g.y_offset != rise) {
            end_operator();
            rise = g.y_offset;
            append_number(out, static_cast<double>(rise) * size_pt / units_per_em);
            out.append(" Ts ");
        }
        move += g.x_offset * per_unit;
        // Moves in tenths of a thousandth, what is left carried on: no
        // glyph is further than 0.05 thousandths of the size from its place
        // (0.0005 pt at 10 pt), and the widths' own roundings, which add up
        // to less, write no number.
        const double tenths = std::round(move * 10) / 10;
        if (tenths != 0) {
            end_string();
            append_number(items, -tenths, 1);  // a TJ number moves left by its value
            numbers = true;
            move -= tenths;
        }
        codes.push_back(static_cast<char>(g.id >> 8));
        codes.push_back(static_cast<char>(g.id & 0xFF));
        move += (g.x_advance - g.x_offset) * per_unit - detail::pdf_width(*font, g.id);
        if (in_span && (box || !in_cluster(i, i + 1))) {
            end_operator();
            out.append("EMC ");
            in_span = false;
        }
    }
    end_operator();
    if (rise != 0) out.append("0 Ts ");
    out.append("ET\n");
}

}  // namespace pdf
