// The text encodings the window offers for the input file, and what it says
// of a file whose byte-order mark the chosen one would not take as one.
#pragma once

#include <QString>
#include <optional>

namespace labels::gui {

struct EncodingChoice {
    const char* shown;  // in the window ("Windows-1252")
    const char* job;    // the name the label job takes ("cp1252")
};

// In the order the window lists them; the first is the default.
inline constexpr EncodingChoice ENCODING_CHOICES[] = {
    {"UTF-8", "utf-8"},
    {"UTF-8 with BOM", "utf-8-sig"},
    {"Windows-1252", "cp1252"},
    {"Latin-1", "latin-1"},
    {"UTF-16", "utf-16"},
    {"ASCII", "ascii"},
    {"DOS Latin-1 (CP850)", "cp850"},
};

// The choice of that job name (compared without case), or nothing.
const EncodingChoice* encoding_choice(const QString& job);

// What the window calls an encoding the job takes by `job`: the choice's
// name, else the name in capitals ("UTF-32").
QString encoding_shown(const QString& job);

// A byte-order mark at the start of a file that the chosen encoding would
// not take as one.
struct MarkOffer {
    QString mark;  // the encoding the mark belongs to, as shown ("UTF-8")
    QString job;   // the choice that reads it as a mark ("utf-8-sig")
    bool
        readable;  // the chosen encoding reads the mark's bytes (into the first value); else it fails on them
};

// The offer for the file at `path` read as `job`: nothing when the file
// begins with no UTF-8 or UTF-16 byte-order mark, or when `job` is the
// choice that reads it (a UTF-32 mark has no choice, and no offer).
std::optional<MarkOffer> byte_order_mark_offer(const QString& path, const QString& job);

}  // namespace labels::gui
