#include "run/check_table.h"

#include "checks/flag_check.h"
#include "checks/health_check.h"
#include "checks/posture_check.h"
#include "checks/program_check.h"

namespace vondrik {

namespace {

using std::chrono::milliseconds;

// A program watch's block information: 15 s read 300 blocks even at 40 ms a
// block with one job; a longer read ends with the budget and says how far it
// got.
constexpr milliseconds kProgramReadAllowance{15000};

// The numeric channels an admin tunes; the 0/1 channels alarm as they are.
constexpr std::string_view kHealthStateLabels[] = {"cycle_time_max", "cycle_time_min", "fault_leds",
                                                   "minutes_since_restart"};
constexpr std::string_view kHealthEventLabels[] = {"new_diagnostic_events", "new_error_events"};
constexpr std::string_view kHealthLabels[] = {"cycle_time_max",        "cycle_time_min",        "fault_leds",
                                              "minutes_since_restart", "new_diagnostic_events", "new_error_events"};

constexpr CheckEntry kChecks[] = {
    // clock, block information
    {CheckKind::Flags, "", true, 2, milliseconds(0), 1, false, RunFlagCheck, {}},
    // clock, block information, three lists
    {CheckKind::Posture, "--posture", true, 5, milliseconds(0), 1, true, RunPostureCheck, {}},
    // clock, the counts, the lists of the seven block types
    {CheckKind::Program, "--program", false, 9, kProgramReadAllowance, kProgramParallelJobs, true, RunProgramCheck, {}},
    // clock, five lists (the LEDs' older list included)
    {CheckKind::Health, "--health", false, 6, milliseconds(0), 1, false, RunHealthCheck, kHealthLabels},
    // the same; the buffer gives the restart time
    {CheckKind::HealthState, "--health=state", false, 6, milliseconds(0), 1, false, RunHealthStateCheck,
     kHealthStateLabels},
    // clock, the diagnostic buffer
    {CheckKind::HealthEvents, "--health=events", false, 2, milliseconds(0), 1, false, RunHealthEventsCheck,
     kHealthEventLabels},
};

}  // namespace

std::span<const CheckEntry> Checks() { return kChecks; }

const CheckEntry& CheckOf(CheckKind check) {
    for (const CheckEntry& entry : kChecks) {
        if (entry.kind == check) return entry;
    }
    return kChecks[0];
}

std::string_view CheckName(CheckKind check) {
    constexpr std::string_view kFlagCheckName = "flags";
    constexpr std::string_view kOptionDashes = "--";
    const std::string_view option = CheckOf(check).option;
    if (option.empty()) return kFlagCheckName;
    return option.substr(kOptionDashes.size());
}

}  // namespace vondrik
