// Header mode: the record text read as a delimited table whose first row
// names the columns. Dialect: a value that starts with a double quote is
// quoted (it may hold the delimiter and line breaks, "" stands for one
// quote); text after the closing quote is kept up to the next delimiter; a
// quote inside an unquoted value is an ordinary character; an unterminated
// quote runs to the end of the text. Rows end at LF, CR LF or a lone CR.
// Nothing is stripped. After the header, an empty line is no row.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "labels/layout.h"
#include "labels/record.h"
#include "records/decode.h"

namespace labels {

class CsvReader {
public:
    // Throws InputError unless the delimiter is exactly one character (and
    // not a double quote, CR or LF).
    CsvReader(DecodedText& text, std::string_view delimiter);

    // The next row's values; false at the end of the text. The first call
    // gives the header row, even an empty one (no values); later calls
    // skip empty lines.
    bool next_row(std::vector<std::u32string>& values);

    char32_t delimiter() const { return delim_; }
    // The line (from 1, of the text read) on which the row last read starts.
    std::uint64_t row_line() const { return row_line_; }

private:
    // The next code point of the row; InputError once the row is longer
    // than the text's line limit.
    bool get(char32_t& c);

    DecodedText& text_;
    char32_t delim_;
    bool header_done_ = false;
    std::uint64_t line_ = 1;  // of the code point read next (CR, LF and CR LF end a line)
    bool after_cr_ = false;
    std::uint64_t row_line_ = 1;  // where the current row starts
    std::size_t row_chars_ = 0;   // code points of the current row read so far
};

// Reads the table from `text` and hands each row's record to `sink`, in
// order, until the rows run out or `sink` returns false. The record is the
// row's columns (missing cells hold no value) overlaid by the row variables
// (VarsMode::Row) or by the file variables (VarsMode::File), its line the
// one its row starts on in `text`. NotText throws InputError at the first
// data row.
void read_header_mode(DecodedText& text, std::string_view delimiter, VarsMode vars_mode,
                      const Record& file_vars, const std::function<bool(const Record&)>& sink);

}  // namespace labels
