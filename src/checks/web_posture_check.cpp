/*
 * Compares what one web reading says of the CPU with the accepted baseline and reports it as
 * channels, a message and findings. FactsOf puts the reading into the baseline's terms, with a
 * marker text for each part not read, and the same Facts serve both for comparing and for
 * recording. The baseline file is opened before anything is recorded or compared, and trouble with
 * it leaves the comparison unset, which drops the change channels but keeps those for mode and
 * switch. MissingParts says why a part was not given, NotChecked what could not be judged because
 * of it.
 */
#include "checks/web_posture_check.h"

#include <algorithm>

#include "checks/kept_file_flow.h"
#include "checks/posture_reading.h"
#include "checks/web_own_session.h"
#include "checks/web_posture_baseline.h"
#include "checks/web_rights.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

constexpr KeptFileKind kBaselineKind{"Posture baseline", "Baseline", "posture baseline", "run with --accept", ""};

constexpr ChannelName kRestartedChannel{"CPU Restarted", "cpu_restarted"};
constexpr std::string_view kFlagUnit = "Set";
constexpr std::string_view kPositionUnit = "Position";
constexpr std::string_view kPartSeparator = " - ";
constexpr std::size_t kMaxMessageLength = 2000;

// Said in every message of this route.
constexpr std::string_view kNotOnRoute =
    "protection level and forcing not reported by the web API, no block information on the web route";

// A standard CPU answers Failsafe.ReadParameters with this error: it has no
// F program, which is no missing comparison.
constexpr std::int32_t kInvalidHardwareId = 1100;

// The match is exact: every other mode text counts as not running, gives 0 in the channel and is
// shown in upper case by StateText.
bool Running(const std::string& mode) { return mode == "run" || mode == "run_redundant" || mode == "run_syncup"; }

// The selector's position as the S7comm route reports the mode switch.
std::optional<long> SwitchPosition(const std::string& selector) {
    if (selector == "run") return 1;
    if (selector == "stop") return 3;
    if (selector == "no_switch") return std::nullopt;
    // An unknown selector text still gives a value, one inside the channel's range of 0 to 4, so
    // the channel stays. "no_switch" gives none and the channel is left out.
    return 0;
}

std::string Why(const ListOutcome& outcome) { return outcome.asked ? outcome.problem : "not read"; }

// True when the parameters were read with an empty signature, or when the request failed in a way
// that means there is no F program. Other failures, such as a missing right, return false, so the
// signature then counts as not read instead of as absent.
bool NoFailsafeProgram(const WebPostureReading& reading) {
    const ListOutcome& outcome = reading.failsafeOutcome;
    if (reading.failsafe) return reading.failsafe->collectiveSignature.empty();
    return outcome.failure && (outcome.failure->kind == ControllerFailureKind::NotOffered ||
                               outcome.failure->routeCode == kInvalidHardwareId);
}

// What this run read, in the baseline's terms; a part not given stays
// empty and is marked in given.
struct Facts {
    WebPostureBaseline now;
    bool cpuId = false;
    // Set when either the CPU type or the identification was read, so single identity fields can
    // still hold kNotRead while this is true. Compare checks the value itself for that reason.
    bool identity = false;
    bool codeBlocks = false;
    bool failsafe = false;
    bool syslog = false;
};

// What a baseline keeps for a part the run could not read: the part is then
// not compared until a baseline that holds it is accepted.
constexpr std::string_view kNotRead = "(not read)";

// Two kinds of "nothing" are kept apart: an empty text means the part was read and there is none,
// kNotRead means it is unknown. A CPU without an F program gets an empty signature, one that
// refused the request keeps "(not read)". The fields recorded and recordedFor are left alone here
// and filled in when the baseline is recorded.
Facts FactsOf(const WebPostureReading& reading) {
    Facts facts;
    WebPostureBaseline& now = facts.now;
    // Each field that CompareWith looks at has to be in this list. One left out would stay empty
    // when unread, and Compare would take that for a part that is gone and report a change.
    for (std::string* part : {&now.cpuId, &now.cpuType, &now.orderNumber, &now.firmware, &now.codeBlocks,
                              &now.failsafeSignature, &now.programLogged, &now.configurationLogged}) {
        *part = std::string(kNotRead);
    }
    if (reading.session.restartIdentity) {
        now.cpuId = *reading.session.restartIdentity;
        facts.cpuId = true;
    }
    if (reading.cpuType) {
        now.cpuType = reading.cpuType->productName;
        now.orderNumber = reading.cpuType->orderNumber;
        facts.identity = true;
    }
    if (reading.identification) {
        now.firmware = reading.identification->firmware;
        // The order number from the CPU type wins; the one from the identification fills in when
        // the type was not read.
        if (!reading.cpuType) now.orderNumber = reading.identification->orderNumber;
        facts.identity = true;
    }
    if (reading.codeBlocks) {
        now.codeBlocks = CodeBlocksDigest(*reading.codeBlocks);
        facts.codeBlocks = true;
    }
    if (reading.failsafe || NoFailsafeProgram(reading)) {
        // An empty signature is a value to compare like any other: an F program loaded later shows
        // as a change from "(none)" to its signature.
        now.failsafeSignature = reading.failsafe ? reading.failsafe->collectiveSignature : std::string();
        facts.failsafe = true;
    }
    if (reading.loggedChanges) {
        now.programLogged = reading.loggedChanges->program;
        now.configurationLogged = reading.loggedChanges->configuration;
        facts.syslog = true;
    }
    return facts;
}

