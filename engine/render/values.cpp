#include "render/values.h"

#include "errors.h"

namespace labels {

std::string fill_template(std::string_view tmpl, const Record& record) {
    std::string out;
    out.reserve(tmpl.size() + 32);
    std::size_t i = 0;
    while (i < tmpl.size()) {
        char ch = tmpl[i];
        if (ch == '{') {
            if (i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
                out.push_back('{');
                i += 2;
                continue;
            }
            std::size_t close = tmpl.find('}', i + 1);
            if (close == std::string_view::npos) {
                throw RenderError("value template '" + std::string(tmpl) + "' has a '{' at position " +
                                  std::to_string(i) + " that no '}' closes");
            }
            std::string_view name = tmpl.substr(i + 1, close - i - 1);
            const Record::Entry* e = record.find(name);
            if (!e) {
                throw RenderError("value template '" + std::string(tmpl) + "' names '" + std::string(name) +
                                  "', which the record does not have");
            }
            if (e->second) out.append(*e->second);
            i = close + 1;
        } else if (ch == '}') {
            if (i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            throw RenderError("value template '" + std::string(tmpl) + "' has a '}' at position " +
                              std::to_string(i) + " that closes nothing");
        } else {
            out.push_back(ch);
            ++i;
        }
    }
    return out;
}

std::string element_value(const std::optional<std::string>& value_template,
                          const std::optional<std::string>& field, const Record& record) {
    if (value_template && !value_template->empty()) return fill_template(*value_template, record);
    return std::string(lookup_text(record, field.value_or(std::string())));
}

}  // namespace labels
