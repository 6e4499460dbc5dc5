// A posture run's measurement: the eight posture channels, the changes
// against the baseline and the closing message, computed from what the
// controller gave. Plain values, so that every output dialect can use them:
// PostureChannels lists the channels a run writes, each with its alarm
// limits and whether it is in alarm now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/channel.h"
#include "checks/finding.h"
#include "checks/posture_baseline.h"
#include "plc/block_information.h"
#include "plc/controller_posture.h"

namespace vondrik {

// A channel's name in the documents, its performance-data label and what
// its values mean.
struct ChannelName {
    std::string_view name;
    std::string_view label;
    ValueNames valueNames = ValueNames::None;
};

// The channels, in output order.
inline constexpr ChannelName kCpuRunningChannel{"CPU Running", "cpu_running", ValueNames::CpuRunning};
inline constexpr ChannelName kModeSwitchChannel{"Mode Switch", "mode_switch", ValueNames::ModeSwitch};
inline constexpr ChannelName kProtectionLevelChannel{"Protection Level", "protection_level",
                                                     ValueNames::ProtectionLevel};
inline constexpr ChannelName kProgramChangedChannel{"Program Changed", "program_changed"};
inline constexpr ChannelName kHardwareChangedChannel{"Hardware Changed", "hardware_changed"};
inline constexpr ChannelName kBlockChangedChannel{"Block Changed", "block_changed"};
inline constexpr ChannelName kKnowHowChannel{"Block Know-How Protected", "block_know_how_protected"};
inline constexpr ChannelName kBlockChecksumChannel{"Block Checksum", "block_checksum"};
inline constexpr ChannelName kProtectionLoweredChannel{"Protection Lowered", "protection_lowered"};

// One difference from the baseline: "program checksum", "8401D6B2", "8401D6C3".
struct PostureChange {
    std::string what;
    std::string before;
    std::string after;

    bool operator==(const PostureChange&) const = default;
};

struct PostureReading {
    // Nothing when the list the channel needs was not given (refused, not
    // understood, or a LOGO!, which is never asked).
    std::optional<long> cpuRunning;       // 1 in RUN, else 0      (SZL 0x0424)
    std::optional<long> modeSwitch;       // the position as sent   (SZL 0x0132)
    std::optional<long> protectionLevel;  // the valid level        (SZL 0x0132)
    std::optional<long> programChanged;   // 0/1 against the baseline (SZL 0x0132)
    std::optional<long> hardwareChanged;  // 0/1 against the baseline (SZL 0x0132)
    long blockChanged = 0;                // 0/1 against the baseline
    long blockKnowHowProtected = 0;       // 1 for security 3
    long blockChecksum = 0;               // 0..65535
    // 0/1: the protection level in force is lower than the baseline's
    // (SZL 0x0132; 0 when the baseline recorded no level).
    std::optional<long> protectionLowered;
    // Every difference from the baseline, program first, then hardware, then
    // the block's fields; empty when the baseline was recorded by this run.
    std::vector<PostureChange> changes;
};

// One channel as a run writes it.
struct PostureChannel {
    std::string_view name;
    std::string_view label;
    ValueNames valueNames = ValueNames::None;
    long value = 0;
    std::string_view unit;  // empty: no unit
    ChannelLimits limits;   // "CPU Running" below 1, each "... Changed" above 0
    bool alarm = false;     // the value breaks the limits
};

// The channels of a reading that have a value, in output order.
std::vector<PostureChannel> PostureChannels(const PostureReading& reading);

// True when any channel of the reading is in alarm: the CPU is not in RUN or
// something changed since the baseline.
bool AnyAlarm(const PostureReading& reading);

// The baseline a run records: what the controller gave now, at time recorded.
PostureBaseline BaselineOf(const ControllerPosture& controller, const BlockInformation& block, std::string recorded);

// The reading against baseline; without a baseline (this run records it)
// every "... Changed" channel that has a value is 0.
PostureReading EvaluatePosture(const ControllerPosture& controller, const BlockInformation& block,
                               const PostureBaseline* baseline);

// "program checksum 8401D6B2 -> 8401D6C3, block checksum 3A5F -> 3A60".
std::string ChangesText(const std::vector<PostureChange>& changes);

// The longest closing message of a posture run; a longer one is cut and
// ends with "...".
inline constexpr std::size_t kMaxPostureMessageLength = 2000;

// What could not be checked because a list the comparison needs did not
// come (refused, late, cut short by the time budget): "CPU mode not
// checked", "program, hardware and protection level not compared". Empty when the run looked at
// everything, and always for a LOGO!, which is asked for no list.
std::vector<std::string> NotCheckedParts(const ControllerPosture& controller, bool logo);

// Each change as a finding of its own, its line "program checksum 8401D6B2
// -> 8401D6C3".
std::vector<Finding> ChangeFindings(const std::vector<PostureChange>& changes);

// The closing message, one line: the closing message of a normal run, the
// order number, mode, switch and protection level, what the controller did
// not give, what could therefore not be checked, then "baseline recorded",
// "no changes" or "changed: " and the changes (never "no changes" when
// something could not be checked). A LOGO! (asked for no list) says so
// instead of naming each list.
// The message of a posture run on a controller that does not offer block
// information: the closing message, the order number and state as far as
// given, what the controller did not give, and what was not checked.
std::string PostureMessageWithoutBlock(std::string_view closingMessage, const ControllerPosture& controller,
                                       const std::vector<std::string>& notChecked);

std::string PostureMessage(std::string_view closingMessage, const ControllerPosture& controller,
                           const PostureReading& reading, bool baselineRecorded, bool logo);

}  // namespace vondrik