// A part compared when this run read it and the baseline holds it; one
// the baseline lacks is named in unrecorded.
void Compare(std::vector<PostureChange>& changes, std::vector<std::string>& unrecorded, bool given, std::string what,
             const std::string& before, const std::string& after) {
    // The flag alone is not enough. With the identification read but not the CPU type, identity is
    // set while cpuType is still "(not read)", and without the second test that marker would be
    // reported as a new type.
    if (!given || after == kNotRead) return;
    if (before == kNotRead) {
        if (std::find(unrecorded.begin(), unrecorded.end(), what) == unrecorded.end()) unrecorded.push_back(what);
        return;
    }
    // The raw texts are compared, and escaping is applied just for display. "V4.1.0" against
    // "V4.1.1" gives a change with both texts, and an empty side is shown as "(none)".
    if (before != after) {
        changes.push_back({std::move(what), before.empty() ? "(none)" : EscapedText(before),
                           after.empty() ? "(none)" : EscapedText(after)});
    }
}

// One list for each change channel, so that a difference lands in the channel it belongs to.
struct Comparison {
    std::vector<PostureChange> program;
    std::vector<PostureChange> hardware;
    std::vector<PostureChange> restart;
    // Parts read now that the baseline does not hold.
    std::vector<std::string> unrecorded;
};

// The syslog feeds two lists: a logged program change counts as program, a logged configuration
// change as hardware. The part names given here appear in the message and the findings as well as
// in unrecorded.
Comparison CompareWith(const Facts& facts, const WebPostureBaseline& baseline) {
    Comparison comparison;
    const WebPostureBaseline& now = facts.now;
    Compare(comparison.program, comparison.unrecorded, facts.codeBlocks, "code blocks", baseline.codeBlocks,
            now.codeBlocks);
    Compare(comparison.program, comparison.unrecorded, facts.failsafe, "F signature", baseline.failsafeSignature,
            now.failsafeSignature);
    Compare(comparison.program, comparison.unrecorded, facts.syslog, "program change logged", baseline.programLogged,
            now.programLogged);
    Compare(comparison.hardware, comparison.unrecorded, facts.syslog, "configuration change logged",
            baseline.configurationLogged, now.configurationLogged);
    Compare(comparison.hardware, comparison.unrecorded, facts.identity, "CPU type", baseline.cpuType, now.cpuType);
    Compare(comparison.hardware, comparison.unrecorded, facts.identity, "order number", baseline.orderNumber,
            now.orderNumber);
    // An empty firmware text in this reading is not compared, so it does not show as a change. The
    // other way round it is: an empty firmware in the baseline and "V4.1.0" now is a change from
    // "(none)".
    Compare(comparison.hardware, comparison.unrecorded, facts.identity && !now.firmware.empty(), "firmware",
            baseline.firmware, now.firmware);
    Compare(comparison.restart, comparison.unrecorded, facts.cpuId, "CPU ID", baseline.cpuId, now.cpuId);
    return comparison;
}

// "CPU 1516F-3 PN/DP, 6ES7 516-3FP03-0AB0, V4.1.0".
std::string IdentityText(const Facts& facts) {
    // The marker for unread parts is filtered out here, since it is not empty and the join would
    // otherwise print it.
    std::vector<std::string> parts;
    for (const std::string* part : {&facts.now.cpuType, &facts.now.orderNumber, &facts.now.firmware}) {
        if (*part != kNotRead) parts.push_back(*part);
    }
    return AsUtf8(JoinedNonEmpty(parts, ", "));
}

// Mode "stop" gives "STOP", and the three running modes all give "RUN". A selector of "no_switch"
// is said as "no mode selector", while a selector that was not read adds nothing here and is named
// by MissingParts.
std::string StateText(const WebPostureReading& reading) {
    std::vector<std::string> parts;
    if (reading.mode) parts.push_back(Running(*reading.mode) ? "RUN" : UpperAscii(AsUtf8(*reading.mode)));
    if (reading.modeSelector) {
        const std::optional<long> position = SwitchPosition(*reading.modeSelector);
        parts.push_back(position ? "switch " + ModeSwitchName(static_cast<std::uint16_t>(*position))
                                 : "no mode selector");
    }
    return JoinedNonEmpty(parts, ", ");
}

