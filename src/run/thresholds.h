// The admin's thresholds (-w, -c) on the channels a check reported: each
// range replaces the channel's fixed alarm, so that the admin's numbers, not
// the sensor's, decide the state and stand in the performance data and the
// PRTG limits.
#pragma once

#include <vector>

#include "checks/check_result.h"
#include "run/command_line_options.h"

namespace vondrik {

// Sets the ranges on the channels of their labels (the last range of a kind
// given for a label counts). A channel with any range given loses its fixed
// alarm: a warning range alone leaves it without an error limit. A label
// whose channel the run did not report (its list refused) changes nothing.
void ApplyThresholds(std::vector<CheckChannel>& channels, const std::vector<ThresholdOption>& thresholds);

}  // namespace vondrik
