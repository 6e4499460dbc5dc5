/*
 * Times one read of the controller's block list, compares the list with the accepted program
 * baseline, and reports counts, a message and one finding for each changed block. The list is
 * sorted before it is recorded or compared, so the file and the comparison see the same form. User
 * blocks are counted, while added or removed system blocks just raise a flag. If the baseline
 * cannot be opened or written, the check still reports the number of blocks and the read time.
 */
#include "checks/web_program_check.h"

#include <chrono>

#include "checks/kept_file_flow.h"
#include "checks/program_check.h"
#include "checks/web_own_session.h"
#include "checks/web_program_baseline.h"
#include "checks/web_rights.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

constexpr KeptFileKind kBaselineKind{"Program baseline", "Baseline", "program baseline", "run with --program --accept",
                                     ""};

constexpr std::string_view kCountUnit = "Blocks";
constexpr std::string_view kFlagUnit = "Set";
constexpr std::string_view kTimeUnit = "ms";
constexpr long kMostBlocks = 5 * 65536L;
constexpr long kLongestReadTime = 3600000;
constexpr std::size_t kMaxMessageLength = 2000;

// Said in every message of this route.
constexpr std::string_view kNotVisible = "edits within a block are not visible on the web route";

// Blocks of these types are kept out of the user counts.
bool IsSystemType(const std::string& type) { return type == "sfc" || type == "sfb"; }

long UserBlocks(const std::vector<WebCodeBlock>& blocks) {
    long count = 0;
    for (const WebCodeBlock& block : blocks) count += IsSystemType(block.type) ? 0 : 1;
    return count;
}

CheckChannel Number(std::string_view name, std::string_view label, long value, std::string_view unit,
                    ChannelLimits limits) {
    return {std::string(name), std::string(label), std::to_string(value), std::string(unit), std::move(limits), {}};
}

// Sets the top of the value range and no limit, so the channel informs without raising an alarm.
ChannelLimits RangeOnly(long highest) {
    ChannelLimits limits;
    limits.highest = highest;
    return limits;
}

// The upper limit is 0, so a value of 1 already exceeds it; highest is again the range of the
// value and not a limit.
ChannelLimits AboveZero(std::string message, std::string reason, long highest) {
    ChannelLimits limits{std::nullopt, 0, std::move(message), std::move(reason)};
    limits.highest = highest;
    return limits;
}

// User and system blocks of a list, apart.
std::vector<WebCodeBlock> Only(const std::vector<WebCodeBlock>& blocks, bool system) {
    std::vector<WebCodeBlock> chosen;
    for (const WebCodeBlock& block : blocks) {
        if (IsSystemType(block.type) == system) chosen.push_back(block);
    }
    return chosen;
}

// With compared false the four change channels are left out, since zeros would claim that nothing
// had changed. If FC 2, FC 3 and SFC 65 were added, "blocks_added" is 2 and
// "system_blocks_changed" is 1.
std::vector<CheckChannel> Channels(const std::vector<WebCodeBlock>& blocks, const WebProgramComparison& comparison,
                                   long readTime, bool compared) {
    // The renames stay empty here because they are pairs, which Only cannot filter; they are
    // counted just below.
    const WebProgramComparison user{Only(comparison.added, false), Only(comparison.removed, false), {}};
    long renamed = 0;
    // The type after the change is enough, as CompareCodeBlocks pairs blocks of the same type and
    // number.
    for (const auto& [before, after] : comparison.renamed) renamed += IsSystemType(after.type) ? 0 : 1;
    const bool systemChanged = !Only(comparison.added, true).empty() || !Only(comparison.removed, true).empty();
    std::vector<CheckChannel> channels{
        Number("Code Blocks", "code_blocks", UserBlocks(blocks), kCountUnit, RangeOnly(kMostBlocks))};
    if (compared) {
        channels.push_back(Number("Blocks Added", "blocks_added", static_cast<long>(user.added.size()), kCountUnit,
                                  AboveZero("Blocks added since baseline", "blocks added", kMostBlocks)));
        channels.push_back(Number("Blocks Removed", "blocks_removed", static_cast<long>(user.removed.size()),
                                  kCountUnit,
                                  AboveZero("Blocks removed since baseline", "blocks removed", kMostBlocks)));
        channels.push_back(Number("Blocks Renamed", "blocks_renamed", renamed, kCountUnit,
                                  AboveZero("Blocks renamed since baseline", "blocks renamed", kMostBlocks)));
        channels.push_back(Number("System Blocks Changed", "system_blocks_changed", systemChanged ? 1 : 0, kFlagUnit,
                                  AboveZero("System blocks changed since baseline", "system blocks changed", 1)));
    }
    channels.push_back(Number("Read Time", "read_time", readTime, kTimeUnit, RangeOnly(kLongestReadTime)));
    return channels;
}

