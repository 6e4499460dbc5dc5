/*
 * Writes a posture baseline as key=value text, reads it back, and condenses a code-block list into
 * one short value. A single field table drives both directions, so a key added there is written
 * and parsed without further code. The format number and header lines go in front of the fields,
 * and the reader is given the same format number and a size limit for the file.
 */
#include "checks/web_posture_baseline.h"

#include <algorithm>
#include <cstdio>

#include "checks/key_value_lines.h"
#include "common/checked_output.h"

namespace vondrik {

namespace {

constexpr std::size_t kMaxBaselineBytes = 16 * 1024;
constexpr int kFormat = 1;

constexpr std::string_view kHeaderLines[] = {
    "# Posture baseline of vondrik --posture over the web route: what the controller's web server said when the",
    "# posture was accepted. Delete this file, or run the sensor with --posture --accept, to record a new one.",
};

using Field = KeyValueField<WebPostureBaseline>;

// The member is a template argument, so neither lambda captures anything and the table below can
// stay constexpr.
template <std::string WebPostureBaseline::*member>
constexpr Field TextField(std::string_view key, int required = kNeverRequired) {
    return {key, [](const WebPostureBaseline& b) { return EscapedText(b.*member); },
            [](std::string_view t, WebPostureBaseline& b) { return ParseKeptText(t, b.*member); }, required};
}

// An absent recordedFor is written as empty text, while parsing its key fills the optional.
constexpr Field kFields[] = {
    TextField<&WebPostureBaseline::recorded>("recorded", kFirstFormat),
    {kRecordedForKey, [](const WebPostureBaseline& b) { return EscapedText(b.recordedFor.value_or("")); },
     [](std::string_view t, WebPostureBaseline& b) { return ParseKeptText(t, b.recordedFor.emplace()); },
     kNeverRequired},
    TextField<&WebPostureBaseline::cpuId>("cpu-id"),
    TextField<&WebPostureBaseline::cpuType>("cpu-type"),
    TextField<&WebPostureBaseline::orderNumber>("order-number"),
    TextField<&WebPostureBaseline::firmware>("firmware"),
    TextField<&WebPostureBaseline::codeBlocks>("code-blocks"),
    TextField<&WebPostureBaseline::failsafeSignature>("f-signature"),
    TextField<&WebPostureBaseline::programLogged>("program-logged"),
    TextField<&WebPostureBaseline::configurationLogged>("configuration-logged"),
};

}  // namespace

std::string FormatWebPostureBaseline(const WebPostureBaseline& baseline) {
    std::string text;
    AppendFormatLine(kFormat, text);
    for (const std::string_view line : kHeaderLines) {
        text += line;
        text += kLineEnd;
    }
    AppendKeyValueLines<WebPostureBaseline>(baseline, kFields, text);
    return text;
}

std::optional<WebPostureBaseline> ParseWebPostureBaseline(std::string_view text, std::string& problem) {
    return ParseKeyValueLines<WebPostureBaseline>(text, kFields, kFormat, problem);
}

ParsedKeptFile<WebPostureBaseline> ReadWebPostureBaselineFile(const std::string& path) {
    return ReadParsedKeptFile<WebPostureBaseline>(path, kMaxBaselineBytes, ParseWebPostureBaseline);
}

// Sorts a copy, so the order in which the controller lists the blocks does not matter. Duplicates
// stay in and count. An empty list never enters the loop and gives "0:CBF29CE484222325", the start
// value itself.
std::string CodeBlocksDigest(const std::vector<WebCodeBlock>& blocks) {
    std::vector<WebCodeBlock> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](std::string_view text) {
        for (const char c : text) {
            // Without the cast a signed char above 0x7F would be sign-extended and flip the upper
            // bits of the hash too.
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3ULL;
        }
        // Without it, number 1 with name "2x" and number 12 with name "x" would feed in the same
        // bytes.
        hash ^= 0xFF;  // a separator no text holds
        hash *= 0x100000001b3ULL;
    };
    for (const WebCodeBlock& block : sorted) {
        mix(block.type);
        mix(std::to_string(block.number));
        mix(block.name);
    }
    // Sixteen hex digits and the terminating null.
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llX", static_cast<unsigned long long>(hash));
    return std::to_string(sorted.size()) + ":" + digest;
}

}  // namespace vondrik
