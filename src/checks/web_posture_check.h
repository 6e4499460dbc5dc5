// The posture check over the web route: the CPU's mode and mode selector,
// and against the web route's posture baseline a restart (the CPU's ID),
// program changes (the code-block list, the fail-safe signature where there
// is one, the program changes the syslog records) and hardware changes
// (configuration changes in the syslog, another CPU type or firmware).
// Channels that mean what they mean over S7comm carry the same names. The
// protection level and forcing, which no method of the web API reports,
// and the block's channels are left out and the message says so.
#pragma once

#include "checks/check_context.h"
#include "checks/check_result.h"

namespace vondrik {

CheckResult RunWebPostureCheck(const CheckContext& context);

}  // namespace vondrik
