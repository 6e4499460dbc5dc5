/*
 * Reads the contents of a program's blocks as one step inside a program watch run and then adds
 * what came of it to the run's result. ContentBeforeRecording returns a hook that opens the
 * content state, runs the content watch and writes the state back. The hook leaves its outcome in
 * a ContentStep shared with AddContentResult. The hook has to run first: with no outcome in the
 * step, AddContentResult changes nothing.
 */
#include "checks/program_content.h"

#include <chrono>
#include <set>

#include "checks/content_state.h"
#include "checks/program_reading.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

constexpr KeptFileKind kStateKind{"Content state", "Content state", "content state", "",
                                  "the blocks are read again by the next runs"};

// Wall-clock time as milliseconds since 1970, so values from different runs can be set against
// each other, which a steady clock would not allow across restarts.
std::int64_t MillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string ContentStatePath(const CheckContext& context) {
    return context.fileStem + std::string(kContentStateEnding);
}

BeforeRecording ContentBeforeRecording(const CheckContext& context, const std::vector<ProgramBlock>& blocks,
                                       ContentStep& step) {
    // The hook holds references, not copies: context, blocks and step must outlive it. A null
    // accepted means that there is no baseline to compare with and that this run records one.
    return [&context, &blocks, &step](const std::vector<ProgramBlock>* accepted,
                                      const ProgramComparison& comparison) -> std::map<BlockKey, Sha256Digest> {
        static Sha256Hasher hasher;
        step.recording = accepted == nullptr;
        std::string problem;
        if (!hasher.Available(problem)) {
            // Without a working hash the hook stops before the state file is opened, so the
            // recorded state stays as it was. The outcome then carries just hashProblem, which
            // AddContentResult turns into an error.
            ContentOutcome outcome;
            outcome.hashProblem = problem;
            context.trace.Trace("ZRN Content not read: " + problem);
            step.outcome = std::move(outcome);
            return {};
        }
        const std::string path = ContentStatePath(context);
        KeptFileOpening<ContentState> opening =
            OpenKeptFile<ContentState>(kStateKind, path, context.owner, false, context.keptFiles, context.deadline,
                                       context.trace, ReadContentStateFile);
        // Holds the user blocks whose listed information differs. Changed system blocks are kept
        // in another list of the comparison and do not get in here.
        std::set<BlockKey> headerChanged;
        for (const BlockChange& change : comparison.changed) headerChanged.insert(change.key);
        ContentSettings settings;
        // A budget of zero or below means none was set, and the default takes its place.
        settings.budget = context.contentBudget > 0 ? context.contentBudget : kDefaultContentBudget;
        settings.recordAll = step.recording;
        // now is one fixed time for the whole run, while clock lets the watch ask for the time
        // again as the reading goes on.
        settings.now = MillisecondsNow();
        settings.clock = MillisecondsNow;
        ContentOutcome outcome = RunContentWatch(context.controller, hasher, blocks, accepted, headerChanged,
                                                 opening.recorded, settings, context.deadline, context.trace);
        // The blocks have been read even if the state could not be opened; such trouble just keeps
        // the state from being written. An unchanged state is not written either, unless the
        // opening asks for it through record.
        if (opening.trouble) {
            step.stateTrouble = std::move(opening.trouble);
        } else if (outcome.stateChanged || opening.record) {
            // Stamped right before the write, so a run that writes nothing leaves the recorded
            // time alone.
            outcome.state.recorded = RecordingTime();
            outcome.state.recordedFor = std::string(context.owner);
            step.stateTrouble =
                RecordKeptFile(kStateKind, path, FormatContentState(outcome.state), context.keptFiles, context.trace,
                               opening.record ? std::optional<std::string_view>("") : std::nullopt);
        }
        // Copied before outcome is moved into step, since the move would leave nothing dependable
        // to return.
        std::map<BlockKey, Sha256Digest> hashes = outcome.hashesRead;
        step.outcome = std::move(outcome);
        // Only a recording run hands its hashes to the baseline. A comparing run returns an empty
        // map, although step.outcome still has what it read.
        return step.recording ? hashes : std::map<BlockKey, Sha256Digest>{};
    };
}

void AddContentResult(const ContentStep& step, std::string_view kindSeparator, CheckResult& result) {
    if (!step.outcome) return;
    const ContentOutcome& outcome = *step.outcome;
    // The hook returned early in this case, so there are neither counts nor state trouble to
    // report, and the rest can be skipped.
    if (!outcome.hashProblem.empty()) {
        result.errors.push_back(
            {CheckErrorKind::Local, "Program: the content cannot be hashed: " + outcome.hashProblem});
        return;
    }
    for (CheckChannel& channel : ContentChannels(outcome)) result.channels.push_back(std::move(channel));
    for (Finding& finding : ContentFindings(outcome)) {
        // The text is appended to both messages before the finding is moved away. An empty
        // pluginMessage stays empty here and below, so it does not end up holding the content
        // parts alone.
        result.message += std::string(kindSeparator) + finding.text;
        if (!result.pluginMessage.empty()) result.pluginMessage += std::string(kPluginKindSeparator) + finding.text;
        result.findings.push_back(std::move(finding));
    }
    const std::string verified = std::string(step.recording ? "content hashes recorded: " : "content verified: ") +
                                 std::to_string(outcome.verified) + (outcome.verified == 1 ? " block" : " blocks");
    result.message += std::string(kindSeparator) + verified;
    if (!result.pluginMessage.empty()) result.pluginMessage += std::string(kPluginKindSeparator) + verified;
    // Cut after the last part is added, so the limit holds for the program's own message and the
    // content parts together.
    result.message = CutText(result.message, kMaxProgramMessageLength, "...");
    if (!result.pluginMessage.empty())
        result.pluginMessage = CutText(result.pluginMessage, kMaxProgramMessageLength, "...");
    if (outcome.ComparisonNotMade()) {
        result.comparisonNotMade = true;
        for (std::string& reason : ContentNotChecked(outcome)) result.notChecked.push_back(std::move(reason));
    }
    // A recording run that stopped before its end (the time budget, a lost
    // connection, no upload to spare); a refused block is a warning of its own.
    if (step.recording && outcome.readCount < outcome.toRead && !outcome.stopped.empty()) {
        // With 40 of 100 blocks read, the text says "content of 40 of 100 blocks read" and the
        // reason for stopping. The run still records a baseline, so this error tells that its
        // hashes are incomplete.
        result.errors.push_back(
            {CheckErrorKind::Controller,
             "Program: content of " + std::to_string(outcome.readCount) + " of " + std::to_string(outcome.toRead) +
                 " blocks read (" + outcome.stopped +
                 "): the baseline records the hashes of these; the others count as not verified until "
                 "--program --content --accept reads them (raise --timeout, e.g. --timeout=120)"});
    }
    if (step.stateTrouble) result.fileProblems.push_back({step.stateTrouble->text, step.stateTrouble->reason});
}

}  // namespace vondrik
