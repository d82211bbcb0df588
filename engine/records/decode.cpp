#include "records/decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uversion.h>
#include <unicode/utf8.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

#include "labels/errors.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace labels {

std::u32string_view strip(std::u32string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && is_white_space(s[b])) ++b;
    while (e > b && is_white_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool is_blank(std::u32string_view s) { return strip(s).empty(); }

bool is_standard_input(const std::filesystem::path& path) { return path.native() == STANDARD_INPUT.native(); }

std::string icu_version() {
    UVersionInfo v;
    u_getVersion(v);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(v, text);
    return text;
}

std::u32string_view trim_cr_lf(std::u32string_view line) {
    while (!line.empty() && (line.back() == U'\r' || line.back() == U'\n')) line.remove_suffix(1);
    return line;
}

std::u32string_view drop_line_end(std::u32string_view line) {
    if (line.empty() || !is_line_end(line.back())) return line;
    if (line.size() >= 2 && line.back() == U'\n' && line[line.size() - 2] == U'\r') {
        return line.substr(0, line.size() - 2);
    }
    return line.substr(0, line.size() - 1);
}

namespace {

constexpr std::size_t CHUNK = 1 << 16;

// Operators' spellings of encoding names, compared without case, hyphens,
// underscores and spaces; anything else goes to ICU as written.
struct Alias {
    const char* key;
    const char* icu;
};
constexpr Alias ALIASES[] = {
    {"utf8", "UTF-8"},
    {"utf8sig", "UTF-8"},
    {"u8", "UTF-8"},
    {"latin1", "ISO-8859-1"},
    {"iso88591", "ISO-8859-1"},
    {"l1", "ISO-8859-1"},
    {"cp1252", "windows-1252"},
    {"windows1252", "windows-1252"},
    {"utf16", "UTF-16"},
    {"utf16be", "UTF-16BE"},
    {"utf16le", "UTF-16LE"},
    {"ascii", "US-ASCII"},
    {"usascii", "US-ASCII"},
    {"cp850", "ibm-850"},
    {"ibm850", "ibm-850"},
};

std::string squash(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ') continue;
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

}  // namespace

std::optional<std::string_view> encoding_dropping_mark(std::string_view encoding) {
    const std::string key = squash(encoding);
    if (key == "utf8sig") return std::nullopt;
    for (const Alias& a : ALIASES) {
        if (key != a.key) continue;
        const std::string_view icu = a.icu;
        if (icu == "UTF-8") return "utf-8-sig";
        if (icu == "UTF-16LE" || icu == "UTF-16BE") return "utf-16";  // ICU's UTF-16 reads the mark
    }
    return std::nullopt;
}

struct DecodedText::Decoder {
    std::FILE* file = nullptr;
    UConverter* cnv = nullptr;
    std::string path_text;
    std::string subject;  // "input file 'in.txt'", or "standard input"
    std::string encoding;
    std::filesystem::path path;
    platform::FileStamp opened;  // of a regular file, when it was opened
    bool drop_bom = false;       // utf-8-sig: a leading U+FEFF is removed
    bool cp1252_strict = false;  // refuse the five codes cp1252 leaves undefined
    bool ascii_as_is = false;    // a byte below 0x80 is that code point, whatever came before it
    bool utf8 = false;           // UTF-8: well-formed sequences are decoded without the converter
    bool at_start = true;
    bool done = false;
    std::vector<char> bytes = std::vector<char>(CHUNK);
    std::vector<UChar> units = std::vector<UChar>(CHUNK + 8);
    std::vector<int32_t> offsets = std::vector<int32_t>(CHUNK + 8);  // source index of each unit
    std::uint64_t consumed = 0;                                      // bytes handed to ICU so far
    UChar pending_lead = 0;            // a lead surrogate whose trail is still to come
    std::uint64_t pending_offset = 0;  // where that lead surrogate came from
    std::size_t line_chars_limit = 0;
    std::uint64_t line = 1;      // of the code point decoded next, from 1
    std::size_t line_chars = 0;  // code points of that line decoded so far
    bool after_cr = false;       // the last code point was a CR (an LF after it ends no line)
    // The file's reads, one hash each, as verify() made them; every later
    // read is compared with its own, so bytes that changed since are never
    // taken for records.
    std::vector<std::uint64_t> read_hashes;
    bool verifying = false;
    bool verified = false;
    std::size_t reads = 0;  // since the last rewind

    // Notes the bytes of one read, or compares them with those verify() read.
    void note_read(const char* data, std::size_t n) {
        const std::uint64_t h = XXH3_64bits(data, n);
        if (verifying) {
            read_hashes.push_back(h);
        } else if (verified && (reads >= read_hashes.size() || read_hashes[reads] != h)) {
            fail_changed("its bytes from offset " + std::to_string(std::uint64_t{reads} * CHUNK) +
                         " differ from those read before");
        }
        ++reads;
    }

    // Fails naming the file and, where one look at it tells, how it changed.
    [[noreturn]] void fail_changed(const std::string& how) const {
        std::string why = how;
        if (opened.regular) {
            platform::FileStamp now = platform::file_stamp(path);
            if (!now.error.empty()) {
                why = now.error;
            } else if (now.size != opened.size) {
                why = "it was " + std::to_string(opened.size) + " bytes and is now " +
                      std::to_string(now.size) + " bytes";
            }
        }
        throw InputError(subject + " changed while the job was reading it (" + why + ")");
    }

    // Counts a decoded code point on its line.
    void count(char32_t c) {
        if (is_line_end(c)) {
            if (!(c == U'\n' && after_cr)) ++line;
            line_chars = 0;
            after_cr = c == U'\r';
            return;
        }
        after_cr = false;
        if (++line_chars > line_chars_limit) fail_long_line();
    }

    // count() for each byte of an ASCII run, eight bytes at a time where
    // none is a control character (no line end among them).
    void count_ascii(const unsigned char* b, const unsigned char* e) {
        constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
        while (b < e) {
            const unsigned char* plain = b;
            while (e - plain >= 8) {
                std::uint64_t w;
                std::memcpy(&w, plain, 8);
                if ((w - 0x20 * ONES) & ~w & HIGH) break;  // a byte below 0x20 (all are below 0x80)
                plain += 8;
            }
            while (plain < e && !is_line_end(*plain)) ++plain;
            if (plain != b) {
                after_cr = false;
                line_chars += static_cast<std::size_t>(plain - b);
                if (line_chars > line_chars_limit) fail_long_line();
            }
            if (plain == e) return;
            count(*plain);
            b = plain + 1;
        }
    }

    [[noreturn]] void fail_long_line() const {
        throw InputError(subject + ": line " + std::to_string(line) + " is longer than " +
                         std::to_string(line_chars_limit) + " characters");
    }

    ~Decoder() {
        if (cnv) ucnv_close(cnv);
        if (file) std::fclose(file);
    }

    // Where the next code point stands, for messages.
    std::string place() const {
        return "line " + std::to_string(line) + ", column " + std::to_string(line_chars + 1);
    }

    [[noreturn]] void fail_decode(std::uint64_t offset, const char* bad, int bad_len) {
        std::string hex;
        static constexpr char HEX[] = "0123456789ABCDEF";
        for (int i = 0; i < bad_len; ++i) {
            unsigned char b = static_cast<unsigned char>(bad[i]);
            hex += (i ? " " : "");
            hex += "0x";
            hex += HEX[b >> 4];
            hex += HEX[b & 15];
        }
        const std::string_view bytes(bad, static_cast<std::size_t>(bad_len));
        const Likely likely = likely_encoding(offset, bytes);
        throw DecodeError(subject + " does not decode as '" + encoding + "': byte " + hex + " at offset " +
                              std::to_string(offset) + " (" + place() + ")" + likely.clause,
                          line, line_chars + 1, std::string(bytes), 0, likely.encoding);
    }

    // A UTF-16 unit that is half of a pair whose other half is not there
    // (ICU's UTF-7 and SCSU, among others, pass such halves on).
    [[noreturn]] void fail_surrogate(std::uint64_t offset, char32_t unit) {
        static constexpr char HEX[] = "0123456789ABCDEF";
        std::string u = "U+";
        for (int shift = 12; shift >= 0; shift -= 4) u += HEX[(unit >> shift) & 15];
        const Likely likely = likely_encoding(offset, {});
        throw DecodeError(subject + " does not decode as '" + encoding + "': unpaired surrogate " + u +
                              " at offset " + std::to_string(offset) + " (" + place() + ")" + likely.clause,
                          line, line_chars + 1, std::string(), unit, likely.encoding);
    }

    // Up to `n` bytes of the file from `offset` (fewer at its end); the
    // reading position is left anywhere.
    std::string bytes_at(std::uint64_t offset, std::size_t n) {
        std::string out(n, '\0');
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
            std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
            return {};
        }
        out.resize(std::fread(out.data(), 1, n, file));
        return out;
    }

    // The decoder's own name for the encoding, as ICU spells it ("UTF-8").
    std::string_view canonical() const {
        UErrorCode status = U_ZERO_ERROR;
        const char* name = ucnv_getName(cnv, &status);
        return U_SUCCESS(status) && name ? std::string_view(name) : std::string_view();
    }

    // What the bytes at a decoding failure suggest the file is in: a clause
    // for the message and the encoding's name, or nothing.
    struct Likely {
        std::string clause;    // "; the file may be in ..."
        std::string encoding;  // as the job takes it ("cp1252")
    };

    // The encoding of a byte-order mark the file begins with, then UTF-8 when
    // the failing bytes are part of a well-formed UTF-8 sequence, then
    // Windows-1252 when they are all characters of it.
    Likely likely_encoding(std::uint64_t offset, std::string_view bad) {
        const std::string_view name = canonical();
        const bool is_utf8 = name == "UTF-8";
        const bool is_utf16_or_32 = name.rfind("UTF-16", 0) == 0 || name.rfind("UTF-32", 0) == 0;
        const std::string head = bytes_at(0, 4);
        struct Mark {
            std::string_view bytes;
            const char* what;
            const char* encoding;
        };
        static constexpr Mark MARKS[] = {
            {{"\xFF\xFE\x00\x00", 4}, "UTF-32", "utf-32"},
            {{"\x00\x00\xFE\xFF", 4}, "UTF-32", "utf-32"},
            {"\xFF\xFE", "UTF-16", "utf-16"},
            {"\xFE\xFF", "UTF-16", "utf-16"},
            {"\xEF\xBB\xBF", "UTF-8", "utf-8"},
        };
        for (const Mark& m : MARKS) {
            if (head.rfind(m.bytes, 0) != 0) continue;
            if (name.rfind(m.what, 0) == 0) break;  // read as what the mark says already
            return {std::string("; the file begins with a ") + m.what + " byte-order mark, so it may be in " +
                        m.what + " (encoding '" + m.encoding + "')",
                    m.encoding};
        }
        if (bad.empty() || is_utf16_or_32) return {};
        if (!is_utf8) {
            // A well-formed UTF-8 sequence of two to four bytes that covers the failing byte.
            const std::uint64_t from = offset >= 3 ? offset - 3 : 0;
            const std::string near = bytes_at(from, 8);
            const auto at = static_cast<std::int32_t>(offset - from);
            for (std::int32_t start = 0; start <= at && start < static_cast<std::int32_t>(near.size());
                 ++start) {
                std::int32_t i = start;
                UChar32 c = 0;
                U8_NEXT(reinterpret_cast<const std::uint8_t*>(near.data()), i,
                        static_cast<std::int32_t>(near.size()), c);
                if (c >= 0x80 && i > at) return {"; the file may be in UTF-8 (encoding 'utf-8')", "utf-8"};
            }
        }
        if (cp1252_strict) return {};
        for (char ch : bad) {
            const auto b = static_cast<unsigned char>(ch);
            if (b < 0x80 || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return {};
        }
        return {"; the file may be in Windows-1252 (encoding 'cp1252')", "cp1252"};
    }

    // Back to the first byte, as if just opened.
    void rewind() {
        if (std::fseek(file, 0, SEEK_SET) != 0) {
            throw InputError("cannot read " + subject + " again: " + platform::last_error_text());
        }
        std::clearerr(file);
        ucnv_resetToUnicode(cnv);
        at_start = true;
        done = false;
        consumed = 0;
        pending_lead = 0;
        pending_offset = 0;
        line = 1;
        line_chars = 0;
        after_cr = false;
        reads = 0;
    }
};

DecodedText::DecodedText(const std::filesystem::path& path, std::string_view encoding, InputLimits limits)
    : limits_(limits), decoder_(std::make_unique<Decoder>()) {
    Decoder& d = *decoder_;
    d.line_chars_limit = limits.line_chars;
    const bool from_stdin = is_standard_input(path);
    d.path = path;
    d.path_text = platform::path_to_utf8(path);
    d.subject = from_stdin ? "standard input" : "input file '" + d.path_text + "'";
    d.encoding = std::string(encoding);
    std::string key = squash(encoding);
    std::string icu_name(encoding);
    for (const Alias& a : ALIASES) {
        if (key == a.key) icu_name = a.icu;
    }
    d.drop_bom = key == "utf8sig";
    UErrorCode status = U_ZERO_ERROR;
    d.cnv = ucnv_open(icu_name.c_str(), &status);
    if (U_FAILURE(status) || !d.cnv || icu_name.empty()) {
        throw InputError("unknown text encoding '" + d.encoding + "'");
    }
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(d.cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // ICU's windows-1252 passes the five undefined bytes through as C1
    // controls; strict decoding refuses them.
    status = U_ZERO_ERROR;
    const char* canonical = ucnv_getName(d.cnv, &status);
    UErrorCode s2 = U_ZERO_ERROR;
    UConverter* ref = ucnv_open("windows-1252", &s2);
    if (ref) {
        UErrorCode s3 = U_ZERO_ERROR;
        d.cp1252_strict = std::string_view(canonical) == ucnv_getName(ref, &s3);
        ucnv_close(ref);
    }
    // Stateless encodings that keep ASCII as it is: their ASCII runs are
    // taken without the converter.
    const std::string_view name = canonical ? std::string_view(canonical) : std::string_view();
    d.ascii_as_is = d.cp1252_strict || name == "UTF-8" || name == "ISO-8859-1" || name == "US-ASCII";
    d.utf8 = name == "UTF-8";
    d.file = from_stdin ? platform::open_standard_input() : platform::open_for_reading(path);
    if (!d.file) throw InputError("cannot open " + d.subject + ": " + platform::last_error_text());
    platform::FileStamp st;
    if (!from_stdin) st = platform::file_stamp(path);
    if (st.regular) d.opened = st;
    if (from_stdin || (st.error.empty() && !st.regular && !std::filesystem::is_directory(path))) {
        // A pipe, a FIFO or a device can be read only once: its bytes go to
        // a temporary file without a name, which is then read like any file.
        std::FILE* copy = platform::open_anonymous_temp_file();
        if (!copy) {
            throw InputError("cannot make a temporary copy of " + d.subject + ": " +
                             platform::last_error_text());
        }
        std::FILE* source = d.file;
        d.file = copy;
        std::vector<char> chunk(CHUNK);
        std::uint64_t copied = 0;
        for (;;) {
            std::size_t n = std::fread(chunk.data(), 1, chunk.size(), source);
            copied += n;
            if (copied > limits.copy_bytes) {
                std::fclose(source);
                throw InputError(d.subject + (from_stdin ? "" : " is not a regular file and") +
                                 " gives more than " + std::to_string(limits.copy_bytes) +
                                 " bytes, more than is read from a pipe or a device");
            }
            if (n > 0 && std::fwrite(chunk.data(), 1, n, copy) != n) {
                std::string why = platform::last_error_text();
                std::fclose(source);
                throw InputError("cannot make a temporary copy of " + d.subject + ": " + why);
            }
            if (n < chunk.size()) {
                if (std::ferror(source)) {
                    std::string why = platform::last_error_text();
                    std::fclose(source);
                    throw InputError("cannot read " + d.subject + ": " + why);
                }
                if (std::feof(source)) break;
            }
        }
        std::fclose(source);
        if (std::fflush(copy) != 0) {
            throw InputError("cannot make a temporary copy of " + d.subject + ": " +
                             platform::last_error_text());
        }
        d.rewind();
    }
}

DecodedText::~DecodedText() = default;

void DecodedText::unget(std::u32string_view s) {
    buf_.erase(0, pos_);
    pos_ = 0;
    buf_.insert(0, s);
}

bool DecodedText::fill() {
    Decoder& d = *decoder_;
    buf_.clear();
    pos_ = 0;
    while (buf_.empty()) {
        if (d.done) return false;
        std::size_t n = std::fread(d.bytes.data(), 1, d.bytes.size(), d.file);
        if (n < d.bytes.size() && std::ferror(d.file)) {
            throw InputError("cannot read " + d.subject + ": " + platform::last_error_text());
        }
        d.note_read(d.bytes.data(), n);
        bool flush = n < d.bytes.size() && std::feof(d.file);
        const char* src = d.bytes.data();
        const char* src_end = src + n;
        // A decoded code point into the text: a leading byte order mark
        // dropped where the encoding asks, the line counted.
        auto keep = [&](char32_t c) {
            if (d.at_start) {
                d.at_start = false;
                if (d.drop_bom && c == 0xFEFF) return;
            }
            d.count(c);
            buf_.push_back(c);
        };
        do {
            // An ASCII run where the converter holds nothing pending is the
            // code points themselves; the converter then takes the bytes up
            // to the next ASCII one.
            const char* upto = src_end;
            UErrorCode pending_status = U_ZERO_ERROR;
            if (d.ascii_as_is && !d.pending_lead && ucnv_toUCountPending(d.cnv, &pending_status) == 0 &&
                U_SUCCESS(pending_status)) {
                const char* run = src;
                while (src_end - run >= 8) {
                    std::uint64_t w;
                    std::memcpy(&w, run, 8);
                    if (w & 0x8080808080808080ULL) break;
                    run += 8;
                }
                while (run < src_end && static_cast<unsigned char>(*run) < 0x80) ++run;
                if (run != src) {
                    d.at_start = false;
                    d.count_ascii(reinterpret_cast<const unsigned char*>(src),
                                  reinterpret_cast<const unsigned char*>(run));
                    const std::size_t from = buf_.size();
                    buf_.resize(from + static_cast<std::size_t>(run - src));
                    std::copy(reinterpret_cast<const unsigned char*>(src),
                              reinterpret_cast<const unsigned char*>(run), buf_.begin() + from);
                    d.consumed += static_cast<std::uint64_t>(run - src);
                    src = run;
                    if (src == src_end) break;
                }
                upto = src;
                while (upto < src_end && static_cast<unsigned char>(*upto) >= 0x80) ++upto;
                if (d.utf8) {
                    // The run's well-formed sequences are its code points, as
                    // the converter would give them; it takes the run from the
                    // first sequence that is ill-formed or cut by the read, and
                    // tells the failure or keeps the bytes for the next read.
                    const std::string_view run(src, static_cast<std::size_t>(upto - src));
                    std::size_t taken = 0;
                    while (taken < run.size()) {
                        std::size_t next = taken;
                        const char32_t c = platform::next_code_point(run, next);
                        if (c == platform::REPLACEMENT_CHARACTER && next - taken == 1) break;
                        taken = next;
                        keep(c);
                    }
                    d.consumed += taken;
                    src += taken;
                    if (src == upto) continue;
                }
            }
            UChar* target = d.units.data();
            UChar* target_end = target + d.units.size();
            UErrorCode status = U_ZERO_ERROR;
            const char* before = src;
            std::uint64_t call_start = d.consumed;
            ucnv_toUnicode(d.cnv, &target, target_end, &src, upto, d.offsets.data(), flush && upto == src_end,
                           &status);
            d.consumed += static_cast<std::uint64_t>(src - before);
            // The bytes that do not decode; what came before them is taken
            // first, so that the failure names their line and column.
            char bad[32];
            int8_t bad_len = -1;
            if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
                bad_len = sizeof bad;
                UErrorCode s2 = U_ZERO_ERROR;
                ucnv_getInvalidChars(d.cnv, bad, &bad_len, &s2);
                if (U_FAILURE(s2)) bad_len = 0;
            }
            const std::size_t produced = static_cast<std::size_t>(target - d.units.data());
            buf_.reserve(buf_.size() + produced);
            for (std::size_t k = 0; k < produced; ++k) {
                char32_t c = d.units[k];
                if (c < 0x80 && !d.pending_lead) {
                    // ASCII, the most of most files: nothing to pair, drop or refuse.
                    d.at_start = false;
                    d.count(c);
                    buf_.push_back(c);
                    continue;
                }
                const std::uint64_t offset =
                    call_start + static_cast<std::uint64_t>(std::max(d.offsets[k], 0));
                if (d.pending_lead) {
                    if (c < 0xDC00 || c > 0xDFFF) d.fail_surrogate(d.pending_offset, d.pending_lead);
                    c = 0x10000 + ((static_cast<char32_t>(d.pending_lead) - 0xD800) << 10) + (c - 0xDC00);
                    d.pending_lead = 0;
                } else if (c >= 0xD800 && c <= 0xDBFF) {
                    d.pending_lead = static_cast<UChar>(c);
                    d.pending_offset = offset;
                    continue;
                } else if (c >= 0xDC00 && c <= 0xDFFF) {
                    d.fail_surrogate(offset, c);
                }
                if (d.cp1252_strict && c >= 0x80 && c <= 0x9F) {
                    // The byte is the code point itself for these five.
                    char b = static_cast<char>(c);
                    d.fail_decode(offset, &b, 1);
                }
                keep(c);
            }
            if (bad_len >= 0) d.fail_decode(d.consumed - static_cast<std::uint64_t>(bad_len), bad, bad_len);
        } while (src < src_end);
        if (flush || n == 0) {
            d.done = true;
            if (d.pending_lead) d.fail_surrogate(d.pending_offset, d.pending_lead);
        }
    }
    return true;
}

bool DecodedText::read_line(std::u32string& line) {
    line.clear();
    char32_t c;
    for (;;) {
        // The line's text up to its end, or to the end of what is decoded, at once.
        if (pos_ == buf_.size() && !fill()) break;
        const std::size_t from = pos_;
        const std::size_t size = buf_.size();
        while (pos_ < size) {
            const char32_t at = buf_[pos_];
            if (!(at >= 0x20 && at < 0x85) && is_line_end(at)) break;
            ++pos_;
        }
        line.append(buf_, from, pos_ - from);
        if (pos_ == size) continue;
        c = buf_[pos_++];
        line.push_back(c);
        if (c == U'\r') {
            char32_t next;
            if (peek(next) && next == U'\n') {
                get(next);
                line.push_back(next);
            }
        }
        return true;
    }
    return !line.empty();
}

void DecodedText::verify() {
    Decoder& d = *decoder_;
    buf_.clear();
    pos_ = 0;
    d.read_hashes.clear();
    d.verifying = true;
    d.verified = false;
    try {
        while (fill()) {
        }
    } catch (...) {
        d.verifying = false;
        throw;
    }
    d.verifying = false;
    d.verified = true;
    restart();
}

void DecodedText::restart() {
    decoder_->rewind();
    buf_.clear();
    pos_ = 0;
}

void DecodedText::confirm_unchanged() const {
    const Decoder& d = *decoder_;
    if (!d.opened.regular) return;  // a copy of what a pipe gave, which nothing else can change
    platform::FileStamp now = platform::file_stamp(d.path);
    if (!now.error.empty() || !now.regular || now.size != d.opened.size ||
        now.mtime_ns != d.opened.mtime_ns) {
        d.fail_changed("its size or modification time is not what it was when it was opened");
    }
}

void DecodedText::check(const std::filesystem::path& path, std::string_view encoding) {
    DecodedText text(path, encoding);
    text.verify();
}

}  // namespace labels
