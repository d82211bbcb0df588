// The warnings of a label job: what went wrong without ending the job (a
// picture that cannot be read, a barcode value that gives no code, a
// character a font lacks). Each reaches a program that lists them with its
// kind, record and text; the kinds that have one (warning_has_line) are
// also a line on the job's warnings stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace labels {

enum class WarningKind {
    MissingBackground,  // the page background cannot be read or drawn: the page has none
    MissingPicture,     // a placed picture cannot be read: it is left out
    ValueLeftOut,       // a barcode value that gives no code: the barcode is left out
    MissingGlyph,  // a field's font has no glyph for a character: it prints as the font's missing-glyph box
};

// Whether a kind is also written as a "[WARN] " line on the warnings
// stream. The lines are those of an unreadable picture and of a missing
// glyph; a value left out reaches the report and the callback alone.
constexpr bool warning_has_line(WarningKind kind) { return kind != WarningKind::ValueLeftOut; }

// Whether a job tells a warning of this kind once, on the first page that
// has it, and not again for the same text (the same character, font and
// field) on later pages.
constexpr bool warned_once_per_job(WarningKind kind) { return kind == WarningKind::MissingGlyph; }

// Each kind in a few words, for summaries ("background not found").
constexpr std::string_view warning_kind_words(WarningKind kind) {
    switch (kind) {
        case WarningKind::MissingBackground:
            return "background not found";
        case WarningKind::MissingPicture:
            return "image not found";
        case WarningKind::ValueLeftOut:
            return "value left out";
        case WarningKind::MissingGlyph:
            return "glyph missing";
    }
    return "warning";
}

struct JobWarning {
    WarningKind kind = WarningKind::MissingPicture;
    std::optional<std::int64_t> record;  // the record (from 1) whose page it arose on; none: not tied to one
    std::string text;                    // the warning line without "[WARN] " and its line end
    std::optional<std::uint64_t> line;   // the input line (from 1) that record was read from; none: not known
};

}  // namespace labels
