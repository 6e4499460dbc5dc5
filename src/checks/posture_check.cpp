#include "checks/posture_check.h"

#include "checks/baseline_file.h"
#include "checks/kept_file_flow.h"
#include "checks/posture_baseline.h"
#include "checks/web_posture_check.h"

namespace vondrik {

namespace {

constexpr KeptFileKind kBaselineKind{"Posture baseline", "Baseline", "posture baseline", "run with --accept", ""};

// The channels that stand for a comparison with the baseline, left out when
// none was made.
bool ComparesWithBaseline(std::string_view name) {
    return name == kProgramChangedChannel.name || name == kHardwareChangedChannel.name ||
           name == kBlockChangedChannel.name || name == kProtectionLoweredChannel.name;
}

std::vector<CheckChannel> PostureCheckChannels(const PostureReading& reading) {
    std::vector<CheckChannel> channels;
    for (const PostureChannel& channel : PostureChannels(reading)) {
        channels.push_back({std::string(channel.name), std::string(channel.label), std::to_string(channel.value),
                            std::string(channel.unit), channel.limits, channel.valueNames});
    }
    return channels;
}

// What a posture run says of the block when the controller does not offer
// block information at all.
constexpr std::string_view kBlockNotSupported = "block information not supported by this controller";

// A controller that does not offer block information (an S7-1200/1500):
// the rest of the posture is still read and reported, CPU mode, mode switch
// and protection level, and the block is named as not supported. No
// baseline is read or written: it holds the block. Nothing read at all is
// the check that cannot be made here.
CheckResult PostureWithoutBlock(const CheckContext& context, const ControllerPosture& controller,
                                const ControllerFailure& blockFailure) {
    if (!controller.mode && !controller.protection && !controller.orderNumber) {
        return PlcErrorResult("Block-Info", blockFailure);
    }
    context.trace.Trace("ZRN Baseline not compared: " + std::string(kBlockNotSupported));
    PostureReading reading;
    if (controller.mode) reading.cpuRunning = controller.mode->mode == kCpuModeRun ? 1 : 0;
    if (controller.protection) {
        reading.modeSwitch = controller.protection->modeSwitch;
        reading.protectionLevel = controller.protection->validLevel;
    }
    CheckResult result;
    for (const PostureChannel& channel : PostureChannels(reading)) {
        // The block's own channels stand for a block that was read.
        if (channel.name == kBlockChangedChannel.name || channel.name == kKnowHowChannel.name ||
            channel.name == kBlockChecksumChannel.name) {
            continue;
        }
        result.channels.push_back({std::string(channel.name), std::string(channel.label), std::to_string(channel.value),
                                   std::string(channel.unit), channel.limits, channel.valueNames});
    }
    result.notChecked.push_back(std::string(kBlockNotSupported));
    if (!controller.mode) result.notChecked.push_back("CPU mode not checked");
    result.notChecked.push_back("program, hardware and protection level not compared");
    result.comparisonNotMade = true;
    result.message = PostureMessageWithoutBlock(context.headline, controller, result.notChecked);
    result.orderNumber = controller.orderNumber;
    return result;
}

}  // namespace

PostureOutcome ApplyBaseline(const std::string& path, std::string_view owner, bool accept,
                             const ControllerPosture& controller, const BlockInformation& block, KeptFileCommit& files,
                             const Deadline& deadline, TraceLog& trace) {
    KeptFileOpening<PostureBaseline> opening =
        OpenKeptFile<PostureBaseline>(kBaselineKind, path, owner, accept, files, deadline, trace, ReadBaselineFile);
    PostureOutcome outcome;
    if (opening.record) {
        PostureBaseline baseline = BaselineOf(controller, block, RecordingTime());
        baseline.recordedFor = std::string(owner);
        opening.trouble =
            RecordKeptFile(kBaselineKind, path, FormatBaseline(baseline), files, trace, opening.recordedHow);
        outcome.baselineRecorded = !opening.trouble;
    }
    if (opening.trouble) {
        // The reading stands without a comparison.
        outcome.reading = EvaluatePosture(controller, block, nullptr);
        outcome.trouble = std::move(opening.trouble);
        return outcome;
    }
    outcome.reading = EvaluatePosture(controller, block, opening.recorded ? &*opening.recorded : nullptr);
    if (!opening.recorded) return outcome;
    trace.Trace(outcome.reading.changes.empty()
                    ? "ZRN Baseline unchanged (recorded " + EscapedText(opening.recorded->recorded) + ")"
                    : "ZRN Baseline changed: " + ChangesText(outcome.reading.changes));
    return outcome;
}

std::string PostureBaselinePath(const CheckContext& context) {
    return context.fileStem + "." + context.block->type + std::to_string(context.block->number) + ".Baseline";
}

CheckResult RunPostureCheck(const CheckContext& context) {
    if (context.web) return RunWebPostureCheck(context);
    const BlockQuery query = context.controller.QueryBlockWithSecurity(context.block->type, context.block->number);
    // A controller that does not offer the block query still has a posture.
    const bool blockNotOffered =
        query.failure && query.failure->kind == ControllerFailureKind::NotOffered && context.controller.Connected();
    if (query.failure && !blockNotOffered) return PlcErrorResult("Block-Info", *query.failure);
    const ControllerPosture controller = context.logo ? ControllerPosture{} : context.controller.ReadPosture();
    if (blockNotOffered) return PostureWithoutBlock(context, controller, *query.failure);
    const PostureOutcome outcome =
        ApplyBaseline(PostureBaselinePath(context), context.owner, context.accept, controller, query.info,
                      context.keptFiles, context.deadline, context.trace);
    CheckResult result;
    result.orderNumber = controller.orderNumber;
    result.notChecked = NotCheckedParts(controller, context.logo);
    result.comparisonNotMade = !result.notChecked.empty();
    if (outcome.trouble) {
        // What the controller said stands, with its alarms; the file problem
        // is a reason of its own.
        for (CheckChannel& channel : PostureCheckChannels(outcome.reading)) {
            if (!ComparesWithBaseline(channel.name)) result.channels.push_back(std::move(channel));
        }
        std::vector<std::string> notCompared = result.notChecked;
        notCompared.push_back("baseline not compared");
        result.message = PostureMessageWithoutBlock(context.headline, controller, notCompared);
        result.fileProblems.push_back({outcome.trouble->text, outcome.trouble->reason});
        return result;
    }
    result.channels = PostureCheckChannels(outcome.reading);
    result.message =
        PostureMessage(context.headline, controller, outcome.reading, outcome.baselineRecorded, context.logo);
    result.findings = ChangeFindings(outcome.reading.changes);
    return result;
}

}  // namespace vondrik