std::vector<std::string> Names(const std::vector<WebCodeBlock>& blocks) {
    std::vector<std::string> names;
    for (const WebCodeBlock& block : blocks) names.push_back(CodeBlockName(block));
    return names;
}

// The block as a finding names it: "FC 2", its type and number.
FindingBlock FindingBlockOf(const WebCodeBlock& block) {
    return {UpperAscii(block.type) + " " + std::to_string(block.number), UpperAscii(block.type), block.number,
            IsSystemType(block.type)};
}

// "added: FC 2 (Pumps)", "removed: FB 1" and the renames, one finding each.
std::vector<Finding> Findings(const WebProgramComparison& comparison) {
    // The findings follow the order of ChangesText: added, removed, renamed. User and system
    // blocks both get one, unlike in the channels, which keep them apart.
    std::vector<Finding> findings;
    // Adds the name as a field of its own, because FindingBlockOf carries type and number alone. A
    // block without a name gets a default FindingValue instead of an empty text.
    const auto named = [](Finding finding, const WebCodeBlock& block) {
        finding.fields.push_back(
            {"block_name", block.name.empty() ? FindingValue() : FindingValue(AsUtf8(block.name))});
        return finding;
    };
    for (const WebCodeBlock& block : comparison.added) {
        findings.push_back(named(BlockAddedFinding("added: " + CodeBlockName(block), FindingBlockOf(block)), block));
    }
    for (const WebCodeBlock& block : comparison.removed) {
        findings.push_back(
            named(BlockRemovedFinding("removed: " + CodeBlockName(block), FindingBlockOf(block)), block));
    }
    // The finding refers to the block as it is now, with the old and new names passed along, so
    // the block_name field is not added here.
    for (const auto& [before, after] : comparison.renamed) {
        findings.push_back(BlockRenamedFinding("renamed: " + CodeBlockName(before) + " -> " + AsUtf8(after.name),
                                               FindingBlockOf(after), AsUtf8(before.name), AsUtf8(after.name)));
    }
    return findings;
}

// Gives text such as "added: FC 2 (Pumps), FC 3; removed: FB 1; renamed: FC 5 (Old) -> New". A
// kind of change without blocks is left out, and without any change the text is empty.
std::string ChangesText(const WebProgramComparison& comparison) {
    std::vector<std::string> sections;
    const auto add = [&sections](std::string_view label, const std::vector<std::string>& items) {
        if (!items.empty()) sections.push_back(std::string(label) + ": " + JoinedNonEmpty(items, ", "));
    };
    add("added", Names(comparison.added));
    add("removed", Names(comparison.removed));
    std::vector<std::string> renamed;
    for (const auto& [before, after] : comparison.renamed) {
        renamed.push_back(CodeBlockName(before) + " -> " + AsUtf8(after.name));
    }
    add("renamed", renamed);
    return JoinedNonEmpty(sections, "; ");
}

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

