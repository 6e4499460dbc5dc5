#include "checks/baseline_file.h"

#include <cstdio>

#include "common/atomic_file.h"
#include "common/date_time.h"
#include "common/file_system.h"
#include "common/hex.h"
#include "common/integer_conversion.h"
#include "common/text.h"

namespace vondrik {

KeptFile ReadKeptFile(const std::string& path, std::size_t maxBytes) {
    KeptFile file;
    if (NothingAtPath(path)) return file;
    std::string reason;
    const std::optional<std::string> text = ReadSmallFile(path, maxBytes, reason);
    if (!text) {
        file.status = KeptFile::Status::Unreadable;
        file.problem = reason;
        return file;
    }
    file.status = KeptFile::Status::Read;
    file.text = *text;
    return file;
}

std::optional<std::string> WriteKeptFile(const std::string& path, std::string_view text) {
    return ReplaceFileAtomically(path, text);
}

std::vector<std::string_view> TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string EscapedText(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (IsControlCharacter(c)) {
            const auto byte = static_cast<unsigned char>(c);
            escaped += "\\x";
            escaped += HexDigit(byte >> 4);
            escaped += HexDigit(byte);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::optional<std::string> UnescapedText(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsControlCharacter(text[i])) return std::nullopt;
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            plain += '\\';
            ++i;
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
        const std::optional<unsigned> value = NumberOf<unsigned>(text.substr(i + 2, 2), 16);
        if (!value) return std::nullopt;
        plain += static_cast<char>(*value);
        i += 3;
    }
    return plain;
}

std::string RecordingTime() {
    const DateTime now = DateTime::LocalNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.Year(), now.Month(), now.Day(), now.Hour(),
                  now.Minute(), now.Second());
    return text;
}

std::string ProfileStem(std::string_view profileArgument) {
    std::string_view stem = profileArgument;
    const std::size_t nameStart = stem.find_last_of("/\\");
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string_view::npos && (nameStart == std::string_view::npos || dot > nameStart)) {
        stem = stem.substr(0, dot);
    }
    return std::string(stem);
}

}  // namespace vondrik
