// The checks a run can make, one entry each: the option that picks it, what
// it takes and asks of the connection, what the default time budget counts
// for it, and the function that runs it. What the run does differently for a
// check is read from here, not decided by the check's name.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace vondrik {

struct CheckContext;
struct CheckResult;

// What a run checks: the flag bits of one block (the original measurement),
// the controller's posture against a baseline, every block of the program
// against a baseline, or the controller's health (diagnostic buffer, LEDs,
// cycle time).
enum class CheckKind {
    Flags,         // no option
    Posture,       // --posture
    Program,       // --program
    Health,        // --health: the lasting states and the new events in one
    HealthState,   // --health=state: the lasting states alone, no state file
    HealthEvents,  // --health=events: the diagnostic buffer's new events alone
};

struct CheckEntry {
    CheckKind kind;
    // The option that picks the check; empty for the flag check, which runs
    // without one.
    std::string_view option;
    // A check of one selected block: it needs the block selection; the
    // others take none.
    bool takesBlock;
    // The requests the check makes after connecting, the clock's included,
    // each within its own bound.
    int requests;
    // What the check's reads may take on top of their requests' bounds (a
    // program watch's many block reads, whose bounds the budget cannot
    // follow).
    std::chrono::milliseconds readAllowance;
    // The requests its connection asks to have open at once (1 leaves the
    // setup as it always was).
    std::int32_t parallelJobs;
    // "--accept" records its reading as the new baseline.
    bool accepts;
    CheckResult (*run)(const CheckContext& context);
    // The performance-data labels of the channels an admin may give ranges
    // for (--warning, --critical).
    std::span<const std::string_view> thresholdLabels;
};

// Every check, in the order of CheckKind.
std::span<const CheckEntry> Checks();

// The entry of a check.
const CheckEntry& CheckOf(CheckKind check);

// The check's name as documents give it: its option without the dashes,
// "flags" for the flag check.
std::string_view CheckName(CheckKind check);

}  // namespace vondrik