// Ends early on a failed session or a missing list, and both come before the baseline file is
// opened, so neither can lead to a recording.
CheckResult RunWebProgramCheck(const CheckContext& context) {
    const auto start = std::chrono::steady_clock::now();
    const WebProgramReading reading = context.web->ReadWebProgram();
    // Taken right after the read, so the time for sorting and for the baseline file is not
    // included.
    const long readTime = MillisecondsSince(start);
    if (reading.session.failure) return PlcErrorResult("Program", *reading.session.failure);
    // A list that was not given differs from an empty one. An empty list goes on to the
    // comparison, where each block of the baseline then shows as removed.
    if (!reading.codeBlocks) {
        const ListOutcome& outcome = reading.codeBlocksOutcome;
        const std::string advice = RightMissing(outcome) ? std::string(RightsRemedy(reading.session.user)) : "";
        CheckResult result = ErrorResult(
            outcome.failure || !outcome.problem.empty() ? CheckErrorKind::NotSupported : CheckErrorKind::Controller,
            "Program: the code blocks were not listed: " + outcome.problem + advice);
        RecordOwnSession(context, reading.ownSession, result);
        return result;
    }
    // CompareCodeBlocks needs this order, and ParseWebProgramBaseline would refuse a recorded file
    // without it. Duplicates are gone before anything is counted.
    const std::vector<WebCodeBlock> blocks = SortedCodeBlocks(*reading.codeBlocks);
    const std::string path = ProgramBaselinePath(context);
    KeptFileOpening<WebProgramBaseline> opening =
        OpenKeptFile<WebProgramBaseline>(kBaselineKind, path, context.owner, context.accept, context.keptFiles,
                                         context.deadline, context.trace, ReadWebProgramBaselineFile);
    bool recorded = false;
    if (opening.record && !opening.trouble) {
        WebProgramBaseline baseline;
        baseline.recorded = RecordingTime();
        baseline.recordedFor = context.owner;
        baseline.blocks = blocks;
        baseline.blockCount = blocks.size();
        // A failed write lands in opening.trouble like a failed opening, so the branch below
        // reports either one.
        opening.trouble = RecordKeptFile(kBaselineKind, path, FormatWebProgramBaseline(baseline), context.keptFiles,
                                         context.trace, opening.recordedHow);
        recorded = !opening.trouble;
    }
    const std::string head = "(SPS) " + context.description + " - ";
    CheckResult result;
    if (opening.trouble) {
        result.channels = Channels(blocks, {}, readTime, false);
        result.message = head + std::to_string(UserBlocks(blocks)) + " code blocks listed: baseline not compared - " +
                         std::string(kNotVisible);
        result.fileProblems.push_back({opening.trouble->text, opening.trouble->reason});
        RecordOwnSession(context, reading.ownSession, result);
        return result;
    }
    // Without an earlier baseline the comparison is empty, so the change channels are present and
    // show 0.
    const WebProgramComparison comparison =
        opening.recorded ? CompareCodeBlocks(opening.recorded->blocks, blocks) : WebProgramComparison{};
    if (opening.recorded) {
        context.trace.Trace(comparison.Empty()
                                ? "ZRN Baseline unchanged (recorded " + EscapedText(opening.recorded->recorded) + ")"
                                : "ZRN Baseline changed: " + ChangesText(comparison));
    }
    result.channels = Channels(blocks, comparison, readTime, true);
    // The recording is tested first, because the empty comparison after a first recording would
    // otherwise read "no changes".
    const std::string found = recorded             ? "baseline recorded"
                              : comparison.Empty() ? "no changes"
                                                   : ChangesText(comparison);
    // The limit shortens the message alone; the channels and findings are built from the whole
    // comparison.
    result.message =
        CutText(head + found + ", " + std::to_string(UserBlocks(blocks)) + " code blocks - " + std::string(kNotVisible),
                kMaxMessageLength, "...");
    result.findings = Findings(comparison);
    RecordOwnSession(context, reading.ownSession, result);
    return result;
}

}  // namespace vondrik
