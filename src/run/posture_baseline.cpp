/*
 * Stores a block's fingerprint and the controller's checksums as "key=value" lines and reads them
 * back. One table, kFields, drives both directions: FormatBaseline writes its rows in order, and
 * ParseBaseline looks up each key there and requires each row exactly once. Texts are escaped on
 * the way out and unescaped on the way in, so a value cannot break the line structure. The file
 * functions wrap these two with a size limit on reading and an atomic replacement on writing.
 */
#include "run/posture_baseline.h"

#include <charconv>
#include <vector>

#include "common/atomic_file.h"
#include "common/checked_output.h"
#include "common/file_system.h"
#include "common/text.h"
#include "plc/block_info.h"
#include "plc/szl_records.h"

namespace vondrik {

namespace {

// A baseline is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxBaselineBytes = 64 * 1024;

// Each line has to start with "#", or ParseBaseline would take it for a key and refuse the file
// just written.
constexpr std::string_view kHeaderLines[] = {
    "# Posture baseline of vondrik --posture: the state changes are compared with.",
    "# Delete this file, or run the sensor with --posture --accept, to record a new one.",
};

// The value of one key as text, and how a parsed text goes back in.
struct Field {
    std::string_view key;
    // Plain function pointers, so the lambdas in the table cannot capture anything.
    std::string (*format)(const PostureBaseline&);
    // False when the text is no valid value.
    bool (*parse)(std::string_view, PostureBaseline&);
};

// Exactly eight hex digits, two per byte in order: "0A1B2C3D" gives 0A, 1B, 2C, 3D.
std::optional<std::array<std::uint8_t, 4>> ChecksumBytes(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        unsigned value = 0;
        const char* first = text.data() + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, value, 16);
        // from_chars stops quietly at the first character that is no digit: "1G" parses as 1 with
        // one character used, so the end has to be compared too.
        if (error != std::errc() || end != first + 2) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

std::string OptionalChecksums(const std::optional<std::array<std::uint8_t, 4>>& checksums) {
    return checksums ? HexBytes(*checksums) : std::string();
}

// An empty text is valid and means that no checksums were recorded, the counterpart of what
// OptionalChecksums writes.
bool ParseOptionalChecksums(std::string_view text, std::optional<std::array<std::uint8_t, 4>>& checksums) {
    if (text.empty()) {
        checksums.reset();
        return true;
    }
    checksums = ChecksumBytes(text);
    return checksums.has_value();
}

// Digits only, with an optional "-", in the range of T; the whole text.
template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
    if (text.empty() || text.front() == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Refuses leftovers such as "12x", and a number too large for T, which from_chars reports as
    // an error.
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseText(std::string_view text, std::string& value) {
    std::optional<std::string> unescaped = UnescapedText(text);
    if (!unescaped) return false;
    value = std::move(*unescaped);
    return true;
}

// The keys are the file format. Since ParseBaseline demands every row and refuses unknown keys,
// adding, renaming or removing one makes baselines already on disk unreadable. The order matters
// only for writing. The block checksum is read as up to eight hex digits, which is what 32 bits
// can hold.
const Field kFields[] = {
    {"recorded", [](const PostureBaseline& b) { return EscapedText(b.recorded); },
     [](std::string_view t, PostureBaseline& b) { return ParseText(t, b.recorded); }},
    {"program-checksums", [](const PostureBaseline& b) { return OptionalChecksums(b.programChecksums); },
     [](std::string_view t, PostureBaseline& b) { return ParseOptionalChecksums(t, b.programChecksums); }},
    {"hardware-checksums", [](const PostureBaseline& b) { return OptionalChecksums(b.hardwareChecksums); },
     [](std::string_view t, PostureBaseline& b) { return ParseOptionalChecksums(t, b.hardwareChecksums); }},
    {"block-checksum", [](const PostureBaseline& b) { return ChecksumText(static_cast<int32_t>(b.block.checksum)); },
     [](std::string_view t, PostureBaseline& b) { return t.size() <= 8 && ParseNumber(t, b.block.checksum, 16); }},
    {"code-date", [](const PostureBaseline& b) { return EscapedText(b.block.codeDate); },
     [](std::string_view t, PostureBaseline& b) { return ParseText(t, b.block.codeDate); }},
    {"interface-date", [](const PostureBaseline& b) { return EscapedText(b.block.interfaceDate); },
     [](std::string_view t, PostureBaseline& b) { return ParseText(t, b.block.interfaceDate); }},
    {"load-size", [](const PostureBaseline& b) { return std::to_string(b.block.loadSize); },
     [](std::string_view t, PostureBaseline& b) { return ParseNumber(t, b.block.loadSize); }},
    {"mc7-size", [](const PostureBaseline& b) { return std::to_string(b.block.mc7Size); },
     [](std::string_view t, PostureBaseline& b) { return ParseNumber(t, b.block.mc7Size); }},
    {"version", [](const PostureBaseline& b) { return EscapedText(b.block.version); },
     [](std::string_view t, PostureBaseline& b) { return ParseText(t, b.block.version); }},
    {"author", [](const PostureBaseline& b) { return EscapedText(b.block.author); },
     [](std::string_view t, PostureBaseline& b) { return ParseText(t, b.block.author); }},
    {"family", [](const PostureBaseline& b) { return EscapedText(b.block.family); },
     [](std::string_view t, PostureBaseline& b) { return ParseText(t, b.block.family); }},
    {"header", [](const PostureBaseline& b) { return EscapedText(b.block.header); },
     [](std::string_view t, PostureBaseline& b) { return ParseText(t, b.block.header); }},
};

// The results are views into text, which must outlive them. Both "\n" and "\r\n" end a line, and a
// line end at the very end of the text adds no empty line after it.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // The last line had no line end, so there is nothing left to remove.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Takes unsigned char so that bytes from 0x80 up, as in UTF-8 text, do not count as control
// characters.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

BlockFingerprint FingerprintOf(const BlockRecord& record) {
    BlockFingerprint fingerprint;
    // The cast keeps the bit pattern: a checksum of -1 becomes FFFFFFFF.
    fingerprint.checksum = static_cast<std::uint32_t>(record.checksum);
    // The size bounds the read in case the field is filled to its last byte without a NUL.
    fingerprint.codeDate = TextUpToNul(record.code_date, sizeof record.code_date);
    fingerprint.interfaceDate = TextUpToNul(record.intf_date, sizeof record.intf_date);
    fingerprint.loadSize = record.load_size;
    fingerprint.mc7Size = record.mc7_size;
    fingerprint.version = VersionText(record.version);
    fingerprint.author = TextUpToNul(record.author, sizeof record.author);
    fingerprint.family = TextUpToNul(record.family, sizeof record.family);
    fingerprint.header = TextUpToNul(record.header, sizeof record.header);
    return fingerprint;
}

// "Press3.Prf" with DB and 20 gives "Press3.DB20.Baseline". Directories in the argument are kept,
// so the baseline lies beside the profile.
std::string BaselineFileName(std::string_view profileArgument, std::string_view blockType, std::int32_t blockNumber) {
    std::string_view stem = profileArgument;
    const std::size_t nameStart = stem.find_last_of("/\\");
    const std::size_t dot = stem.rfind('.');
    // A dot counts as the start of an extension only behind the last separator; in "line.2/Press3"
    // it belongs to the directory and stays.
    if (dot != std::string_view::npos && (nameStart == std::string_view::npos || dot > nameStart)) {
        stem = stem.substr(0, dot);
    }
    return std::string(stem) + "." + std::string(blockType) + std::to_string(blockNumber) + ".Baseline";
}

// Doubles a backslash and writes control characters as "\x" with two hex digits, a tab as "\x09".
// Line breaks in a value are thus kept from splitting its line.
std::string EscapedText(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            escaped += "\\\\";
        } else if (IsControl(byte)) {
            escaped += "\\x";
            escaped += kDigits[byte >> 4];
            escaped += kDigits[byte & 0x0F];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The exact reverse of EscapedText, and strict: a raw control character, a lone backslash or an
// incomplete "\x" gives nothing instead of a guess.
std::optional<std::string> UnescapedText(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsControl(static_cast<unsigned char>(text[i]))) return std::nullopt;
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            plain += '\\';
            ++i;
            continue;
        }
        unsigned value = 0;
        // An escape takes four characters, from i to i + 3, so the last of them must still lie
        // inside the text.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
        const char* first = text.data() + i + 2;
        const auto [end, error] = std::from_chars(first, first + 2, value, 16);
        if (error != std::errc() || end != first + 2) return std::nullopt;
        plain += static_cast<char>(value);
        // Skips "x" and the two digits; the loop's own step moves past the backslash's place.
        i += 3;
    }
    return plain;
}

std::string FormatBaseline(const PostureBaseline& baseline) {
    std::string text;
    for (const std::string_view line : kHeaderLines) {
        text += line;
        text += kLineEnd;
    }
    for (const Field& field : kFields) {
        // Written without spaces around "=", since ParseBaseline does not trim: a blank would
        // become part of the key or value.
        text += std::string(field.key) + "=" + field.format(baseline);
        text += kLineEnd;
    }
    return text;
}

// On failure problem names the first fault found, with its line where there is one; on success it
// is left as it was.
std::optional<PostureBaseline> ParseBaseline(std::string_view text, std::string& problem) {
    PostureBaseline baseline;
    // Runs parallel to kFields, one flag per row, and serves both the check for duplicates and the
    // one for missing keys.
    bool seen[std::size(kFields)] = {};
    int lineNumber = 0;
    for (const std::string_view line : Lines(text)) {
        ++lineNumber;
        if (line.empty() || line.starts_with('#')) continue;
        const std::string where = "line " + std::to_string(lineNumber);
        // Only the first "=" separates, so a value may contain more of them, although EscapedText
        // leaves them as they are.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problem = where + " has no \"=\"";
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        std::size_t index = 0;
        while (index < std::size(kFields) && kFields[index].key != key) ++index;
        if (index == std::size(kFields)) {
            // The key comes from the file as it stands, so it is escaped before it goes into a
            // message.
            problem = where + ": unknown key \"" + EscapedText(Sub(key, 1, 40)) + "\"";
            return std::nullopt;
        }
        if (seen[index]) {
            problem = where + ": \"" + std::string(key) + "\" given twice";
            return std::nullopt;
        }
        seen[index] = true;
        // Fills baseline piece by piece; a failure returns nothing, so a partly filled one does
        // not reach the caller.
        if (!kFields[index].parse(value, baseline)) {
            problem = where + ": invalid " + std::string(key);
            return std::nullopt;
        }
    }
    for (std::size_t index = 0; index < std::size(kFields); ++index) {
        if (!seen[index]) {
            problem = "no " + std::string(kFields[index].key);
            return std::nullopt;
        }
    }
    return baseline;
}

BaselineFile ReadBaselineFile(const std::string& path) {
    BaselineFile file;
    // An absent file is no error: the result keeps its initial status and has no problem text.
    if (NothingAtPath(path)) return file;
    std::string reason;
    const std::optional<std::string> text = ReadSmallFile(path, kMaxBaselineBytes, reason);
    // reason is shared by both steps. If reading fails it holds that cause and the parser is
    // skipped; otherwise the parser may set it.
    if (text) file.baseline = ParseBaseline(*text, reason);
    file.status = file.baseline ? BaselineFile::Status::Read : BaselineFile::Status::Unreadable;
    file.problem = file.baseline ? std::string() : reason;
    return file;
}

std::optional<std::string> WriteBaselineFile(const std::string& path, const PostureBaseline& baseline) {
    // Formats the complete text first, then hands it over in one piece for the replacement.
    return ReplaceFileAtomically(path, FormatBaseline(baseline));
}

}  // namespace vondrik
