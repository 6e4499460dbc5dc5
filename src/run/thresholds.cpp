#include "run/thresholds.h"

namespace vondrik {

namespace {

// "Cycle Time Max outside the warning range 200": the range in the admin's
// words, and which side of it alarms.
std::string RangeMessage(const CheckChannel& channel, std::string_view kind, const AlarmRange& range) {
    return channel.name + (range.inside ? " inside" : " outside") + " the " + std::string(kind) + " range " +
           range.Text();
}

// "Cycle Time Max critical": the reason the plugin line names.
std::string RangeReason(const CheckChannel& channel, std::string_view kind) {
    return channel.name + " " + std::string(kind);
}

void ApplyTo(CheckChannel& channel, const ThresholdOption& threshold, bool firstForChannel) {
    if (!channel.limits) {
        channel.limits.emplace();
        channel.limits->highest = std::nullopt;
    }
    ChannelLimits& limits = *channel.limits;
    if (firstForChannel) {
        limits.minError.reset();
        limits.maxError.reset();
        limits.message.clear();
        limits.reason.clear();
    }
    if (threshold.critical) {
        limits.critical = threshold.range;
        limits.message = RangeMessage(channel, "critical", threshold.range);
        limits.reason = RangeReason(channel, "critical");
    } else {
        limits.warning = threshold.range;
        limits.warningMessage = RangeMessage(channel, "warning", threshold.range);
        limits.warningReason = RangeReason(channel, "warning");
    }
}

}  // namespace

void ApplyThresholds(std::vector<CheckChannel>& channels, const std::vector<ThresholdOption>& thresholds) {
    for (CheckChannel& channel : channels) {
        bool first = true;
        for (const ThresholdOption& threshold : thresholds) {
            if (threshold.label != channel.label) continue;
            ApplyTo(channel, threshold, first);
            first = false;
        }
    }
}

}  // namespace vondrik
