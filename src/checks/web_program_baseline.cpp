/*
 * Keeps the controller's code-block list as one line of text, reads it back under strict checks,
 * and finds the differences between two lists. Type and number identify a block and the name is
 * just an attribute, which is what makes a rename recognisable. CompareCodeBlocks relies on both
 * lists being sorted by that key without duplicates: SortedCodeBlocks brings a fresh list into
 * that form, and the parser refuses a file that is not in it.
 */
#include "checks/web_program_baseline.h"

#include <algorithm>

#include "checks/key_value_lines.h"
#include "common/checked_output.h"
#include "common/integer_conversion.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

// 65536 blocks of five types with names: a few megabytes at most.
constexpr std::size_t kMaxBaselineBytes = 8 * 1024 * 1024;
// 327680 blocks; ParseBlocks refuses a list that goes on beyond that.
constexpr std::size_t kMostBlocks = 5 * 65536;
constexpr int kFormat = 1;

constexpr std::string_view kHeaderLines[] = {
    "# Program baseline of vondrik --program over the web route: the code blocks changes are compared with.",
    "# Delete this file, or run the sensor with --program --accept, to record a new one.",
};

// A name in one word: blanks as "\x20" besides what EscapedText writes.
std::string NameWord(std::string_view name) {
    // A blank separates the blocks in the line, so one inside a name would cut the entry in two.
    // "My Block" becomes "My\x20Block".
    std::string word;
    for (const char c : EscapedText(name)) word += c == ' ' ? std::string("\\x20") : std::string(1, c);
    return word;
}

std::string BlocksText(const WebProgramBaseline& baseline) {
    std::string text;
    for (const WebCodeBlock& block : baseline.blocks) {
        text +=
            (text.empty() ? "" : " ") + block.type + ":" + std::to_string(block.number) + ":" + NameWord(block.name);
    }
    return text;
}

// Such a type can hold neither the colon nor the blank that ParseBlocks splits at.
bool ValidType(std::string_view type) {
    if (type.empty() || type.size() > 8) return false;
    return std::all_of(type.begin(), type.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// For "fb:1:Conveyor ob:1:Main" the first word ends at 13 and its colons are at 2 and 4, so the
// number is the one character at 3. The name is all that follows the second colon and may hold
// colons itself. An empty text is a valid, empty list.
bool ParseBlocks(std::string_view text, WebProgramBaseline& baseline) {
    baseline.blocks.clear();
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        const std::size_t first = word.find(':');
        // A missing first colon is passed on as npos, so the next line tests for both at once.
        // Adding 1 to npos would wrap to 0.
        const std::size_t second = first == std::string_view::npos ? first : word.find(':', first + 1);
        if (second == std::string_view::npos || baseline.blocks.size() == kMostBlocks) return false;
        WebCodeBlock block;
        block.type = std::string(word.substr(0, first));
        const std::optional<std::string> name = UnescapedText(word.substr(second + 1));
        if (!ValidType(block.type) || !StoreNumberOf(word.substr(first + 1, second - first - 1), block.number) ||
            block.number > 65535 || !name) {
            return false;
        }
        block.name = *name;
        baseline.blocks.push_back(std::move(block));
        if (blank == std::string_view::npos) break;
        text.remove_prefix(blank + 1);
        // A blank has to be followed by another block. Two blanks in a row are refused as well,
        // since the empty word between them has no colon.
        if (text.empty()) return false;
    }
    return true;
}

using Field = KeyValueField<WebProgramBaseline>;

// The block count is written from the list itself but read into blockCount, which leaves the two
// independent after parsing so that they can be checked against each other.
constexpr Field kFields[] = {
    {"recorded", [](const WebProgramBaseline& b) { return EscapedText(b.recorded); },
     [](std::string_view t, WebProgramBaseline& b) { return ParseKeptText(t, b.recorded); }},
    {kRecordedForKey, [](const WebProgramBaseline& b) { return EscapedText(b.recordedFor.value_or("")); },
     [](std::string_view t, WebProgramBaseline& b) { return ParseKeptText(t, b.recordedFor.emplace()); },
     kNeverRequired},
    {"code-blocks", BlocksText, ParseBlocks},
    {"block-count", [](const WebProgramBaseline& b) { return std::to_string(b.blocks.size()); },
     [](std::string_view t, WebProgramBaseline& b) { return StoreNumberOf(t, b.blockCount); }},
};

bool SameKey(const WebCodeBlock& a, const WebCodeBlock& b) { return a.type == b.type && a.number == b.number; }

// Types are ordered as text, so "fb" comes before "fc" and "fc" before "ob". It has to use the
// same two members as SameKey, or duplicates would not end up side by side.
bool KeyLess(const WebCodeBlock& a, const WebCodeBlock& b) {
    return a.type != b.type ? a.type < b.type : a.number < b.number;
}

}  // namespace

