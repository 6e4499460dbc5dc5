#include "checks/posture_check.h"

#include "checks/baseline_file.h"
#include "checks/posture_baseline.h"
#include "plc/s7/block_info.h"
#include "plc/s7/plc_connection.h"

namespace vondrik {

namespace {

constexpr std::string_view kAcceptAdvice = "run with --accept";

PostureOutcome Record(const std::string& path, std::string_view owner, const ControllerPosture& controller,
                      const BlockInformation& block, KeptFileCommit& files, TraceLog& trace, std::string_view how) {
    PostureOutcome outcome;
    PostureBaseline baseline = BaselineOf(controller, block, RecordingTime());
    baseline.recordedFor = std::string(owner);
    const std::optional<std::string> failure = files.Stage(path, FormatBaseline(baseline));
    if (failure) {
        trace.Trace("ZRN Baseline not written: " + *failure);
        outcome.error = "Posture baseline " + path + " not written: " + *failure;
        return outcome;
    }
    trace.Trace("ZRN Baseline recorded" + std::string(how));
    outcome.reading = EvaluatePosture(controller, block, nullptr);
    outcome.baselineRecorded = true;
    return outcome;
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
                                std::int32_t blockResult) {
    if (!controller.mode && !controller.protection && !controller.orderNumber) {
        return PlcErrorResult("Block-Info", blockResult);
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
    return result;
}

}  // namespace

PostureOutcome ApplyBaseline(const std::string& path, std::string_view owner, bool accept,
                             const ControllerPosture& controller, const BlockInformation& block, KeptFileCommit& files,
                             const Deadline& deadline, TraceLog& trace) {
    trace.Trace("ZRN Baseline: " + path);
    PostureOutcome outcome;
    if (const std::optional<std::string> locked = files.Lock(path, deadline)) {
        trace.Trace("ZRN Baseline not locked: " + *locked);
        outcome.error = "Posture baseline " + path + " not compared: " + *locked;
        return outcome;
    }
    if (accept) return Record(path, owner, controller, block, files, trace, " (accepted)");
    const BaselineFile file = ReadBaselineFile(path);
    switch (file.status) {
        case BaselineFile::Status::Missing: return Record(path, owner, controller, block, files, trace, "");
        case BaselineFile::Status::Unreadable:
            trace.Trace("ZRN Baseline unreadable: " + file.problem);
            outcome.error = UnreadableKeptFileError("Posture baseline", path, file.kind, file.problem, kAcceptAdvice);
            return outcome;
        case BaselineFile::Status::Read: break;
    }
    if (!ServesOwner(file.contents->recordedFor, owner)) {
        const std::string recordedFor = EscapedText(*file.contents->recordedFor);
        trace.Trace("ZRN Baseline recorded for " + recordedFor);
        outcome.error = OtherOwnerKeptFileError("Posture baseline", path, recordedFor, owner, kAcceptAdvice);
        return outcome;
    }
    outcome.reading = EvaluatePosture(controller, block, &*file.contents);
    trace.Trace(outcome.reading.changes.empty()
                    ? "ZRN Baseline unchanged (recorded " + EscapedText(file.contents->recorded) + ")"
                    : "ZRN Baseline changed: " + ChangesText(outcome.reading.changes));
    return outcome;
}

std::string PostureBaselinePath(const CheckContext& context) {
    return context.fileStem + "." + context.block->type + std::to_string(context.block->number) + ".Baseline";
}

CheckResult RunPostureCheck(const CheckContext& context) {
    const BlockQuery query =
        QueryBlockWithSecurity(context.client, context.block->type, context.block->number, context.trace);
    // A controller that does not offer the block query still has a posture.
    const bool blockNotOffered = IsServiceNotOffered(query.result) && context.client.Connected();
    if (query.result != 0 && !blockNotOffered) return PlcErrorResult("Block-Info", query.result);
    const ControllerPosture controller =
        context.logo ? ControllerPosture{} : ReadControllerPosture(context.client, context.trace);
    if (blockNotOffered) return PostureWithoutBlock(context, controller, query.result);
    const PostureOutcome outcome =
        ApplyBaseline(PostureBaselinePath(context), context.owner, context.accept, controller, query.info,
                      context.keptFiles, context.deadline, context.trace);
    if (outcome.error) return ErrorResult(CheckErrorKind::Local, *outcome.error);
    CheckResult result;
    result.channels = PostureCheckChannels(outcome.reading);
    result.message =
        PostureMessage(context.headline, controller, outcome.reading, outcome.baselineRecorded, context.logo);
    result.notChecked = NotCheckedParts(controller, context.logo);
    result.comparisonNotMade = !result.notChecked.empty();
    result.findings = ChangeLines(outcome.reading.changes);
    return result;
}

}  // namespace vondrik
