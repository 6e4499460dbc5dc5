// A channel as the checks hand it to the writers: its name, performance-data
// label, value, unit and alarm limits. What a dialect adds of its own (PRTG's
// value lookups, the line dialects' keys) lives with that dialect's writer.
#pragma once

#include <optional>
#include <string>

#include "checks/alarm_range.h"

namespace vondrik {

// The alarm limits of a channel, so that a monitor turns the channel red
// without any setup of its own: an error when the value lies below minError
// or above maxError. No limit set: the channel never alarms.
struct ChannelLimits {
    std::optional<long> minError;
    std::optional<long> maxError;
    // The monitor's text for a broken limit, such as "Program changed since baseline".
    std::string message;
    // The same, short, as the plugin line's first line names it among the
    // reasons for its state: "program changed".
    std::string reason;
    // The range the channel's values lie in, for monitors that want it stated
    // (the Nagios dialect's performance data): 0 to 1 for a 0/1 channel. The
    // highest is the same for every controller (a count that depends on the
    // controller's size has none), so that a stored metric keeps its range.
    long lowest = 0;
    std::optional<long> highest = 1;
    // The admin's own ranges (--critical, --warning), in the Monitoring
    // Plugins' range form. A critical range replaces minError and maxError;
    // a warning range adds a warning below the error. Each comes with its
    // own texts.
    std::optional<AlarmRange> critical{};
    std::optional<AlarmRange> warning{};
    std::string warningMessage{};
    std::string warningReason{};

    bool Any() const { return minError.has_value() || maxError.has_value() || critical || warning; }
    bool BrokenBy(long value) const {
        if (critical) return critical->Alarms(value);
        return (minError && value < *minError) || (maxError && value > *maxError);
    }
    bool WarnedBy(long value) const { return warning && warning->Alarms(value); }
    // The error's bounds as a monitor's limits state them (PRTG's
    // LimitMinError and LimitMaxError): the admin's critical range when it
    // alarms outside, the fixed ones otherwise; none for a range that alarms
    // inside, which limits of that kind cannot state.
    std::optional<long> StatedMinError() const {
        if (critical) return critical->inside ? std::nullopt : critical->low;
        return minError;
    }
    std::optional<long> StatedMaxError() const {
        if (critical) return critical->inside ? std::nullopt : critical->high;
        return maxError;
    }
};

// What a channel's values mean, for dialects that name them (PRTG's value
// lookups); None: plain numbers.
enum class ValueNames {
    None,
    CpuRunning,       // 0 not in RUN, 1 in RUN
    ModeSwitch,       // the mode switch's positions as the controller sends them
    ProtectionLevel,  // the protection levels 1 to 3
};

// One channel as a document shows it.
struct Channel {
    std::string name;
    // The performance-data label: lower snake case, no blanks or punctuation
    // ("cpu_running"); monitors store it as the metric name, so it never
    // changes. Empty: the name stands in.
    std::string label;
    std::string value;
    std::string unit;  // empty: no unit
    // The alarm limits the document states; none: the channel has none (a
    // 0/1 flag in the plugin line's range).
    std::optional<ChannelLimits> limits;
    ValueNames valueNames = ValueNames::None;
};

}  // namespace vondrik
