/*
 * Writes the blocks of a controller's program as a text baseline and reads that text back under
 * strict rules. The table kFields pairs every block field's key with its writer and its parser, so
 * BlockLine and ParseBlockLine stay in step. FormatProgramBaseline puts the format line first,
 * because the parser must know the format before it meets a block, and the end line with the block
 * count last. LongestProgramBaseline bounds the size for reading and writing alike, so a text the
 * reader would refuse for its size is not written.
 */
#include "checks/program_baseline.h"

#include <algorithm>
#include <limits>

#include "common/checked_output.h"
#include "common/hex.h"
#include "common/integer_conversion.h"
#include "plc/block_fields.h"
#include "plc/block_listing.h"

namespace vondrik {

namespace {

// Each line must start with "#", which is what makes ParseProgramBaseline skip it; any other text
// would be parsed as a key or a block and refused.
constexpr std::string_view kHeaderLines[] = {
    "# Program baseline of vondrik --program: the blocks changes are compared with.",
    "# Delete this file, or run the sensor with --program --accept, to record a new one.",
};

constexpr std::string_view kRecordedKey = "recorded";
constexpr std::string_view kFormatKey = "format";
constexpr std::string_view kEndKey = "end";
// The formats this writer writes: 2, or 3 when a block carries its content
// hash; a file without the line is of format 1, which had no end line.
constexpr int kFormatNumber = 2;
constexpr int kContentFormat = 3;
// Assumed until a format line is read, and never written.
constexpr int kFirstFormat = 1;
// A field no format requires: a file may lack it.
constexpr int kNeverRequired = 0;

// The lines of the file other than the block lines and the format line,
// and the first format that requires each (with what its absence means).
// A file may lack recorded-for (written before it existed); the end line is
// required from format 2 on. Every field of a block line (kFields below) has
// been required for blocks of its kind since format 1.
struct HeadField {
    std::string_view key;
    // Compared with the file's format: a higher number excuses the absence, and kNeverRequired
    // always does.
    int requiredSince;
    // The whole problem text, given without a line number since there is no line to point at.
    std::string_view missing;
};
constexpr HeadField kHeadFields[] = {
    {kRecordedKey, kFirstFormat, "no recorded"},
    {kRecordedForKey, kNeverRequired, ""},
    {kEndKey, kFormatNumber, "no end line (the file was cut short)"},
};

// Which blocks a field belongs to.
enum class FieldOf {
    EveryBlock,  // the list entry
    Answered,    // a user block whose information the controller gave
    Refused,     // a user block whose information the controller refused
    Content,     // an answered user block with an accepted content hash (format 3 on)
};

// One field of a block line: how its value is written, and how a written
// value (quotes included) goes back in; false when it is no valid value.
struct Field {
    std::string_view key;
    FieldOf of;
    // Plain function pointers, so the lambdas in kFields cannot capture anything.
    std::string (*format)(const ProgramBlock&);
    bool (*parse)(std::string_view, ProgramBlock&);
};

// A text in double quotes, escaped as the kept files escape texts, its
// quotes as "\x22".
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    // No bare quote is left between the outer two, which lets NextField end a value at the next
    // quote. The text a"b is written as "a\x22b".
    for (const char c : EscapedText(text)) quoted += c == '"' ? std::string("\\x22") : std::string(1, c);
    return quoted + "\"";
}

bool ParseQuoted(std::string_view written, std::string& value) {
    // The size test turns away a single quote character, which would otherwise be both the opening
    // and the closing one.
    if (written.size() < 2 || written.front() != '"' || written.back() != '"') return false;
    const std::string_view inner = written.substr(1, written.size() - 2);
    if (inner.find('"') != std::string_view::npos) return false;
    std::optional<std::string> text = UnescapedText(inner);
    if (!text) return false;
    value = std::move(*text);
    return true;
}

// Up to eight hex digits, kept as the 32 bits of a signed field.
bool ParseHexWord(std::string_view text, std::int32_t& value) {
    std::uint32_t word = 0;
    // The length is tested as well as the value, so leading zeros cannot stretch a word beyond
    // eight digits.
    if (text.size() > 8 || !StoreNumberOf(text, word, 16)) return false;
    value = static_cast<std::int32_t>(word);
    return true;
}

// The unsigned cast writes the bits and not a minus sign: -1 becomes eight hex digits, which
// ParseHexWord turns back into -1.
std::string HexWord(std::int32_t value, int digits) { return HexNumber(static_cast<std::uint32_t>(value), digits); }

// The order here is the order on a written line and the order in which missing fields are
// reported; the reader takes the fields in any order. A field added as EveryBlock, Answered or
// Refused becomes required at once, so files written before it would no longer parse.
constexpr Field kFields[] = {
    {"list-flags", FieldOf::EveryBlock, [](const ProgramBlock& b) { return HexNumber(b.listFlags, 2); },
     [](std::string_view t, ProgramBlock& b) { return t.size() <= 2 && StoreNumberOf(t, b.listFlags, 16); }},
    {"language", FieldOf::EveryBlock, [](const ProgramBlock& b) { return std::to_string(b.language); },
     [](std::string_view t, ProgramBlock& b) { return StoreNumberOf(t, b.language); }},
    {"refused", FieldOf::Refused, [](const ProgramBlock& b) { return Quoted(b.refusal); },
     [](std::string_view t, ProgramBlock& b) { return ParseQuoted(t, b.refusal) && !b.refusal.empty(); }},
    {"flags", FieldOf::Answered, [](const ProgramBlock& b) { return HexWord(b.flags, 2); },
     [](std::string_view t, ProgramBlock& b) { return ParseHexWord(t, b.flags); }},
    {"checksum", FieldOf::Answered,
     [](const ProgramBlock& b) { return ChecksumText(static_cast<std::int32_t>(b.fingerprint.checksum)); },
     [](std::string_view t, ProgramBlock& b) { return t.size() <= 8 && StoreNumberOf(t, b.fingerprint.checksum, 16); }},
    {"load-size", FieldOf::Answered, [](const ProgramBlock& b) { return std::to_string(b.fingerprint.loadSize); },
     [](std::string_view t, ProgramBlock& b) { return StoreNumberOf(t, b.fingerprint.loadSize); }},
    {"mc7-size", FieldOf::Answered, [](const ProgramBlock& b) { return std::to_string(b.fingerprint.mc7Size); },
     [](std::string_view t, ProgramBlock& b) { return StoreNumberOf(t, b.fingerprint.mc7Size); }},
    {"code-date", FieldOf::Answered, [](const ProgramBlock& b) { return Quoted(b.fingerprint.codeDate); },
     [](std::string_view t, ProgramBlock& b) { return ParseQuoted(t, b.fingerprint.codeDate); }},
    {"interface-date", FieldOf::Answered, [](const ProgramBlock& b) { return Quoted(b.fingerprint.interfaceDate); },
     [](std::string_view t, ProgramBlock& b) { return ParseQuoted(t, b.fingerprint.interfaceDate); }},
    {"security", FieldOf::Answered, [](const ProgramBlock& b) { return HexWord(b.security, 1); },
     [](std::string_view t, ProgramBlock& b) { return ParseHexWord(t, b.security); }},
    {"version", FieldOf::Answered, [](const ProgramBlock& b) { return Quoted(b.fingerprint.version); },
     [](std::string_view t, ProgramBlock& b) { return ParseQuoted(t, b.fingerprint.version); }},
    {"author", FieldOf::Answered, [](const ProgramBlock& b) { return Quoted(b.fingerprint.author); },
     [](std::string_view t, ProgramBlock& b) { return ParseQuoted(t, b.fingerprint.author); }},
    {"family", FieldOf::Answered, [](const ProgramBlock& b) { return Quoted(b.fingerprint.family); },
     [](std::string_view t, ProgramBlock& b) { return ParseQuoted(t, b.fingerprint.family); }},
    {"header", FieldOf::Answered, [](const ProgramBlock& b) { return Quoted(b.fingerprint.header); },
     [](std::string_view t, ProgramBlock& b) { return ParseQuoted(t, b.fingerprint.header); }},
    {"content", FieldOf::Content, [](const ProgramBlock& b) { return b.contentHash ? Sha256Hex(*b.contentHash) : ""; },
     [](std::string_view t, ProgramBlock& b) {
         // Converting back and comparing admits just the spelling that Sha256Hex writes; a hash
         // that decodes but is spelled differently is invalid.
         b.contentHash = Sha256OfHex(t);
         return b.contentHash.has_value() && Sha256Hex(*b.contentHash) == t;
     }},
};

// True when a block of this kind has the field.
bool Carries(const ProgramBlock& block, FieldOf of) {
    // The kind follows from the block's type and from whether refusal is empty, so Answered and
    // Refused exclude each other and a system block has neither: its line ends after list-flags
    // and language.
    switch (of) {
        case FieldOf::EveryBlock: return true;
        case FieldOf::Answered: return !IsSystemType(block.key.type) && block.refusal.empty();
        case FieldOf::Refused: return !IsSystemType(block.key.type) && !block.refusal.empty();
        case FieldOf::Content: return Carries(block, FieldOf::Answered) && block.contentHash.has_value();
    }
    return false;
}

std::string BlockLine(const ProgramBlock& block) {
    // The type is used as an index, so it must be below kListedTypeCount.
    std::string line(kListedTypeNames[block.key.type]);
    line += ' ';
    line += std::to_string(block.key.number);
    for (const Field& field : kFields) {
        if (!Carries(block, field.of)) continue;
        line += ' ';
        line += field.key;
        line += '=';
        line += field.format(block);
    }
    return line;
}

// The type index of a line that starts with a block type and a blank.
std::optional<std::size_t> BlockLineType(std::string_view line) {
    for (std::size_t type = 0; type < kListedTypeCount; ++type) {
        const std::string_view name = kListedTypeNames[type];
        // The blank after the name keeps a type from matching a longer word that begins with it,
        // and the strict size test makes sure there is a character to look at.
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ' ') return type;
    }
    return std::nullopt;
}

