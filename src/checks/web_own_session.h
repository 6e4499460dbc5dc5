// The sessions of posture and program runs over the web route that logged
// in: their login entries are the sensor's own too, and the health check
// leaves them out. Such a run adds its session (and, the first time, the
// login event it learns) to the diagnostics state; see web_health_events.h.
#pragma once

#include <optional>

#include "checks/check_context.h"
#include "checks/check_result.h"
#include "plc/web/web_readings.h"

namespace vondrik {

// Stages the diagnostics state with the session added; a problem with the
// file goes into result as a file problem of its own.
void RecordOwnSession(const CheckContext& context, const std::optional<WebOwnSession>& session, CheckResult& result);

}  // namespace vondrik
