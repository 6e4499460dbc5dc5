// The health check: the controller's mode, LEDs, OB 1 cycle times and the
// diagnostic-buffer entries new since the last run, which the diagnostics
// state beside the profile remembers.
#pragma once

#include <string>

#include "checks/check_context.h"
#include "checks/check_result.h"

namespace vondrik {

// The diagnostics state of the profile: fileStem + ".Diagnostics.State".
std::string DiagnosticsStatePath(const CheckContext& context);

// The whole check. A LOGO! (which has none of the lists) and a controller
// that refuses every list get an error of kind NotSupported; a state file that
// cannot be read or written one of kind Local; a list refused leaves its
// channels out and makes the result a comparison not made.
CheckResult RunHealthCheck(const CheckContext& context);

// The lasting states alone (mode, LEDs, forcing, cycle times and the restart
// time from the diagnostic buffer): no events, no state file.
CheckResult RunHealthStateCheck(const CheckContext& context);

// The diagnostic buffer's new events alone, against the same state file as
// the whole check.
CheckResult RunHealthEventsCheck(const CheckContext& context);

}  // namespace vondrik