// Takes the next "key=value" of a block line (a quoted value may hold
// blanks); false when the rest is no such field.
bool NextField(std::string_view& rest, std::string_view& key, std::string_view& value) {
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    key = rest.substr(0, equals);
    // A blank in the key means a word without "=" stood before it, as in "foo language=1".
    if (key.find(' ') != std::string_view::npos) return false;
    std::size_t end = equals + 1;
    // In author="A B" family="C" the "=" is at 6, the closing quote at 11 and end becomes 12, so
    // value is "A B" with its quotes and the blank inside does not end it.
    if (end < rest.size() && rest[end] == '"') {
        const std::size_t close = rest.find('"', end + 1);
        if (close == std::string_view::npos) return false;
        end = close + 1;
    } else {
        // When no blank follows, find gives npos and the minimum brings it back to the end of the
        // line.
        end = std::min(rest.find(' ', end), rest.size());
    }
    value = rest.substr(equals + 1, end - equals - 1);
    rest.remove_prefix(end);
    if (!rest.empty()) {
        // Exactly one blank must separate two fields: text directly after a closing quote and a
        // blank at the end of the line are both refused.
        if (rest.front() != ' ' || rest.size() == 1) return false;
        rest.remove_prefix(1);
    }
    return true;
}

// One block line into block; false and why in problem.
bool ParseBlockLine(std::string_view line, std::size_t type, int format, ProgramBlock& block, std::string& problem) {
    block.key.type = static_cast<std::uint8_t>(type);
    // Skips the name and its blank, which BlockLineType has already found there.
    std::string_view rest = line.substr(kListedTypeNames[type].size() + 1);
    const std::size_t numberEnd = rest.find(' ');
    // On a line with nothing after the number, numberEnd is npos and substr takes all of it; the
    // missing fields are reported further down.
    if (!StoreNumberOf(rest.substr(0, numberEnd), block.key.number)) {
        problem = "invalid block number";
        return false;
    }
    rest = numberEnd == std::string_view::npos ? std::string_view() : rest.substr(numberEnd + 1);
    // Runs parallel to kFields, one flag for each entry.
    bool seen[std::size(kFields)] = {};
    while (!rest.empty()) {
        std::string_view key;
        std::string_view value;
        if (!NextField(rest, key, value)) {
            problem = "a field is not key=value";
            return false;
        }
        std::size_t index = 0;
        while (index < std::size(kFields) && kFields[index].key != key) ++index;
        if (index == std::size(kFields)) {
            problem = "unknown field";
            return false;
        }
        // A repeated key is refused, since otherwise the later value would silently replace the
        // earlier one.
        if (seen[index]) {
            problem = "\"" + std::string(key) + "\" given twice";
            return false;
        }
        seen[index] = true;
        if (!kFields[index].parse(value, block)) {
            problem = "invalid " + std::string(key);
            return false;
        }
    }
    // Now that refusal is known: exactly the fields of the block's kind; the
    // content hash only where the format has it.
    for (std::size_t index = 0; index < std::size(kFields); ++index) {
        // Tested on its own because Carries looks at contentHash, which parsing this very field
        // has set, so the general test below would always agree. That also makes the hash
        // optional: without it both sides are false.
        if (kFields[index].of == FieldOf::Content && seen[index] &&
            (format < kContentFormat || !Carries(block, FieldOf::Answered))) {
            problem = format < kContentFormat ? "\"content\" is not in format " + std::to_string(format)
                                              : "\"content\" does not belong to this block";
            return false;
        }
        // A line with both refused and checksum has a non-empty refusal, so Carries is false for
        // checksum while it was seen, and the problem names checksum as not belonging.
        if (seen[index] == Carries(block, kFields[index].of)) continue;
        problem = (seen[index] ? "\"" + std::string(kFields[index].key) + "\" does not belong to this block"
                               : "no " + std::string(kFields[index].key));
        return false;
    }
    return true;
}

}  // namespace