std::vector<std::string> MissingParts(const WebPostureReading& reading, const Facts& facts) {
    std::vector<std::string> parts;
    if (!reading.mode) parts.push_back("CPU mode (" + Why(reading.modeOutcome) + ")");
    if (!reading.modeSelector) parts.push_back("mode selector (" + Why(reading.selectorOutcome) + ")");
    if (!facts.cpuId) parts.push_back("CPU ID (" + Why(reading.session.restartOutcome) + ")");
    if (!reading.cpuType) parts.push_back("CPU type (" + Why(reading.cpuTypeOutcome) + ")");
    if (!reading.identification) parts.push_back("firmware (" + Why(reading.identificationOutcome) + ")");
    if (!facts.codeBlocks) parts.push_back("code blocks (" + Why(reading.codeBlocksOutcome) + ")");
    if (!facts.failsafe) parts.push_back("F signature (" + Why(reading.failsafeOutcome) + ")");
    if (!facts.syslog) parts.push_back("syslog (" + Why(reading.syslogOutcome) + ")");
    return parts;
}

std::vector<std::string> NotChecked(const WebPostureReading& reading, const Facts& facts) {
    std::vector<std::string> parts;
    if (!reading.mode) parts.push_back("CPU mode not checked");
    // Mirrors the condition for the program channel in Channels: without both the block list and
    // the syslog there is no such channel, even if the F signature was read. The two conditions
    // have to be changed together.
    if (!facts.codeBlocks && !facts.syslog) {
        parts.push_back("program not compared");
    } else {
        // Said for each signal: without the syslog an edit inside a block of
        // a standard CPU is not seen at all.
        if (!facts.syslog) parts.push_back("edits within blocks not seen (syslog not read)");
        if (!facts.codeBlocks) parts.push_back("code-block list not compared");
        if (!facts.failsafe) parts.push_back("F signature not compared");
    }
    // Likewise the counterpart of the hardware channel's condition in Channels.
    if (!facts.syslog && !facts.identity) parts.push_back("hardware not compared");
    if (!facts.cpuId) parts.push_back("restart not checked");
    return parts;
}

// A channel is added just when its part was read, so a missing reading shows as a missing channel
// and not as a 0 that would look like a good state.
std::vector<CheckChannel> Channels(const WebPostureReading& reading, const Facts& facts,
                                   const std::optional<Comparison>& comparison) {
    std::vector<CheckChannel> channels;
    const auto add = [&channels](ChannelName name, long value, std::string_view unit, ChannelLimits limits) {
        channels.push_back({std::string(name.name), std::string(name.label), std::to_string(value), std::string(unit),
                            std::move(limits), name.valueNames});
    };
    if (reading.mode) {
        // The lower limit is 1, so a CPU that is not running reports 0 and falls below it.
        add(kCpuRunningChannel, Running(*reading.mode) ? 1 : 0, kFlagUnit,
            ChannelLimits{1, std::nullopt, "CPU not in RUN", "CPU not in RUN"});
    }
    if (reading.modeSelector) {
        if (const std::optional<long> position = SwitchPosition(*reading.modeSelector)) {
            // Sets the range of the value and no limit, so the switch position by itself raises no
            // alarm.
            ChannelLimits range;
            range.lowest = 0;
            range.highest = 4;
            add(kModeSwitchChannel, *position, kPositionUnit, range);
        }
    }
    // No comparison means trouble with the baseline file. An empty comparison, as after a first
    // recording, passes this point and gives change channels of 0.
    if (!comparison) return channels;
    if (facts.codeBlocks || facts.syslog) {
        // The upper limit is 0, so the value 1 exceeds it. A 0 says that no difference was found
        // among the parts that both this run and the baseline hold; the parts the baseline lacks
        // are named in notChecked.
        add(kProgramChangedChannel, comparison->program.empty() ? 0 : 1, kFlagUnit,
            ChannelLimits{std::nullopt, 0, "Program changed since baseline", "program changed"});
    }
    if (facts.syslog || facts.identity) {
        add(kHardwareChangedChannel, comparison->hardware.empty() ? 0 : 1, kFlagUnit,
            ChannelLimits{std::nullopt, 0, "Hardware changed since baseline", "hardware changed"});
    }
    if (facts.cpuId) {
        add(kRestartedChannel, comparison->restart.empty() ? 0 : 1, kFlagUnit,
            ChannelLimits{std::nullopt, 0, "CPU restarted since baseline", "CPU restarted"});
    }
    return channels;
}

}  // namespace

