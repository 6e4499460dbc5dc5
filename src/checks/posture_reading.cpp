/*
 * Turns what the controller gave, with or without a baseline, into channel values, a list of
 * changes and one line of text. EvaluatePosture makes the comparison and fills a PostureReading;
 * the channel, alarm and message functions then work from that finished reading. BaselineOf builds
 * the record that EvaluatePosture compares with. Nothing is kept between calls. A list that did
 * not come leaves its fields of the reading empty, which drops their channels, and the message
 * names the gap instead.
 */
#include "checks/posture_reading.h"

#include <utility>

#include "checks/baseline_file.h"
#include "common/hex.h"
#include "common/text.h"
#include "common/utf8.h"
#include "plc/block_fields.h"

namespace vondrik {

namespace {

// 0/1 channels use the flag channels' unit, which monitors already know.
constexpr std::string_view kFlagUnit = "Set";
constexpr std::string_view kPositionUnit = "Position";
constexpr std::string_view kLevelUnit = "Level";

constexpr std::string_view kPartSeparator = " - ";
constexpr std::string_view kCutMark = "...";

// Fills the lower error bound and leaves the upper one unset: with a bound of 1, a 0/1 channel is
// in alarm at 0 and fine at 1.
ChannelLimits BelowOneIsError(std::string message, std::string reason) {
    return {1, std::nullopt, std::move(message), std::move(reason)};
}
// The mirror image for flags where 1 is the bad value: the upper error bound is 0, so 0 passes and
// 1 is in alarm.
ChannelLimits AboveZeroIsError(std::string message, std::string reason) {
    return {std::nullopt, 0, std::move(message), std::move(reason)};
}

// No alarm, values from lowest to highest.
ChannelLimits RangeOnly(long lowest, long highest) {
    ChannelLimits limits;
    limits.lowest = lowest;
    limits.highest = highest;
    return limits;
}

void AddChannel(std::vector<PostureChannel>& channels, ChannelName name, std::optional<long> value,
                std::string_view unit, ChannelLimits limits = {}) {
    // A value the controller did not give drops the channel altogether; writing 0 instead would
    // read as "not in RUN" or "unchanged".
    if (!value) return;
    // Worked out before the push_back below, which moves the limits away.
    const bool alarm = limits.BrokenBy(*value);
    channels.push_back({name.name, name.label, name.valueNames, *value, unit, std::move(limits), alarm});
}

// Compares the hex texts, not the bytes, because the same texts go into the change. A baseline
// without the checksum yields "(none)", which equals no hex text, so it counts as a change:
// "(none)" before, "8401D6C3" after.
void CompareChecksums(std::vector<PostureChange>& changes, std::string what,
                      const std::optional<std::array<std::uint8_t, 4>>& before,
                      const std::array<std::uint8_t, 4>& after) {
    const std::string beforeText = before ? HexBytes(*before) : "(none)";
    if (beforeText != HexBytes(after)) changes.push_back({std::move(what), beforeText, HexBytes(after)});
}

std::vector<PostureChange> BlockChanges(const BlockFingerprint& before, const BlockFingerprint& after) {
    std::vector<PostureChange> changes;
    for (FingerprintChange& change : FingerprintChanges(before, after)) {
        // The prefix tells the block's fields from the program's in the joined text: "checksum"
        // becomes "block checksum", beside "program checksum".
        changes.push_back({"block " + change.what, std::move(change.before), std::move(change.after)});
    }
    return changes;
}

// "RUN, switch RUN-P, protection level 1", as far as the controller gave it.
std::string StateText(const ControllerPosture& controller) {
    std::vector<std::string> parts;
    if (controller.mode) parts.push_back(CpuModeName(controller.mode->mode));
    // Switch position and level come from the same record, so the text has both or neither.
    if (controller.protection) {
        parts.push_back("switch " + ModeSwitchName(controller.protection->modeSwitch));
        parts.push_back("protection level " + std::to_string(controller.protection->validLevel));
    }
    return JoinedNonEmpty(parts, ", ");
}

// The problem text has a meaning only for a list that was asked for; one that was never requested
// reads "CPU mode (not read)".
std::string MissingPart(std::string_view what, const ListOutcome& outcome) {
    return std::string(what) + " (" + (outcome.asked ? outcome.problem : "not read") + ")";
}

std::string MissingText(const ControllerPosture& controller, bool logo) {
    // Decided before the lists are looked at: all of them are absent for a LOGO!, and each would
    // otherwise be named as a failure.
    if (logo) return "not read from a LOGO!: CPU mode, protection and checksums, order number";
    std::vector<std::string> parts;
    if (!controller.mode) parts.push_back(MissingPart("CPU mode", controller.modeOutcome));
    if (!controller.protection) parts.push_back(MissingPart("protection and checksums", controller.protectionOutcome));
    if (!controller.orderNumber) parts.push_back(MissingPart("order number", controller.identificationOutcome));
    // Without this return the introducing words would stand alone; an empty text is left out by
    // JoinedNonEmpty in PostureMessage.
    if (parts.empty()) return {};
    return "not given by the controller: " + JoinedNonEmpty(parts, ", ");
}

// What the run could not check because a list did not come (a LOGO! is
// asked for none: there the block is all a posture run compares):
// "CPU mode not checked", "program, hardware and protection level not compared".
std::vector<std::string> NotChecked(const ControllerPosture& controller, bool logo) {
    std::vector<std::string> parts;
    if (logo) return parts;
    // A missing order number has no entry here, since no comparison uses it; MissingText alone
    // reports it.
    if (!controller.mode) parts.push_back("CPU mode not checked");
    if (!controller.protection) parts.push_back("program, hardware and protection level not compared");
    return parts;
}

// "baseline recorded", "no changes" or "changed: ..."; when something could
// not be checked it says so and names what was compared unchanged instead of
// "no changes".
std::string BaselineText(const ControllerPosture& controller, const PostureReading& reading, bool baselineRecorded,
                         bool logo) {
    const std::vector<std::string> notChecked = NotChecked(controller, logo);
    std::string found;
    // Tested first: a run that records has nothing to compare with, so its empty change list would
    // otherwise read as "no changes".
    if (baselineRecorded) {
        found = "baseline recorded";
    } else if (!reading.changes.empty()) {
        found = "changed: " + ChangesText(reading.changes);
    } else if (notChecked.empty()) {
        found = "no changes";
    } else {
        // Reached only when a list is missing. With the protection record present just the mode is
        // unknown, giving "CPU mode not checked; unchanged: program, hardware, block"; without it
        // the block is all that was compared.
        found = controller.protection ? "unchanged: program, hardware, block" : "unchanged: block";
    }
    // The join sets separators only between the gaps, so the one before the finding is added by
    // hand, and only when there is a gap.
    return JoinedNonEmpty(notChecked, "; ") + (notChecked.empty() ? "" : "; ") + found;
}

}  // namespace

std::vector<PostureChannel> PostureChannels(const PostureReading& reading) {
    std::vector<PostureChannel> channels;
    // The order of these calls is the output order.
    AddChannel(channels, kCpuRunningChannel, reading.cpuRunning, kFlagUnit,
               BelowOneIsError("CPU not in RUN", "CPU not in RUN"));
    // Switch positions 0 (undefined) to 4 (MRES), protection levels 1 to 3.
    AddChannel(channels, kModeSwitchChannel, reading.modeSwitch, kPositionUnit, RangeOnly(0, 4));
    AddChannel(channels, kProtectionLevelChannel, reading.protectionLevel, kLevelUnit, RangeOnly(0, 3));
    AddChannel(channels, kProgramChangedChannel, reading.programChanged, kFlagUnit,
               AboveZeroIsError("Program changed since baseline", "program changed"));
    AddChannel(channels, kHardwareChangedChannel, reading.hardwareChanged, kFlagUnit,
               AboveZeroIsError("Hardware changed since baseline", "hardware changed"));
    // The block's fields are plain numbers, not optionals, so their channels appear even when the
    // controller gave no list at all.
    AddChannel(channels, kBlockChangedChannel, reading.blockChanged, kFlagUnit,
               AboveZeroIsError("Block changed since baseline", "block changed"));
    AddChannel(channels, kKnowHowChannel, reading.blockKnowHowProtected, kFlagUnit);
    // No error bounds, because a checksum is neither good nor bad by itself; a difference from the
    // baseline shows in "Block Changed".
    AddChannel(channels, kBlockChecksumChannel, reading.blockChecksum, "", RangeOnly(0, 65535));
    AddChannel(channels, kProtectionLoweredChannel, reading.protectionLowered, kFlagUnit,
               AboveZeroIsError("Protection level lowered since baseline", "protection lowered"));
    return channels;
}

// Goes through the channel list rather than the fields, so the limits are defined in one place and
// a channel added there counts here too.
bool AnyAlarm(const PostureReading& reading) {
    for (const PostureChannel& channel : PostureChannels(reading)) {
        if (channel.alarm) return true;
    }
    return false;
}

PostureBaseline BaselineOf(const ControllerPosture& controller, const BlockInformation& block, std::string recorded) {
    PostureBaseline baseline;
    baseline.recorded = std::move(recorded);
    // Without the record these fields stay unset instead of taking zeros, which could pass for
    // real checksums in a comparison.
    if (controller.protection) {
        baseline.programChecksums = controller.protection->programChecksums;
        baseline.hardwareChecksums = controller.protection->hardwareChecksums;
        baseline.protectionLevel = controller.protection->validLevel;
        baseline.modeSwitch = controller.protection->modeSwitch;
    }
    baseline.block = FingerprintOf(block);
    return baseline;
}

PostureReading EvaluatePosture(const ControllerPosture& controller, const BlockInformation& block,
                               const PostureBaseline* baseline) {
    PostureReading reading;
    if (controller.mode) reading.cpuRunning = controller.mode->mode == kCpuModeRun ? 1 : 0;
    // Kept as two lists until the end because each one decides its own flag.
    std::vector<PostureChange> program;
    std::vector<PostureChange> hardware;
    if (controller.protection) {
        const ProtectionRecord& protection = *controller.protection;
        reading.modeSwitch = protection.modeSwitch;
        reading.protectionLevel = protection.validLevel;
        if (baseline) {
            CompareChecksums(program, "program checksum", baseline->programChecksums, protection.programChecksums);
            CompareChecksums(hardware, "hardware checksum", baseline->hardwareChecksums, protection.hardwareChecksums);
        }
        // Both flags must be taken before the level entry is inserted below; otherwise a lowered
        // protection level would also raise "Program Changed".
        reading.programChanged = program.empty() ? 0 : 1;
        reading.hardwareChanged = hardware.empty() ? 0 : 1;
        // Only a lower level is an alarm: a raised one protects more.
        const bool lowered =
            baseline && baseline->protectionLevel && protection.validLevel < *baseline->protectionLevel;
        // Baseline level 3 and now 2 gives 1; baseline 1 and now 2 gives 0, and the raised level
        // is not listed as a change either.
        reading.protectionLowered = lowered ? 1 : 0;
        if (lowered) {
            // Put in front so that the level is the first change a reader sees.
            program.insert(program.begin(), {"protection level", std::to_string(*baseline->protectionLevel),
                                             std::to_string(protection.validLevel)});
        }
    }
    const std::vector<PostureChange> blockChanges =
        baseline ? BlockChanges(baseline->block, FingerprintOf(block)) : std::vector<PostureChange>{};
    reading.blockChanged = blockChanges.empty() ? 0 : 1;
    reading.blockKnowHowProtected = block.security == kKnowHowProtection ? 1 : 0;
    // The unsigned cast comes first so that a negative value is masked by its bits: -1 becomes
    // 0xFFFFFFFF and then 65535.
    reading.blockChecksum = static_cast<long>(static_cast<std::uint32_t>(block.checksum) & 0xFFFF);
    reading.changes = std::move(program);
    reading.changes.insert(reading.changes.end(), hardware.begin(), hardware.end());
    reading.changes.insert(reading.changes.end(), blockChanges.begin(), blockChanges.end());
    return reading;
}

// Gives callers the same list that BaselineText uses, so both name the same gaps in the same
// words.
std::vector<std::string> NotCheckedParts(const ControllerPosture& controller, bool logo) {
    return NotChecked(controller, logo);
}

namespace {

// "->", not an arrow sign: the output is bytes in the system's code page,
// and an ASCII arrow reads the same in every monitor and every dialect.
std::string ChangeLine(const PostureChange& change) {
    return change.what + " " + change.before + " -> " + change.after;
}

}  // namespace

std::vector<Finding> ChangeFindings(const std::vector<PostureChange>& changes) {
    std::vector<Finding> findings;
    for (const PostureChange& change : changes) {
        // The finding carries the joined line for people and the three parts separately.
        findings.push_back(PostureChangedFinding(ChangeLine(change), {change.what, change.before, change.after}));
    }
    return findings;
}

std::string ChangesText(const std::vector<PostureChange>& changes) {
    std::vector<std::string> parts;
    for (const PostureChange& change : changes) parts.push_back(ChangeLine(change));
    return JoinedNonEmpty(parts, ", ");
}

std::string PostureMessage(std::string_view closingMessage, const ControllerPosture& controller,
                           const PostureReading& reading, bool baselineRecorded, bool logo) {
    std::string message = JoinedNonEmpty(
        {std::string(closingMessage), controller.orderNumber ? EscapedText(*controller.orderNumber) : std::string(),
         StateText(controller), MissingText(controller, logo),
         BaselineText(controller, reading, baselineRecorded, logo)},
        kPartSeparator);
    // The cut takes the end of the line, so the closing message and the state come through and a
    // long list of changes is what gets shortened.
    return CutText(message, kMaxPostureMessageLength, kCutMark);
}

// With no block there is no reading and no baseline result; the caller's notChecked takes their
// place. MissingText gets false, so each missing list is named with its problem.
std::string PostureMessageWithoutBlock(std::string_view closingMessage, const ControllerPosture& controller,
                                       const std::vector<std::string>& notChecked) {
    std::string message = JoinedNonEmpty(
        {std::string(closingMessage), controller.orderNumber ? EscapedText(*controller.orderNumber) : std::string(),
         StateText(controller), MissingText(controller, false), JoinedNonEmpty(notChecked, "; ")},
        kPartSeparator);
    return CutText(message, kMaxPostureMessageLength, kCutMark);
}

}  // namespace vondrik