std::string FormatProgramBaseline(const ProgramBaseline& baseline) {
    std::string text;
    const auto line = [&text](std::string_view content) {
        text += content;
        text += kLineEnd;
    };
    for (const std::string_view header : kHeaderLines) line(header);
    // A single hash makes the whole file format 3, since the parser refuses a content field under
    // format 2.
    const bool content = std::any_of(baseline.blocks.begin(), baseline.blocks.end(),
                                     [](const ProgramBlock& block) { return block.contentHash.has_value(); });
    line(std::string(kFormatKey) + "=" + std::to_string(content ? kContentFormat : kFormatNumber));
    line(std::string(kRecordedKey) + "=" + EscapedText(baseline.recorded));
    // An absent value writes no line, which is different from a line with an empty value; the
    // parser keeps the two apart as well.
    if (baseline.recordedFor) line(std::string(kRecordedForKey) + "=" + EscapedText(*baseline.recordedFor));
    for (const ProgramBlock& block : baseline.blocks) line(BlockLine(block));
    // Written even for no blocks, as "end=0", so that a file cut short can be told from a small
    // program.
    line(std::string(kEndKey) + "=" + std::to_string(baseline.blocks.size()));
    return text;
}

std::optional<ProgramBaseline> ParseProgramBaseline(std::string_view text, std::string& problem) {
    ProgramBaseline baseline;
    bool recordedSeen = false;
    bool formatSeen = false;
    int format = kFirstFormat;
    std::optional<std::size_t> endCount;
    int lineNumber = 0;
    for (const std::string_view line : TextLines(text)) {
        // Counted before blank and comment lines are skipped, so the numbers in problems match
        // what an editor shows.
        ++lineNumber;
        if (line.empty() || line.starts_with('#')) continue;
        const std::string where = "line " + std::to_string(lineNumber);
        // Only blank lines and comments may follow the end line; a block appended there would
        // escape the count.
        if (endCount) {
            problem = where + " follows the end line";
            return std::nullopt;
        }
        // Must come before the split at "=", because block lines contain that sign too. The format
        // is settled by now: a format line after the first block is refused below.
        if (const std::optional<std::size_t> type = BlockLineType(line)) {
            ProgramBlock block;
            std::string why;
            if (!ParseBlockLine(line, *type, format, block, why)) {
                problem = where + ": " + why;
                return std::nullopt;
            }
            baseline.blocks.push_back(std::move(block));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problem = where + " has no \"=\"";
            return std::nullopt;
        }
        // Split at the first "=", so a value may contain more of them.
        const std::string_view key = line.substr(0, equals);
        const std::string_view written = line.substr(equals + 1);
        if (key == kFormatKey) {
            if (formatSeen || recordedSeen || !baseline.blocks.empty()) {
                problem = where + ": \"format\" must come once, before the other lines";
                return std::nullopt;
            }
            // Compared as text, so "02" is unknown, and so is an explicit "1": format 1 is
            // recognised by having no format line.
            if (written != std::to_string(kFormatNumber) && written != std::to_string(kContentFormat)) {
                problem = where + ": unknown format (written by a newer sensor?)";
                return std::nullopt;
            }
            formatSeen = true;
            format = written == std::to_string(kContentFormat) ? kContentFormat : kFormatNumber;
            continue;
        }
        if (key == kEndKey) {
            std::size_t count = 0;
            // An end line needs a format line before it, because format 1 has none.
            if (!formatSeen || !StoreNumberOf(written, count)) {
                problem = where + ": invalid end";
                return std::nullopt;
            }
            if (count != baseline.blocks.size()) {
                problem = "the end line counts " + std::to_string(count) + " blocks, the file holds " +
                          std::to_string(baseline.blocks.size()) + " (the file was cut short or edited)";
                return std::nullopt;
            }
            endCount = count;
            continue;
        }
        // Decoded here but judged only after the key is known to be valid and new, so an unknown
        // or repeated key is reported as such and not as a bad value.
        const std::optional<std::string> value = UnescapedText(written);
        const bool recorded = key == kRecordedKey;
        if (!recorded && key != kRecordedForKey) {
            problem = where + ": unknown key";
            return std::nullopt;
        }
        // The plain string recorded cannot tell an empty value from a missing line, so it needs
        // its own flag; recordedFor is an optional and can tell by itself.
        if (recorded ? recordedSeen : baseline.recordedFor.has_value()) {
            problem = where + ": \"" + std::string(key) + "\" given twice";
            return std::nullopt;
        }
        if (!value) {
            problem = where + ": invalid " + std::string(key);
            return std::nullopt;
        }
        if (recorded) {
            recordedSeen = true;
            baseline.recorded = *value;
        } else {
            baseline.recordedFor = *value;
        }
    }
    for (const HeadField& field : kHeadFields) {
        // Any key other than the first two is taken for the end line, so a new entry in
        // kHeadFields needs its own branch here.
        const bool seen = field.key == kRecordedKey      ? recordedSeen
                          : field.key == kRecordedForKey ? baseline.recordedFor.has_value()
                                                         : endCount.has_value();
        // In a format 1 file the end line is excused, since 2 is greater than 1, but recorded is
        // still required.
        if (seen || field.requiredSince == kNeverRequired || field.requiredSince > format) continue;
        problem = std::string(field.missing);
        return std::nullopt;
    }
    // Brings equal keys next to each other for the search below, and gives callers the blocks in
    // key order whatever order the file had.
    std::sort(baseline.blocks.begin(), baseline.blocks.end(),
              [](const ProgramBlock& a, const ProgramBlock& b) { return a.key < b.key; });
    // The end count does not catch this: a block listed twice is counted twice.
    const auto twice = std::adjacent_find(baseline.blocks.begin(), baseline.blocks.end(),
                                          [](const ProgramBlock& a, const ProgramBlock& b) { return a.key == b.key; });
    if (twice != baseline.blocks.end()) {
        problem =
            std::string(kListedTypeNames[twice->key.type]) + " " + std::to_string(twice->key.number) + " given twice";
        return std::nullopt;
    }
    return baseline;
}

