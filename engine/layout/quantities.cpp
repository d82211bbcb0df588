#include "labels/quantities.h"

#include "labels/errors.h"

namespace labels {

namespace {

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string conversion_set() {
    std::string set;
    for (const DateConversion& c : DATE_CONVERSIONS) {
        set += '%';
        set += c.letter;
        set += ' ';
    }
    return set + "%%";
}

}  // namespace

bool is_value_name(std::string_view name) {
    if (name.empty() || name.size() > MAX_VALUE_NAME_CHARS || !ascii_letter(name[0])) return false;
    for (char c : name) {
        if (!ascii_letter(c) && !ascii_digit(c)) return false;
    }
    return true;
}

std::vector<DatePart> parse_date_format(std::string_view format) {
    std::vector<DatePart> parts;
    auto literal = [&](std::string_view text) {
        if (parts.empty() || parts.back().field != DateField::Literal) parts.push_back({});
        parts.back().literal.append(text);
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            literal(format.substr(i, 1));
            continue;
        }
        if (i + 1 == format.size()) {
            throw LayoutError("ends in a '%' that no conversion follows; the conversions are " +
                              conversion_set());
        }
        const char letter = format[++i];
        if (letter == '%') {
            literal("%");
            continue;
        }
        bool known = false;
        for (const DateConversion& c : DATE_CONVERSIONS) {
            if (c.letter == letter) {
                parts.push_back({c.field, {}});
                known = true;
            }
        }
        if (!known) {
            // The whole character after the %, when it is not ASCII.
            std::size_t end = i + 1;
            while (end < format.size() && (static_cast<unsigned char>(format[end]) & 0xC0) == 0x80) ++end;
            throw LayoutError("has '%" + std::string(format.substr(i, end - i)) +
                              "', which is no conversion of the set " + conversion_set());
        }
    }
    return parts;
}

}  // namespace labels
