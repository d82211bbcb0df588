#include "render/shaping.h"

#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "labels/errors.h"
#include "platform/per_thread.h"
#include "platform/utf8.h"

namespace labels {

namespace {

// A run of the line shaped at once: bytes [begin, end) of the text.
struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool rtl = false;
    hb_script_t script = HB_SCRIPT_COMMON;
};

// One HarfBuzz buffer per thread, reused line after line.
class Buffer {
public:
    Buffer() : buf_(hb_buffer_create()) {}
    ~Buffer() { hb_buffer_destroy(buf_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    hb_buffer_t* get() {
        hb_buffer_clear_contents(buf_);
        return buf_;
    }

private:
    hb_buffer_t* buf_;
};

void check(UErrorCode ec, const char* what) {
    if (U_FAILURE(ec)) throw RenderError(std::string(what) + ": " + u_errorName(ec));
}

// Whether no character of the text can start a right-to-left run: every
// code point lies below Hebrew (U+0590), so the line is one run left to right.
bool plainly_ltr(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (platform::next_code_point(text, pos) >= 0x0590) return false;
    }
    return true;
}

// The runs of one direction in visual order, from ICU's bidirectional algorithm.
std::vector<Run> direction_runs(std::string_view text) {
    if (plainly_ltr(text)) return {{0, text.size(), false}};
    // UTF-16 for ICU, with the byte offset of every code unit.
    std::u16string u16;
    std::vector<std::size_t> byte_at;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        const char32_t c = platform::next_code_point(text, pos);
        if (c >= 0x10000) {
            u16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            u16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            byte_at.push_back(at);
            byte_at.push_back(at);
        } else {
            u16.push_back(static_cast<char16_t>(c));
            byte_at.push_back(at);
        }
    }
    byte_at.push_back(text.size());
    UErrorCode ec = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(static_cast<int32_t>(u16.size()), 0, &ec),
                                                  ubidi_close);
    check(ec, "cannot order right-to-left text");
    ubidi_setPara(bidi.get(), u16.data(), static_cast<int32_t>(u16.size()), UBIDI_DEFAULT_LTR, nullptr, &ec);
    check(ec, "cannot order right-to-left text");
    const int32_t count = ubidi_countRuns(bidi.get(), &ec);
    check(ec, "cannot order right-to-left text");
    std::vector<Run> runs;
    for (int32_t i = 0; i < count; ++i) {
        int32_t start = 0;
        int32_t length = 0;
        const UBiDiDirection dir = ubidi_getVisualRun(bidi.get(), i, &start, &length);
        runs.push_back({byte_at[static_cast<std::size_t>(start)],
                        byte_at[static_cast<std::size_t>(start + length)], dir == UBIDI_RTL});
    }
    return runs;
}

// A direction run split where its script changes, in logical order.
// Common and inherited characters (spaces, digits, punctuation, marks)
// belong to the script before them, or at the run's start to the one after.
std::vector<Run> script_runs(std::string_view text, const Run& run) {
    std::vector<Run> out;
    UScriptCode current = USCRIPT_COMMON;
    std::size_t start = run.begin;
    for (std::size_t pos = run.begin; pos < run.end;) {
        const std::size_t at = pos;
        const char32_t c = platform::next_code_point(text, pos);
        UErrorCode ec = U_ZERO_ERROR;
        const UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &ec);
        if (U_FAILURE(ec) || s == USCRIPT_COMMON || s == USCRIPT_INHERITED || s == USCRIPT_UNKNOWN) continue;
        if (current == USCRIPT_COMMON) {
            current = s;
        } else if (s != current) {
            out.push_back({start, at, run.rtl, HB_SCRIPT_COMMON});
            out.back().script = hb_script_from_string(uscript_getShortName(current), -1);
            start = at;
            current = s;
        }
    }
    out.push_back({start, run.end, run.rtl, hb_script_from_string(uscript_getShortName(current), -1)});
    return out;
}

void shape_run(const pdf::FontFile& font, std::string_view text, const Run& run, ShapedLine& line) {
    static platform::PerThread<Buffer> buffers;
    hb_buffer_t* buf = buffers.get().get();
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(run.begin),
                       static_cast<int>(run.end - run.begin));
    hb_buffer_set_direction(buf, run.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, run.script);
    unsigned flags = HB_BUFFER_FLAG_DEFAULT;
    if (run.begin == 0) flags |= HB_BUFFER_FLAG_BOT;
    if (run.end == text.size()) flags |= HB_BUFFER_FLAG_EOT;
    hb_buffer_set_flags(buf, static_cast<hb_buffer_flags_t>(flags));
    hb_shape(font.harfbuzz(), buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    for (unsigned i = 0; i < count; ++i) {
        line.glyphs.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].x_offset,
                               pos[i].y_offset, run.rtl});
        line.advance += pos[i].x_advance;
    }
}