std::size_t LongestProgramBaseline() {
    // A static local, so the sum is worked out on the first call and reused.
    static const std::size_t longest = [] {
        // Every text at its longest with every byte escaped, every number at
        // its widest.
        const std::string controlBytes(kLongestRefusal, '\x01');
        ProgramBlock answered;
        answered.key = {static_cast<std::uint8_t>(kFirstSystemType - 1), 65535};
        // Looks for the user type with the longest name, as the name is part of every line.
        for (std::size_t type = 0; type < kFirstSystemType; ++type) {
            if (kListedTypeNames[type].size() > kListedTypeNames[answered.key.type].size()) {
                answered.key.type = static_cast<std::uint8_t>(type);
            }
        }
        answered.listFlags = 0xFF;
        answered.language = 0xFF;
        answered.flags = answered.security = std::numeric_limits<std::int32_t>::min();
        answered.fingerprint.checksum = 0xFFFFFFFF;
        // The lowest number is the widest in decimal: -2147483648 has 11 characters, one more than
        // the highest has.
        answered.fingerprint.loadSize = answered.fingerprint.mc7Size = std::numeric_limits<std::int32_t>::min();
        answered.fingerprint.codeDate = answered.fingerprint.interfaceDate = controlBytes.substr(0, 10);
        answered.fingerprint.version = controlBytes.substr(0, 8);
        // Only the length matters here, and every digest has the same number of hex digits.
        answered.contentHash = Sha256Digest{};
        answered.fingerprint.author = answered.fingerprint.family = answered.fingerprint.header =
            controlBytes.substr(0, 8);
        ProgramBlock refused = answered;
        // A non-empty refusal switches off the answered fields and the hash in Carries, so this
        // line holds list-flags, language and the longest refusal.
        refused.refusal = controlBytes;
        ProgramBlock system = answered;
        system.key.type = static_cast<std::uint8_t>(kFirstSystemType);
        // A user block can be of either kind, so the longer line is counted for all of them.
        const std::size_t userLine = std::max(BlockLine(answered).size(), BlockLine(refused).size()) + kLineEnd.size();
        const std::size_t systemLine = BlockLine(system).size() + 3 + kLineEnd.size();
        // Block numbers run from 0 to 65535, which makes 65536 possible blocks for each type.
        const std::size_t userBlocks = kFirstSystemType * 65536;
        const std::size_t systemBlocks = (kListedTypeCount - kFirstSystemType) * 65536;
        return kLongestHeadLines + userBlocks * userLine + systemBlocks * systemLine;
    }();
    return longest;
}

ProgramBaselineFile ReadProgramBaselineFile(const std::string& path) {
    return ReadParsedKeptFile<ProgramBaseline>(path, LongestProgramBaseline(), ParseProgramBaseline);
}

std::optional<std::string> ProgramBaselineTextProblem(std::string_view text) {
    // A text of exactly the limit passes.
    if (text.size() <= LongestProgramBaseline()) return std::nullopt;
    return "larger than " + std::to_string(LongestProgramBaseline()) + " bytes, which its reader refuses";
}

std::optional<std::string> WriteProgramBaselineFile(const std::string& path, const ProgramBaseline& baseline) {
    const std::string text = FormatProgramBaseline(baseline);
    // Checked before WriteKeptFile is called, so a text that is too large leaves the file at path
    // as it was.
    if (std::optional<std::string> problem = ProgramBaselineTextProblem(text)) return problem;
    return WriteKeptFile(path, text);
}

}  // namespace vondrik