// Reads first, then opens the baseline, records if asked to, compares, and builds the result from
// whatever was obtained. A session failure ends the check at once, while single missing parts are
// reported and the rest is still judged.
CheckResult RunWebPostureCheck(const CheckContext& context) {
    const WebPostureReading reading = context.web->ReadWebPosture();
    if (reading.session.failure) return PlcErrorResult("Posture", *reading.session.failure);
    const Facts facts = FactsOf(reading);
    // The CPU ID and the F signature do not count here: with nothing but these the check ends in
    // an error. It returns before the baseline file is opened, so such a run can neither record
    // nor replace one.
    if (!reading.mode && !reading.modeSelector && !facts.codeBlocks && !facts.syslog && !facts.identity) {
        std::string text = "Posture: the controller gave none of the posture parts: " +
                           JoinedNonEmpty(MissingParts(reading, facts), ", ");
        if (RightMissing(reading.modeOutcome)) text += RightsRemedy(reading.session.user);
        CheckResult result = ErrorResult(CheckErrorKind::NotSupported, text);
        RecordOwnSession(context, reading.ownSession, result);
        return result;
    }
    const std::string path = context.fileStem + ".Posture.Baseline";
    KeptFileOpening<WebPostureBaseline> opening =
        OpenKeptFile<WebPostureBaseline>(kBaselineKind, path, context.owner, context.accept, context.keptFiles,
                                         context.deadline, context.trace, ReadWebPostureBaselineFile);
    bool recorded = false;
    // A failure to write is stored in the same place as a failure to open, so the code below
    // handles both alike: no comparison, and the trouble goes into fileProblems.
    if (opening.record && !opening.trouble) {
        // The copy includes the kNotRead markers. A part this run missed is therefore stored as
        // unknown, and later runs name it as not in the baseline instead of reporting a change.
        WebPostureBaseline baseline = facts.now;
        baseline.recorded = RecordingTime();
        baseline.recordedFor = context.owner;
        opening.trouble = RecordKeptFile(kBaselineKind, path, FormatWebPostureBaseline(baseline), context.keptFiles,
                                         context.trace, opening.recordedHow);
        recorded = !opening.trouble;
    }
    std::optional<Comparison> comparison;
    // Three cases: unset after trouble, empty when no earlier baseline was loaded, and otherwise
    // the real differences.
    if (!opening.trouble) comparison = opening.recorded ? CompareWith(facts, *opening.recorded) : Comparison{};
    std::vector<PostureChange> changes;
    if (comparison) {
        // This order, program before hardware before restart, is also the order in the message and
        // the findings.
        for (const auto* list : {&comparison->program, &comparison->hardware, &comparison->restart}) {
            changes.insert(changes.end(), list->begin(), list->end());
        }
        if (opening.recorded) {
            context.trace.Trace(changes.empty() ? "ZRN Baseline unchanged (recorded " +
                                                      EscapedText(opening.recorded->recorded) + ")"
                                                : "ZRN Baseline changed: " + ChangesText(changes));
        }
    }
    CheckResult result;
    result.channels = Channels(reading, facts, comparison);
    result.notChecked = NotChecked(reading, facts);
    // Has to come before found is chosen and before the message is joined, because both read
    // notChecked. A part the baseline lacks thus turns "no changes" into "unchanged as far as
    // read".
    if (comparison && !comparison->unrecorded.empty()) {
        result.notChecked.push_back("not in the baseline: " + JoinedNonEmpty(comparison->unrecorded, ", ") +
                                    " (--accept records it)");
    }
    const std::vector<std::string> missing = MissingParts(reading, facts);
    std::string found;
    if (opening.trouble) {
        found = "baseline not compared";
        result.fileProblems.push_back({opening.trouble->text, opening.trouble->reason});
    } else if (recorded) {
        found = "baseline recorded";
    } else if (!changes.empty()) {
        found = "changed: " + ChangesText(changes);
    } else {
        found = result.notChecked.empty() ? "no changes" : "unchanged as far as read";
    }
    result.comparisonNotMade = !result.notChecked.empty();
    // Parts with empty text drop out of the join, so no separator is left over. The length limit
    // affects the message alone; the findings below are made from the full list of changes.
    result.message =
        CutText(JoinedNonEmpty(
                    {"(SPS) " + context.description, IdentityText(facts), StateText(reading),
                     missing.empty() ? std::string() : "not given by the controller: " + JoinedNonEmpty(missing, ", "),
                     std::string(kNotOnRoute), JoinedNonEmpty(result.notChecked, "; "), found},
                    kPartSeparator),
                kMaxMessageLength, "...");
    result.findings = ChangeFindings(changes);
    RecordOwnSession(context, reading.ownSession, result);
    return result;
}

}  // namespace vondrik