// The characters of the clusters drawn as glyph 0 that the font lacks.
void note_missing(const pdf::FontFile& font, ShapedLine& line) {
    std::vector<std::uint32_t> clusters;
    bool any = false;
    for (const pdf::Glyph& g : line.glyphs) {
        clusters.push_back(g.cluster);
        any = any || g.id == 0;
    }
    if (!any) return;
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    std::vector<std::uint32_t> empty;
    for (const pdf::Glyph& g : line.glyphs) {
        if (g.id == 0) empty.push_back(g.cluster);
    }
    std::sort(empty.begin(), empty.end());
    empty.erase(std::unique(empty.begin(), empty.end()), empty.end());
    for (std::uint32_t c : empty) {
        auto next = std::upper_bound(clusters.begin(), clusters.end(), c);
        const std::size_t end = next == clusters.end() ? line.text.size() : *next;
        for (std::size_t pos = c; pos < end;) {
            const char32_t cp = platform::next_code_point(line.text, pos);
            if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
            if (font.glyph_for(cp) != 0) continue;
            if (std::find(line.missing.begin(), line.missing.end(), cp) == line.missing.end()) {
                line.missing.push_back(cp);
            }
        }
    }
    // In text order.
    std::vector<char32_t> ordered;
    for (std::size_t pos = 0; pos < line.text.size();) {
        const char32_t cp = platform::next_code_point(line.text, pos);
        if (std::find(line.missing.begin(), line.missing.end(), cp) != line.missing.end() &&
            std::find(ordered.begin(), ordered.end(), cp) == ordered.end()) {
            ordered.push_back(cp);
        }
    }
    line.missing = std::move(ordered);
}

ShapedLine shape_valid(const pdf::FontFile& font, std::string text) {
    ShapedLine line;
    line.text = std::move(text);
    for (const Run& dir : direction_runs(line.text)) {
        std::vector<Run> runs = script_runs(line.text, dir);
        if (dir.rtl) std::reverse(runs.begin(), runs.end());
        for (const Run& r : runs) shape_run(font, line.text, r, line);
    }
    note_missing(font, line);
    return line;
}

// The byte offsets where the text's grapheme clusters end, the last at its end.
std::vector<std::size_t> grapheme_ends(std::string_view text) {
    static platform::PerThread<std::unique_ptr<icu::BreakIterator>> iterators;
    std::unique_ptr<icu::BreakIterator>& breaks = iterators.get();
    UErrorCode ec = U_ZERO_ERROR;
    if (!breaks) {
        breaks.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), ec));
        check(ec, "cannot find the text's characters");
    }
    std::unique_ptr<UText, UText* (*)(UText*)> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &ec), utext_close);
    check(ec, "cannot find the text's characters");
    breaks->setText(ut.get(), ec);
    check(ec, "cannot find the text's characters");
    std::vector<std::size_t> ends;
    for (int32_t b = breaks->next(); b != icu::BreakIterator::DONE; b = breaks->next()) {
        ends.push_back(static_cast<std::size_t>(b));
    }
    return ends;
}

}  // namespace

ShapedLine shape_line(const pdf::FontFile& font, std::string_view utf8) {
    if (platform::is_valid_utf8(utf8)) return shape_valid(font, std::string(utf8));
    return shape_valid(font, platform::to_utf8(platform::from_utf8(utf8)));
}

double advance_pt(const ShapedLine& line, const pdf::FontFile& font, double size_pt) {
    return static_cast<double>(line.advance) * size_pt / font.units_per_em();
}

ShapedLine shape_fitted(const pdf::FontFile& font, std::string_view utf8, double size_pt,
                        std::optional<double> max_width_pt) {
    ShapedLine line = shape_line(font, utf8);
    if (!max_width_pt || *max_width_pt == 0) return line;
    const double limit = *max_width_pt;
    if (advance_pt(line, font, size_pt) <= limit) return line;

    const std::string text = line.text;
    const std::vector<std::size_t> ends = grapheme_ends(text);
    if (ends.empty()) return line;
    // By the full line's advances: the width of the text before each end.
    std::size_t k = 0;  // clusters kept
    while (k < ends.size()) {
        std::int64_t units = 0;
        for (const pdf::Glyph& g : line.glyphs) {
            if (g.cluster < ends[k]) units += g.x_advance;
        }
        if (static_cast<double>(units) * size_pt / font.units_per_em() > limit) break;
        ++k;
    }
    // One cluster more than fits by them, as shaping at the cut can narrow
    // the end; then fewer until the reshaped prefix fits.
    std::size_t keep = std::min(k + 1, ends.size() - 1);
    for (;; --keep) {
        const std::size_t bytes = keep == 0 ? 0 : ends[keep - 1];
        ShapedLine cut = shape_valid(font, text.substr(0, bytes));
        if (keep == 0 || advance_pt(cut, font, size_pt) <= limit) return cut;
    }
}

void prepare_shaping() {
    try {
        const std::string sample = "a \u05D0\u05B8 \u0628";
        grapheme_ends(sample);
        direction_runs(sample);
        script_runs(sample, {0, sample.size(), false});
        u_hasBinaryProperty(0x200B, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    } catch (const RenderError&) {
        // Left to the first line shaped, which reports it.
    }
}

std::string harfbuzz_version() { return hb_version_string(); }

}  // namespace labels
