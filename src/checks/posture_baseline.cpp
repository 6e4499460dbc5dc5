/*
 * Turns a posture baseline into its file's text and back, and finds what differs between two block
 * fingerprints. One table, kFields, serves both directions: FormatBaseline walks it to write and
 * ParseBaseline looks each key up in it, so the two cannot drift apart in keys. FingerprintOf
 * brings what the controller gave into the form a baseline holds, which lets FingerprintChanges
 * compare field by field.
 */
#include "checks/posture_baseline.h"

#include "checks/baseline_file.h"
#include "checks/key_value_lines.h"
#include "common/checked_output.h"
#include "common/hex.h"
#include "common/integer_conversion.h"
#include "common/text.h"
#include "plc/block_fields.h"

namespace vondrik {

namespace {

// A baseline is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxBaselineBytes = 64 * 1024;

// The leading "#" is what makes ParseKeyValueLines skip these lines; without it they would be
// refused for having no "=".
constexpr std::string_view kHeaderLines[] = {
    "# Posture baseline of vondrik --posture: the state changes are compared with.",
    "# Delete this file, or run the sensor with --posture --accept, to record a new one.",
};

// The format this writer writes. Format 1 (no format line) is every file
// written before the line existed; format 2 added the line and nothing else.
constexpr int kFormat = 2;

using Field = KeyValueField<PostureBaseline>;

// A missing pair becomes an empty value, not a missing line: both checksum fields are required, so
// "program-checksums=" is still written. The bytes 84 01 D6 B2 give "8401D6B2".
std::string OptionalChecksums(const std::optional<std::array<std::uint8_t, 4>>& checksums) {
    return checksums ? HexBytes(*checksums) : std::string();
}

bool ParseOptionalChecksums(std::string_view text, std::optional<std::array<std::uint8_t, 4>>& checksums) {
    // Empty is a valid value here, the one OptionalChecksums writes for a pair the controller did
    // not give. The parser hands it on because these fields are required.
    if (text.empty()) {
        checksums.reset();
        return true;
    }
    // Text that does not give four bytes must fail, not pass as a missing pair: the parser then
    // names the line and the key, as in "invalid program-checksums".
    checksums = BytesOfHex<4>(text);
    return checksums.has_value();
}

// Empty text makes AppendKeyValueLines leave the line out, as the fields using this are never
// required. A value of 0 is a number like any other and is written as "0".
std::string OptionalNumber(const std::optional<std::uint16_t>& number) {
    return number ? std::to_string(*number) : std::string();
}

// Empty: not recorded.
bool ParseOptionalNumber(std::string_view text, std::optional<std::uint16_t>& number) {
    if (text.empty()) {
        number.reset();
        return true;
    }
    number = NumberOf<std::uint16_t>(text);
    return number.has_value();
}

// Every field of the file, in the order written, and the first format that
// requires it. recorded-for and the protection level and mode switch came
// after the first baselines were written, so a file may lack them.
constexpr Field kFields[] = {
    {"recorded", [](const PostureBaseline& b) { return EscapedText(b.recorded); },
     [](std::string_view t, PostureBaseline& b) { return ParseKeptText(t, b.recorded); }},
    {kRecordedForKey, [](const PostureBaseline& b) { return EscapedText(b.recordedFor.value_or("")); },
     [](std::string_view t, PostureBaseline& b) { return ParseKeptText(t, b.recordedFor.emplace()); }, kNeverRequired},
    {"program-checksums", [](const PostureBaseline& b) { return OptionalChecksums(b.programChecksums); },
     [](std::string_view t, PostureBaseline& b) { return ParseOptionalChecksums(t, b.programChecksums); }},
    {"hardware-checksums", [](const PostureBaseline& b) { return OptionalChecksums(b.hardwareChecksums); },
     [](std::string_view t, PostureBaseline& b) { return ParseOptionalChecksums(t, b.hardwareChecksums); }},
    {"protection-level", [](const PostureBaseline& b) { return OptionalNumber(b.protectionLevel); },
     [](std::string_view t, PostureBaseline& b) { return ParseOptionalNumber(t, b.protectionLevel); }, kNeverRequired},
    {"mode-switch", [](const PostureBaseline& b) { return OptionalNumber(b.modeSwitch); },
     [](std::string_view t, PostureBaseline& b) { return ParseOptionalNumber(t, b.modeSwitch); }, kNeverRequired},
    {"block-checksum", [](const PostureBaseline& b) { return ChecksumText(static_cast<int32_t>(b.block.checksum)); },
     [](std::string_view t, PostureBaseline& b) { return t.size() <= 8 && StoreNumberOf(t, b.block.checksum, 16); }},
    {"code-date", [](const PostureBaseline& b) { return EscapedText(b.block.codeDate); },
     [](std::string_view t, PostureBaseline& b) { return ParseKeptText(t, b.block.codeDate); }},
    {"interface-date", [](const PostureBaseline& b) { return EscapedText(b.block.interfaceDate); },
     [](std::string_view t, PostureBaseline& b) { return ParseKeptText(t, b.block.interfaceDate); }},
    {"load-size", [](const PostureBaseline& b) { return std::to_string(b.block.loadSize); },
     [](std::string_view t, PostureBaseline& b) { return StoreNumberOf(t, b.block.loadSize); }},
    {"mc7-size", [](const PostureBaseline& b) { return std::to_string(b.block.mc7Size); },
     [](std::string_view t, PostureBaseline& b) { return StoreNumberOf(t, b.block.mc7Size); }},
    {"version", [](const PostureBaseline& b) { return EscapedText(b.block.version); },
     [](std::string_view t, PostureBaseline& b) { return ParseKeptText(t, b.block.version); }},
    {"author", [](const PostureBaseline& b) { return EscapedText(b.block.author); },
     [](std::string_view t, PostureBaseline& b) { return ParseKeptText(t, b.block.author); }},
    {"family", [](const PostureBaseline& b) { return EscapedText(b.block.family); },
     [](std::string_view t, PostureBaseline& b) { return ParseKeptText(t, b.block.family); }},
    {"header", [](const PostureBaseline& b) { return EscapedText(b.block.header); },
     [](std::string_view t, PostureBaseline& b) { return ParseKeptText(t, b.block.header); }},
};

}  // namespace

// A new member of BlockFingerprint has to be filled here, compared in FingerprintChanges and
// listed in kFields. One left out of the comparison would change without being reported.
BlockFingerprint FingerprintOf(const BlockInformation& info) {
    BlockFingerprint fingerprint;
    // Held unsigned, the type the hex text is parsed into. The writers cast it back to int32_t for
    // ChecksumText, and the round trip keeps all 32 bits.
    fingerprint.checksum = static_cast<std::uint32_t>(info.checksum);
    fingerprint.codeDate = info.codeDate;
    fingerprint.interfaceDate = info.interfaceDate;
    fingerprint.loadSize = info.loadSize;
    fingerprint.mc7Size = info.mc7Size;
    // Kept as text such as "1.2", the form the file holds, so a fresh fingerprint and one read
    // back compare as equal strings.
    fingerprint.version = VersionText(info.version);
    fingerprint.author = info.author;
    fingerprint.family = info.family;
    fingerprint.header = info.header;
    return fingerprint;
}

std::vector<FingerprintChange> FingerprintChanges(const BlockFingerprint& before, const BlockFingerprint& after) {
    std::vector<FingerprintChange> changes;
    // The raw texts decide whether a field changed; escaping is only for what is shown. Checksums
    // 3A5F and 3A60 add {"checksum", "3A5F", "3A60"}, while equal values add nothing, so equal
    // fingerprints give an empty list.
    const auto compare = [&changes](std::string what, const std::string& was, const std::string& is) {
        if (was != is) changes.push_back({std::move(what), EscapedText(was), EscapedText(is)});
    };
    compare("checksum", ChecksumText(static_cast<int32_t>(before.checksum)),
            ChecksumText(static_cast<int32_t>(after.checksum)));
    compare("code date", before.codeDate, after.codeDate);
    compare("interface date", before.interfaceDate, after.interfaceDate);
    compare("load size", std::to_string(before.loadSize), std::to_string(after.loadSize));
    compare("MC7 size", std::to_string(before.mc7Size), std::to_string(after.mc7Size));
    compare("version", before.version, after.version);
    compare("author", before.author, after.author);
    compare("family", before.family, after.family);
    compare("header", before.header, after.header);
    return changes;
}

// PostureBaselinePath in the posture check joins type, number and ending in the same way; change
// one and the other has to follow, or the two name different files for one block.
std::string BaselineFileName(std::string_view profileArgument, std::string_view blockType, std::int32_t blockNumber) {
    return ProfileStem(profileArgument) + "." + std::string(blockType) + std::to_string(blockNumber) + ".Baseline";
}

std::string FormatBaseline(const PostureBaseline& baseline) {
    std::string text;
    // The format line has to precede the fields, since the parser refuses it once another key was
    // seen. Lines starting with "#" do not count as such, but the line is written first of all.
    AppendFormatLine(kFormat, text);
    for (const std::string_view line : kHeaderLines) {
        text += line;
        text += kLineEnd;
    }
    AppendKeyValueLines<PostureBaseline>(baseline, kFields, text);
    return text;
}

// Passing kFormat as the newest format refuses a file saying "format=3" and takes formats 1 and 2.
// A field that becomes required later needs kFormat raised to 3 and requiredSince set to 3; with
// requiredSince left at its default of 1, every older file would fail with "no" and the key.
std::optional<PostureBaseline> ParseBaseline(std::string_view text, std::string& problem) {
    return ParseKeyValueLines<PostureBaseline>(text, kFields, kFormat, problem);
}

// The difference between Missing and Unreadable matters to OpenKeptFile: a missing file makes the
// run record a new baseline, while an unreadable one ends in a trouble and is not recorded over
// unless the user accepts.
BaselineFile ReadBaselineFile(const std::string& path) {
    return ReadParsedKeptFile<PostureBaseline>(path, kMaxBaselineBytes, ParseBaseline);
}

// Goes around KeptFileCommit, so the write does not wait for the document. ApplyBaseline stages
// the same FormatBaseline text through RecordKeptFile instead, which leaves the old file in place
// if the run's output is lost.
std::optional<std::string> WriteBaselineFile(const std::string& path, const PostureBaseline& baseline) {
    return WriteKeptFile(path, FormatBaseline(baseline));
}

}  // namespace vondrik
