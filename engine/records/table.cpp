#include "records/table.h"

#include "errors.h"
#include "records/variables.h"

namespace labels {

CsvReader::CsvReader(DecodedText& text, std::string_view delimiter) : text_(text) {
    std::u32string d = from_utf8(delimiter);
    if (d.size() != 1) {
        throw InputError("the delimiter must be exactly one character, got '" + std::string(delimiter) + "' (" +
                         std::to_string(d.size()) + " characters)");
    }
    if (d[0] == U'"' || d[0] == U'\r' || d[0] == U'\n') {
        throw InputError("the delimiter cannot be a double quote or a line break");
    }
    delim_ = d[0];
}

bool CsvReader::next_row(std::vector<std::u32string>& values) {
    for (;;) {
        values.clear();
        char32_t c;
        if (!text_.peek(c)) return false;
        bool is_header = !header_done_;
        header_done_ = true;
        std::u32string value;
        bool any = false;  // anything read on this row before its end
        bool row_done = false;
        while (!row_done) {
            // One value.
            value.clear();
            bool has_c = text_.get(c);
            if (has_c && c == U'"') {
                any = true;
                for (;;) {
                    if (!text_.get(c)) break;  // unterminated: runs to the end
                    if (c == U'"') {
                        char32_t n;
                        if (text_.peek(n) && n == U'"') {
                            text_.get(n);
                            value.push_back(U'"');
                            continue;
                        }
                        break;
                    }
                    value.push_back(c);
                }
                has_c = text_.get(c);
            }
            // Unquoted text, or text after a closing quote, up to a delimiter or row end.
            while (has_c && c != delim_ && c != U'\n' && c != U'\r') {
                any = true;
                value.push_back(c);
                has_c = text_.get(c);
            }
            if (!has_c) {
                row_done = true;
            } else if (c == delim_) {
                any = true;
            } else {
                if (c == U'\r') {
                    char32_t n;
                    if (text_.peek(n) && n == U'\n') text_.get(n);
                }
                row_done = true;
            }
            values.push_back(value);
        }
        if (!any) {
            values.clear();
            if (is_header) return true;  // an empty header row names no columns
            continue;                    // an empty line is no row
        }
        return true;
    }
}

namespace {

bool is_row_mode(const std::optional<std::string>& vars_mode) {
    if (!vars_mode) throw InputError("layout: 'vars_mode' must be a text");
    if (vars_mode->size() != 3) return false;
    std::string lower = *vars_mode;
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return lower == "row";
}

}  // namespace

void read_header_mode(DecodedText& text, std::string_view delimiter, const std::optional<std::string>& vars_mode,
                      const Record& file_vars, const std::function<bool(const Record&)>& sink) {
    CsvReader reader(text, delimiter);
    std::vector<std::u32string> values;
    if (!reader.next_row(values)) return;
    std::vector<std::string> columns;
    for (const auto& v : values) columns.push_back(to_utf8(v));
    const std::string delim_utf8 = to_utf8(std::u32string(1, reader.delimiter()));

    while (reader.next_row(values)) {
        Record record;
        record.entries.reserve(columns.size() + 13);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i < values.size()) {
                record.set(columns[i], to_utf8(values[i]));
            } else {
                record.set(columns[i], std::nullopt);
            }
        }
        if (is_row_mode(vars_mode)) {
            std::string rebuilt;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i) rebuilt += delim_utf8;
                rebuilt += lookup_text(record, columns[i]);
            }
            Record row_vars = parse_vars_from_line(from_utf8(rebuilt));
            for (auto& [name, value] : row_vars.entries) record.set(name, std::move(value));
        } else {
            for (const auto& [name, value] : file_vars.entries) record.set(name, value);
        }
        if (!sink(record)) return;
    }
}

}  // namespace labels
