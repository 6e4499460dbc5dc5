/*
 * Reads a controller's block list and user block information, merges them into one sorted vector,
 * compares that with the baseline file and turns the outcome into a check result. RunProgramCheck
 * drives the steps in a fixed order: list, read information, merge, then hand the blocks to
 * ApplyProgramBaseline, which opens the file, compares, calls the optional content hook and stages
 * a new baseline if one is due. An incomplete listing or reading, or one with every information
 * refused, returns before the baseline is opened, so it can neither be compared nor recorded. Web
 * contexts take a separate check.
 */
#include "checks/program_check.h"

#include <chrono>
#include <map>

#include "checks/baseline_file.h"
#include "checks/kept_file_flow.h"
#include "checks/program_content.h"
#include "checks/web_program_check.h"

namespace vondrik {

namespace {

constexpr KeptFileKind kBaselineKind{"Program baseline", "Baseline", "program baseline", "run with --accept", ""};

// The channels that stand for a comparison with the baseline, left out when
// none was made.
bool ComparesWithBaseline(std::string_view label) {
    // These labels must match the ones ProgramChannels gives. A comparison channel missing here
    // would still be reported by a run whose baseline could not be used.
    return label == "blocks_changed" || label == "blocks_added" || label == "blocks_removed" ||
           label == "system_blocks_changed";
}

// Stages blocks as the new baseline; a text its own reader would refuse is
// never written.
std::optional<KeptFileTrouble> Record(const std::string& path, std::string_view owner,
                                      const std::vector<ProgramBlock>& blocks, KeptFileCommit& files, TraceLog& trace,
                                      std::string_view how) {
    ProgramBaseline baseline;
    baseline.recorded = RecordingTime();
    baseline.recordedFor = std::string(owner);
    baseline.blocks = blocks;
    const std::string text = FormatProgramBaseline(baseline);
    // The size is tested on the finished text, before anything is staged, so a refused text leaves
    // files without a new entry from here.
    if (const std::optional<std::string> problem = ProgramBaselineTextProblem(text)) {
        return NotWrittenTrouble(kBaselineKind, path, *problem, trace);
    }
    return RecordKeptFile(kBaselineKind, path, text, files, trace, how);
}

// "1 changed, 2 added, system blocks changed" for the trace.
std::string ComparisonSummary(const ProgramComparison& comparison) {
    // The three counts are printed even when zero, as in "1 changed, 0 added, 0 removed"; system
    // blocks only get a suffix without a count.
    std::string text = std::to_string(comparison.changed.size()) + " changed, " +
                       std::to_string(comparison.added.size()) + " added, " +
                       std::to_string(comparison.removed.size()) + " removed";
    return text + (comparison.SystemChanged() ? ", system blocks changed" : "");
}

// "after its first part", "after its first 3 parts".
std::string PartsText(std::int32_t parts) {
    return parts == 1 ? "after its first part" : "after its first " + std::to_string(parts) + " parts";
}

// The error of a listing that did not end: a refusal of the first request
// means the controller does not list (that type of) its blocks; one of a
// follow-up broke off a list it had begun to send, a comparison not made.
CheckResult ListingError(const ProgramListing& listing) {
    const std::string why = listing.failure ? listing.failure->problemText : std::string();
    const std::string what =
        listing.failedType ? std::string(kListedTypeNames[*listing.failedType]) + " blocks" : std::string("blocks");
    // This test comes before the refusal test because a follow-up request can be refused too. In
    // the other order, a list that had begun to arrive would be reported as one the controller
    // does not support.
    if (listing.BrokenOff()) {
        CheckResult result =
            ErrorResult(CheckErrorKind::Controller, "Program: the controller broke off the list of its " + what + " " +
                                                        PartsText(listing.partsBeforeFailure) + " (" + why +
                                                        "): nothing compared or recorded");
        result.comparisonNotMade = true;
        result.notChecked = {"program not compared"};
        return result;
    }
    if (listing.failure && IsRefusal(*listing.failure)) {
        return ErrorResult(CheckErrorKind::NotSupported,
                           "Program: the controller does not list its " + what + " (" + why + ")");
    }
    const std::string step = listing.failedType ? "the list of its " + what : std::string("the number of its blocks");
    return ErrorResult(CheckErrorKind::Controller, "Program: " + step + " could not be read: " + why);
}

// "information refused for 84 of 84 blocks (0xD209)" when the controller
// refused the information of every user block it listed: a reading with
// nothing to compare, which must neither pass for "no changes" nor become a
// baseline. The code is the first block's; "and others" when they differ.
std::optional<std::string> EveryInformationRefused(const BlockReading& reading) {
    // With no reads there is nothing refused: a program without user blocks, or a route that gives
    // lists only, goes on to the comparison.
    if (reading.reads.empty()) return std::nullopt;
    bool sameCode = true;
    for (const BlockInformationRead& read : reading.reads) {
        // One block whose information was read is enough to go on: with 83 of 84 refused, the run
        // is still compared and the 83 keep their refusal texts.
        if (!read.failure) return std::nullopt;
        // The front read is the first one the loop tests, so its failure is known to be set when
        // it is dereferenced here.
        sameCode = sameCode && read.failure->routeCode == reading.reads.front().failure->routeCode;
    }
    std::string code = reading.reads.front().failure->problemText;
    // The prefix is cut so that "error 0xD209" reads "0xD209" inside the brackets; a text without
    // it is used whole.
    if (code.starts_with("error ")) code.erase(0, 6);
    const std::string count = std::to_string(reading.reads.size());
    return "information refused for " + count + " of " + count + " blocks (" + code + (sameCode ? ")" : " and others)");
}

// The steady clock keeps the duration right when the system time is set during a run. Fractions
// are cut off: 1.9 ms gives 1.
long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

std::string ProgramBaselinePath(const CheckContext& context) {
    return context.fileStem + std::string(kProgramBaselineEnding);
}

std::vector<ProgramBlock> ProgramBlocksOf(const ProgramListing& listing, const BlockReading& reading) {
    // The map does two jobs: it keeps one entry per key, and walking it yields the key order the
    // baseline needs.
    std::map<BlockKey, ProgramBlock> blocks;
    for (std::size_t type = 0; type < kListedTypeCount; ++type) {
        for (const ListedBlock& entry : listing.lists[type]) {
            ProgramBlock block;
            block.key = {static_cast<std::uint8_t>(type), entry.number};
            block.listFlags = entry.listFlags;
            block.language = entry.language;
            // emplace leaves an existing entry alone, so the first listing of a repeated block
            // wins.
            blocks.emplace(block.key, block);
        }
    }
    for (const BlockInformationRead& read : reading.reads) {
        // The range is tested before the cast below, since an index such as 256 would narrow to 0
        // and hit a block of another type.
        if (read.typeIndex >= kListedTypeCount) continue;
        const auto found = blocks.find({static_cast<std::uint8_t>(read.typeIndex), read.number});
        // Information for a block that was not listed is dropped; the lists alone decide which
        // blocks exist.
        if (found == blocks.end()) continue;
        ProgramBlock& block = found->second;
        if (read.failure) {
            block.refusal = read.failure->problemText;
            continue;
        }
        block.flags = read.info.flags;
        block.security = read.info.security;
        block.fingerprint = FingerprintOf(read.info);
    }
    std::vector<ProgramBlock> sorted;
    sorted.reserve(blocks.size());
    for (auto& [key, block] : blocks) sorted.push_back(std::move(block));
    return sorted;
}

ProgramOutcome ApplyProgramBaseline(const std::string& path, std::string_view owner, bool accept,
                                    const std::vector<ProgramBlock>& blocks, KeptFileCommit& files,
                                    const Deadline& deadline, TraceLog& trace, const BeforeRecording& beforeRecording) {
    KeptFileOpening<ProgramBaseline> opening = OpenKeptFile<ProgramBaseline>(kBaselineKind, path, owner, accept, files,
                                                                             deadline, trace, ReadProgramBaselineFile);
    ProgramOutcome outcome;
    if (opening.trouble) {
        outcome.trouble = std::move(opening.trouble);
        return outcome;
    }
    // This test and the one on record are independent. When an accepting run has an old baseline
    // as well, the changes against it are still worked out before it is replaced; without one the
    // comparison stays empty.
    if (opening.recorded) {
        outcome.comparison = CompareProgram(opening.recorded->blocks, blocks);
        trace.Trace(outcome.comparison.Empty()
                        ? "ZRN Baseline unchanged (recorded " + EscapedText(opening.recorded->recorded) + ")"
                        : "ZRN Baseline changed: " + ComparisonSummary(outcome.comparison));
    }
    std::map<BlockKey, Sha256Digest> hashes;
    // The hook runs after the comparison, which it takes as input, and before recording, which
    // needs its hashes. When nothing is recorded, the hashes it returns are not used here.
    if (beforeRecording)
        hashes = beforeRecording(opening.record ? nullptr : &opening.recorded->blocks, outcome.comparison);
    if (opening.record) {
        // The hashes go into a copy, so the caller's blocks stay as they were read. A block
        // without a hash keeps an empty contentHash.
        std::vector<ProgramBlock> recorded = blocks;
        for (ProgramBlock& block : recorded) {
            const auto found = hashes.find(block.key);
            if (found != hashes.end()) block.contentHash = found->second;
        }
        outcome.trouble = Record(path, owner, recorded, files, trace, opening.recordedHow);
        // True means the new text was staged without trouble; the file itself is written later
        // through files.
        outcome.baselineRecorded = !outcome.trouble;
    }
    return outcome;
}

CheckResult RunProgramCheck(const CheckContext& context) {
    if (context.web) return RunWebProgramCheck(context);
    if (context.logo) {
        return ErrorResult(CheckErrorKind::NotSupported,
                           "Program: the controller does not list its blocks (a LOGO!: not asked)");
    }
    const auto start = std::chrono::steady_clock::now();
    const ProgramListing listing = context.controller.ListProgram();
    // A partial list must not go further: blocks absent from it would count as removed.
    if (listing.failure) {
        if (listing.BrokenOff()) context.trace.Trace("ZRN Baseline not compared: a list was broken off");
        return ListingError(listing);
    }
    // A route that lists its blocks without their information compares the
    // lists alone.
    const BlockReading reading =
        listing.informationReadable ? context.controller.ReadUserBlocks(listing) : BlockReading{};
    // Taken here so that the time covers listing and reading only, not waiting for the baseline's
    // lock or the content step.
    const long readTime = MillisecondsSince(start);
    // This failure ended the reading as a whole. A refusal of a single block sits in that block's
    // own read and does not lead here.
    if (reading.failure) {
        context.trace.Trace("ZRN Baseline not compared: the blocks were not all read");
        CheckResult result =
            ErrorResult(CheckErrorKind::Controller,
                        "Program: " + std::to_string(reading.finished) + " of " + std::to_string(reading.reads.size()) +
                            " blocks read (" + reading.failure->problemText + "): nothing compared or recorded");
        result.comparisonNotMade = true;
        result.notChecked = {"program not compared"};
        return result;
    }
    const std::vector<ProgramBlock> blocks = ProgramBlocksOf(listing, reading);
    if (const std::optional<std::string> refused = EveryInformationRefused(reading)) {
        context.trace.Trace("ZRN Baseline not compared: " + *refused);
        CheckResult result;
        result.channels = ProgramChannels(blocks, ProgramComparison{}, readTime);
        result.message = "(SPS) " + context.description + " - " + *refused + ": nothing compared or recorded";
        result.comparisonNotMade = true;
        result.notChecked = {*refused + ", program not compared"};
        return result;
    }
    ContentStep content;
    const ProgramOutcome outcome = ApplyProgramBaseline(
        ProgramBaselinePath(context), context.owner, context.accept, blocks, context.keptFiles, context.deadline,
        context.trace, context.content ? ContentBeforeRecording(context, blocks, content) : BeforeRecording());
    CheckResult result;
    if (outcome.trouble) {
        // What the controller said stands; the file problem is a reason of
        // its own.
        for (CheckChannel& channel : ProgramChannels(blocks, ProgramComparison{}, readTime)) {
            // The comparison passed in is an empty placeholder, so its channels would look like a
            // program without changes.
            if (!ComparesWithBaseline(channel.label)) result.channels.push_back(std::move(channel));
        }
        result.message = "(SPS) " + context.description + " - " + std::to_string(UserBlockCount(blocks)) +
                         " blocks read: baseline not compared";
        result.fileProblems.push_back({outcome.trouble->text, outcome.trouble->reason});
        return result;
    }
    result.channels = ProgramChannels(blocks, outcome.comparison, readTime);
    result.message = ProgramMessage(context.description, blocks, outcome.comparison, outcome.baselineRecorded);
    result.pluginMessage =
        ProgramMessage(context.description, blocks, outcome.comparison, outcome.baselineRecorded, kPluginKindSeparator);
    result.findings = ProgramFindings(blocks, outcome.comparison, outcome.baselineRecorded);
    // This has to follow the assignments above, which would overwrite anything it had already put
    // into those members.
    AddContentResult(content, kKindSeparator, result);
    return result;
}

}  // namespace vondrik
