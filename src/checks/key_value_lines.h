// The "key=value" lines of the kept files that hold one record (the posture
// baseline, the diagnostics state): each kind of file lists its fields once,
// with how a value is written and read back and from which format on a file
// must carry it, and these functions write and read every kind the same way,
// with the same problems named.
//
// The writers' first line is "format=N", N the format they write. A file
// without it was written before the line existed and is of format 1. A
// reader takes every format up to its own and refuses a later one: a field
// is added by raising the format and giving the field the format it is
// required from (or none), so every older file stays readable.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checks/baseline_file.h"
#include "common/checked_output.h"
#include "common/integer_conversion.h"

namespace vondrik {

// The key of the format line.
inline constexpr std::string_view kFormatKey = "format";
// The format of a file without a format line.
inline constexpr int kFirstFormat = 1;
// A field no format requires: a file may lack it.
inline constexpr int kNeverRequired = 0;

// One key of a Record's file: its value as text, and how a text goes back in.
template <typename Record>
struct KeyValueField {
    std::string_view key;
    std::string (*format)(const Record&);
    // False when the text is no valid value.
    bool (*parse)(std::string_view, Record&);
    // The first format whose files must carry the key; kNeverRequired when
    // a file may lack it (an empty value is then left out when writing).
    int requiredSince = kFirstFormat;
};

// True when a file of format may lack field.
template <typename Record>
constexpr bool MayLack(const KeyValueField<Record>& field, int format) {
    return field.requiredSince == kNeverRequired || field.requiredSince > format;
}

// The format line of a file of format, CR LF line end, appended to text.
inline void AppendFormatLine(int format, std::string& text) {
    text += std::string(kFormatKey) + "=" + std::to_string(format);
    text += kLineEnd;
}

// One "key=value" line per field, CR LF line ends, appended to text.
template <typename Record>
void AppendKeyValueLines(const Record& record, std::span<const KeyValueField<Record>> fields, std::string& text) {
    for (const KeyValueField<Record>& field : fields) {
        const std::string value = field.format(record);
        if (field.requiredSince == kNeverRequired && value.empty()) continue;
        text += std::string(field.key) + "=" + value;
        text += kLineEnd;
    }
}

// The record a file's text holds, or nothing and why in problem (never with
// the file's contents). Empty lines and lines starting with "#" are skipped;
// a format line may come first, of a format up to newestFormat; every field
// the file's format requires must appear once (any other at most once), and
// no other key may appear.
template <typename Record>
std::optional<Record> ParseKeyValueLines(std::string_view text, std::span<const KeyValueField<Record>> fields,
                                         int newestFormat, std::string& problem) {
    Record record;
    std::vector<bool> seen(fields.size(), false);
    int format = kFirstFormat;
    bool formatAllowed = true;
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
        if (key == kFormatKey) {
            if (!formatAllowed) {
                problem = where + ": \"format\" must come once, before the other lines";
                return std::nullopt;
            }
            formatAllowed = false;
            const std::optional<int> number = NumberOf<int>(line.substr(equals + 1));
            if (!number || *number < kFirstFormat) {
                problem = where + ": invalid format";
                return std::nullopt;
            }
            if (*number > newestFormat) {
                problem = where + ": unknown format " + std::to_string(*number) +
                          " (written by a newer sensor? this one reads up to format " + std::to_string(newestFormat) +
                          ")";
                return std::nullopt;
            }
            format = *number;
            continue;
        }
        formatAllowed = false;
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
        // The writer leaves out a field a file may lack when its value is
        // empty: such a line reads as the field's absence, so that what is
        // read is written back the same.
        const std::string_view value = line.substr(equals + 1);
        if (fields[index].requiredSince == kNeverRequired && value.empty()) continue;
        if (!fields[index].parse(value, record)) {
            problem = where + ": invalid " + std::string(key);
            return std::nullopt;
        }
    }
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (!seen[index] && !MayLack(fields[index], format)) {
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