std::string FormatWebProgramBaseline(const WebProgramBaseline& baseline) {
    std::string text;
    AppendFormatLine(kFormat, text);
    for (const std::string_view line : kHeaderLines) {
        text += line;
        text += kLineEnd;
    }
    AppendKeyValueLines<WebProgramBaseline>(baseline, kFields, text);
    return text;
}

std::optional<WebProgramBaseline> ParseWebProgramBaseline(std::string_view text, std::string& problem) {
    std::optional<WebProgramBaseline> baseline =
        ParseKeyValueLines<WebProgramBaseline>(text, kFields, kFormat, problem);
    // A line cut exactly between two blocks still parses, and just the count shows the loss.
    if (baseline && baseline->blockCount != baseline->blocks.size()) {
        problem = "block-count " + std::to_string(baseline->blockCount) + " but " +
                  std::to_string(baseline->blocks.size()) + " blocks";
        return std::nullopt;
    }
    // Sorting and dropping duplicates leaves a list unchanged if it was already in order with each
    // key once. The merge in CompareCodeBlocks would report false additions and removals on any
    // other list.
    if (baseline && SortedCodeBlocks(baseline->blocks) != baseline->blocks) {
        problem = "the blocks are not sorted, or a block is listed twice";
        return std::nullopt;
    }
    return baseline;
}

ParsedKeptFile<WebProgramBaseline> ReadWebProgramBaselineFile(const std::string& path) {
    return ReadParsedKeptFile<WebProgramBaseline>(path, kMaxBaselineBytes, ParseWebProgramBaseline);
}

std::vector<WebCodeBlock> SortedCodeBlocks(std::vector<WebCodeBlock> blocks) {
    // The sort is stable, so of two entries with the same type and number the one listed first is
    // kept. std::unique removes just neighbours and therefore needs the sorted list.
    std::stable_sort(blocks.begin(), blocks.end(), KeyLess);
    blocks.erase(std::unique(blocks.begin(), blocks.end(), SameKey), blocks.end());
    return blocks;
}

// Walks both lists in step and always takes the smaller key. With FB 1 and FC 2 (Pumps) before, FC
// 2 (Pump) and FC 3 after: FB 1 is smaller than FC 2 and is removed, FC 2 meets FC 2 under another
// name and is renamed, and FC 3 is left over and added.
WebProgramComparison CompareCodeBlocks(const std::vector<WebCodeBlock>& before,
                                       const std::vector<WebCodeBlock>& after) {
    WebProgramComparison comparison;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < before.size() || j < after.size()) {
        // The tests for the end of a list come first, so that neither index is used past its list.
        if (j == after.size() || (i < before.size() && KeyLess(before[i], after[j]))) {
            comparison.removed.push_back(before[i++]);
        } else if (i == before.size() || KeyLess(after[j], before[i])) {
            comparison.added.push_back(after[j++]);
        } else {
            if (before[i].name != after[j].name) comparison.renamed.emplace_back(before[i], after[j]);
            ++i;
            ++j;
        }
    }
    return comparison;
}

std::string CodeBlockName(const WebCodeBlock& block) {
    return UpperAscii(block.type) + " " + std::to_string(block.number) +
           (block.name.empty() ? std::string() : " (" + AsUtf8(block.name) + ")");
}

}  // namespace vondrik
