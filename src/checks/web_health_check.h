// The health check over the web route: the CPU's mode, LEDs and modules,
// cycle times and load, and the diagnostic-buffer entries new since the last
// run with the controller's own texts, the sensor's own logins left out
// (checks/web_health_events.h). Channels that mean what they mean over
// S7comm carry the same names; forcing, which no web API method reports, is
// left out and the message says so.
#pragma once

#include <string>
#include <vector>

#include "checks/check_context.h"
#include "checks/check_result.h"
#include "checks/health_reading.h"
#include "checks/web_health_events.h"
#include "plc/web/web_readings.h"

namespace vondrik {

// "2024-06-03 07:42:06.006 Error: I/O access error (16#03:66CB)": the time
// (UTC), the controller's short text (its long text when that is empty),
// the event, "going" for an outgoing entry.
std::string WebEntryText(const WebDiagnosticEntry& entry);
// The entry as a new_event finding, its line WebEntryText.
Finding WebEntryFinding(const WebDiagnosticEntry& entry);

// The channels of a reading, in output order; a part not given leaves its
// channels out. newEntries is nothing when the buffer was not read.
std::vector<CheckChannel> WebHealthChannels(const WebHealthReading& reading, const WebNewEntries* newEntries,
                                            HealthParts parts = HealthParts::Both);

// The whole check or one of its parts (the run gives the web route's reads
// in context.web). The web API answers the health reads in one batch: each
// part takes what it reports from it; the lasting part keeps no state file.
CheckResult RunWebHealthCheck(const CheckContext& context, HealthParts parts = HealthParts::Both);

}  // namespace vondrik
