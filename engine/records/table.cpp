/*
 * Reads delimited text row by row and turns each data row into a record for the sink. CsvReader
 * takes code points from the shared text, tracking line number and row length as it goes.
 * read_header_mode uses the first row to work out a template record and index tables, then copies
 * and fills that template for each later row. Variables are written after the columns, so they
 * replace a column's value of the same name.
 */
#include "records/table.h"

#include <unordered_map>

#include "labels/errors.h"
#include "records/variables.h"

namespace labels {

CsvReader::CsvReader(DecodedText& text, std::string_view delimiter) : text_(text) {
    // Counted in code points, not bytes, so a delimiter outside ASCII still counts as one
    // character.
    std::u32string d = from_utf8(delimiter);
    if (d.size() != 1) {
        throw InputError("the delimiter must be exactly one character, got '" + std::string(delimiter) +
                         "' (" + std::to_string(d.size()) + " characters)");
    }
    if (d[0] == U'"' || d[0] == U'\r' || d[0] == U'\n') {
        throw InputError("the delimiter cannot be a double quote or a line break");
    }
    delim_ = d[0];
}

// Reads of a row go through here so that the length limit and line count stay right; peeking at
// text_ directly changes neither.
bool CsvReader::get(char32_t& c) {
    if (!text_.get(c)) return false;
    if (++row_chars_ > text_.limits().line_chars) {
        throw InputError("input row on line " + std::to_string(row_line_) + " is longer than " +
                         std::to_string(text_.limits().line_chars) + " characters");
    }
    if (c == U'\n' || c == U'\r') {
        // A CR advances the line at once, and an LF straight after it does not, so CR LF counts as
        // one line end.
        if (!(c == U'\n' && after_cr_)) ++line_;
    }
    after_cr_ = c == U'\r';
    return true;
}

bool CsvReader::next_row(std::vector<std::u32string>& values) {
    for (;;) {
        values.clear();
        char32_t c;
        // Peeking before a row begins keeps a line break at the very end of the text from
        // producing one more row.
        if (!text_.peek(c)) return false;
        row_line_ = line_;
        row_chars_ = 0;
        bool is_header = !header_done_;
        header_done_ = true;
        std::u32string value;
        bool any = false;  // anything read on this row before its end
        bool row_done = false;
        while (!row_done) {
            // One value.
            value.clear();
            bool has_c = get(c);
            if (has_c && c == U'"') {
                // The opening quote alone makes this a row: a line holding just "" gives one empty
                // value and is not skipped as an empty line.
                any = true;
                for (;;) {
                    if (!get(c)) break;  // unterminated: runs to the end
                    if (c == U'"') {
                        char32_t n;
                        // The next character is only peeked at, because unless it is a second
                        // quote it belongs to what follows the closing quote.
                        if (text_.peek(n) && n == U'"') {
                            get(n);
                            value.push_back(U'"');
                            continue;
                        }
                        break;
                    }
                    value.push_back(c);
                }
                // The character after the closing quote goes through the unquoted loop below, so
                // "ab"cd gives abcd. There a further quote is ordinary text.
                has_c = get(c);
            }
            // Unquoted text, or text after a closing quote, up to a delimiter or row end.
            while (has_c && c != delim_ && c != U'\n' && c != U'\r') {
                any = true;
                value.push_back(c);
                has_c = get(c);
            }
            if (!has_c) {
                row_done = true;
            } else if (c == delim_) {
                // Reading goes on after a delimiter, so a trailing one adds a last empty value: a
                // line of one delimiter gives two empty values.
                any = true;
            } else {
                if (c == U'\r') {
                    char32_t n;
                    // The LF of a CR LF is taken with its row; left behind, it would be read as an
                    // empty line of its own.
                    if (text_.peek(n) && n == U'\n') get(n);
                }
                row_done = true;
            }
            values.push_back(value);
        }
        if (!any) {
            // An empty line has pushed one empty value by now, which must go before the header is
            // reported as having no columns.
            values.clear();
            if (is_header) return true;  // an empty header row names no columns
            continue;                    // an empty line is no row
        }
        return true;
    }
}

void read_header_mode(DecodedText& text, std::string_view delimiter, VarsMode vars_mode,
                      const Record& file_vars, const std::function<bool(const Record&)>& sink) {
    CsvReader reader(text, delimiter);
    std::vector<std::u32string> values;
    if (!reader.next_row(values)) return;

    // The record's shape, worked out once: one entry per distinct column
    // name, in the order names first appear, holding the value of the
    // name's last column (a duplicate name takes the later column); then the
    // variables that no column already names.
    Record shape;
    // For the header a,b,a the three tables become slot 0,1,0, last false,true,true and read_from
    // 2,1,2.
    std::vector<std::size_t> slot(values.size());       // entry of each column
    std::vector<bool> last(values.size(), true);        // the column is its name's last
    std::vector<std::size_t> read_from(values.size());  // the column whose value the name reads
    {
        std::unordered_map<std::string, std::size_t> index;
        index.reserve(values.size() + 13);
        std::vector<std::size_t> last_column;
        for (std::size_t i = 0; i < values.size(); ++i) {
            auto [it, inserted] = index.try_emplace(to_utf8(values[i]), shape.entries.size());
            if (inserted) {
                shape.entries.emplace_back(it->first, std::nullopt);
                last_column.push_back(i);
            } else {
                // The name's earlier column loses its claim, so at the end exactly one column per
                // name is marked last.
                last[last_column[it->second]] = false;
                last_column[it->second] = i;
            }
            slot[i] = it->second;
        }
        for (std::size_t i = 0; i < values.size(); ++i) read_from[i] = last_column[slot[i]];
    }
    const std::size_t columns = values.size();
    // Only the names matter here, and an empty line already yields all the map's names. The
    // reference keeps the conditional's temporary alive to the end of the function.
    const Record& overlay_names = vars_mode == VarsMode::Row ? parse_vars_from_line(U"") : file_vars;
    std::vector<std::size_t> var_slot;
    for (const auto& [name, value] : overlay_names.entries) {
        std::size_t at = shape.entries.size();
        for (std::size_t k = 0; k < shape.entries.size(); ++k) {
            // A variable named like a column shares that column's entry instead of adding a second
            // one of the same name.
            if (shape.entries[k].first == name) at = k;
        }
        if (at == shape.entries.size()) shape.entries.emplace_back(name, std::nullopt);
        var_slot.push_back(at);
    }

    std::u32string rebuilt;
    while (reader.next_row(values)) {
        // Checked inside the loop, so a text with a header and no data rows passes without this
        // error.
        if (vars_mode == VarsMode::NotText) throw InputError("layout: 'vars_mode' must be a text");
        Record record = shape;
        record.line = reader.row_line();
        for (std::size_t i = 0; i < columns; ++i) {
            if (!last[i]) continue;
            auto& v = record.entries[slot[i]].second;
            if (i < values.size()) {
                // A short row does not fall back to an earlier column of the same name: with
                // header a,b,a the row 1,2 leaves a without a value.
                v = to_utf8(values[i]);
            } else {
                v.reset();
            }
        }
        if (vars_mode == VarsMode::Row) {
            // The row's line rebuilt from the values the columns read, in header order.
            rebuilt.clear();
            for (std::size_t i = 0; i < columns; ++i) {
                if (i) rebuilt.push_back(reader.delimiter());
                // With header a,b,a the row 1,2,3 is rebuilt as 3,2,3. A missing cell adds
                // nothing, but its delimiter stays, so later positions keep their count.
                if (read_from[i] < values.size()) rebuilt += values[read_from[i]];
            }
            Record row_vars = parse_vars_from_line(rebuilt);
            for (std::size_t k = 0; k < var_slot.size(); ++k) {
                // Entry k of the parsed line belongs to var_slot[k], since both follow the map's
                // name order.
                record.entries[var_slot[k]].second = std::move(row_vars.entries[k].second);
            }
        } else {
            for (std::size_t k = 0; k < var_slot.size(); ++k) {
                record.entries[var_slot[k]].second = file_vars.entries[k].second;
            }
        }
        if (!sink(record)) return;
    }
}

}  // namespace labels
