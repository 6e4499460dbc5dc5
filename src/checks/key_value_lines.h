// The "key=value" lines of the kept files that hold one record (the posture
// baseline, the diagnostics state): each kind of file lists its fields once,
// with how a value is written and read back, and these functions write and
// read every kind the same way, with the same problems named.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checks/baseline_file.h"
#include "common/checked_output.h"

namespace vondrik {

// One key of a Record's file: its value as text, and how a text goes back in.
template <typename Record>
struct KeyValueField {
    std::string_view key;
    std::string (*format)(const Record&);
    // False when the text is no valid value.
    bool (*parse)(std::string_view, Record&);
    // A file written before the key existed lacks it; an empty value is then
    // left out when writing.
    bool optional = false;
};

// One "key=value" line per field, CR LF line ends, appended to text.
template <typename Record>
void AppendKeyValueLines(const Record& record, std::span<const KeyValueField<Record>> fields, std::string& text) {
    for (const KeyValueField<Record>& field : fields) {
        const std::string value = field.format(record);
        if (field.optional && value.empty()) continue;
        text += std::string(field.key) + "=" + value;
        text += kLineEnd;
    }
}

// The record a file's text holds, or nothing and why in problem (never with
// the file's contents). Empty lines and lines starting with "#" are skipped;
// every field must appear once (an optional one at most once), and no other
// key may appear.
template <typename Record>
std::optional<Record> ParseKeyValueLines(std::string_view text, std::span<const KeyValueField<Record>> fields,
                                         std::string& problem) {
    Record record;
    std::vector<bool> seen(fields.size(), false);
    int lineNumber = 0;
    for (const std::string_view line : TextLines(text)) {
        ++lineNumber;
        if (line.empty() || line.starts_with('#')) continue;
        const std::string where = "line " + std::to_string(lineNumber);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problem = where + " has no \"=\"";
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, equals);
        std::size_t index = 0;
        while (index < fields.size() && fields[index].key != key) ++index;
        if (index == fields.size()) {
            problem = where + ": unknown key";
            return std::nullopt;
        }
        if (seen[index]) {
            problem = where + ": \"" + std::string(key) + "\" given twice";
            return std::nullopt;
        }
        seen[index] = true;
        if (!fields[index].parse(line.substr(equals + 1), record)) {
            problem = where + ": invalid " + std::string(key);
            return std::nullopt;
        }
    }
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (!seen[index] && !fields[index].optional) {
            problem = "no " + std::string(fields[index].key);
            return std::nullopt;
        }
    }
    return record;
}

// A text as the files keep it (see UnescapedText) into value.
inline bool ParseKeptText(std::string_view text, std::string& value) {
    std::optional<std::string> unescaped = UnescapedText(text);
    if (!unescaped) return false;
    value = std::move(*unescaped);
    return true;
}

}  // namespace vondrik
