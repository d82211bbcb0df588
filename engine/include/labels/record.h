// A record: what one page is drawn from. A small ordered map from names to
// values, where a value may be absent (a cell that a short table row does
// not reach), which differs from the empty text. Values are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace labels {

struct Record {
    using Entry = std::pair<std::string, std::optional<std::string>>;
    std::vector<Entry> entries;  // in insertion order, names unique
    std::uint64_t line = 0;      // the input line (from 1) it was read from, where its row starts; 0: none

    // The entry of that name, or nullptr.
    const Entry* find(std::string_view name) const {
        for (const Entry& e : entries) {
            if (e.first == name) return &e;
        }
        return nullptr;
    }
    // Replaces the value of an existing entry, or adds one.
    void set(std::string_view name, std::optional<std::string> value) {
        for (Entry& e : entries) {
            if (e.first == name) {
                e.second = std::move(value);
                return;
            }
        }
        entries.emplace_back(std::string(name), std::move(value));
    }
};

// The text a field lookup reads: empty for a missing name or an absent value.
inline std::string_view lookup_text(const Record& r, std::string_view name) {
    const Record::Entry* e = r.find(name);
    return e && e->second ? std::string_view(*e->second) : std::string_view();
}

}  // namespace labels
