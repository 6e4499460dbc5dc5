// The controller's health as the checks see it, whatever route read it: its
// mode, its LEDs, its cycle times and load, the modules that are not OK and
// its diagnostic buffer. Each route fills what its controller gives (S7comm:
// mode, LEDs, OB 1's cycle times and the buffer; the web API also the load
// and the modules) and leaves the rest unasked; a part the controller did not
// give stays empty and its outcome says why.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plc/controller_posture.h"
#include "plc/list_outcome.h"

namespace vondrik {

// What an LED tells the health check.
enum class LedRole {
    // It reports a fault (S7: SF, INTF, EXTF, BAF, BUSnF, IFMnF, REDF).
    Fault,
    // It shows that values are forced (S7: FRCE).
    Force,
    // It shows the mode, which the message already says (S7: RUN, STOP).
    Mode,
    Other,
};

// One LED of the CPU.
struct LedState {
    // As the controller's own documentation names it: "SF", "BUS1F".
    std::string name;
    LedRole role = LedRole::Other;
    bool on = false;
    bool flashing = false;

    bool Lit() const { return on || flashing; }
};

// The cycle times of the main program since the last startup. Microseconds,
// so that a route that measures finer than milliseconds keeps it.
struct CycleTimes {
    std::chrono::microseconds shortest{0};
    std::chrono::microseconds current{0};
    std::chrono::microseconds longest{0};
};

// The load of the CPU in percent, as far as the controller reports it.
struct ControllerLoad {
    std::optional<int> cyclicProgram;
    std::optional<int> highPriority;
    std::optional<int> communication;
    // The configured limit of the communication load.
    std::optional<int> communicationLimit;
};

// A module whose state is not OK: its name and its state in the
// controller's words ("error", "maintenance required").
struct ModuleProblem {
    std::string name;
    std::string state;
};

// When an entry was written, as the controller stamped it.
struct EventTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    // 1 = Sunday; 0 where the controller does not say.
    int weekday = 0;

    // "2016-02-08 23:08:10.264".
    std::string Text() const;
    bool operator==(const EventTime&) const = default;
};

// The size of an entry's identity.
inline constexpr std::size_t kEntryIdentitySize = 20;

// What tells one diagnostic-buffer entry from every other, also from one
// run to the next: over S7comm the entry's 20 bytes as sent; a route whose
// entries are no such bytes packs what identifies an entry (its time, its
// event and whether it is coming or going) into them.
using EntryIdentity = std::array<std::uint8_t, kEntryIdentitySize>;

// One entry of the diagnostic buffer.
struct DiagnosticEntry {
    EntryIdentity identity{};
    // Nothing when the controller's time stamp is no valid date and time.
    std::optional<EventTime> time;
    // The event as the controller's own tools write it: "16#4302" (an S7
    // event ID), "16#02:4001" (a text list and text).
    std::string eventCode;
    // What the entry means, in a few words: "STARTUP -> RUN".
    std::string meaning;
    // The entry reports an error.
    bool error = false;
    // The entry marks the CPU's change from STARTUP to RUN: a restart.
    bool startupToRun = false;
    // The S7 event ID, where the route gives one.
    std::optional<std::uint16_t> eventId;
};

struct ControllerHealth {
    std::optional<CpuModeRecord> mode;
    ListOutcome modeOutcome;
    std::optional<std::vector<LedState>> leds;
    // Of every list read for the LEDs (over S7comm the problem names the
    // older list too when it was asked: "error 0xD402; 0x0019: error 0xD402").
    ListOutcome ledsOutcome;
    std::optional<CycleTimes> cycleTimes;
    ListOutcome cycleTimesOutcome;
    // Newest first.
    std::optional<std::vector<DiagnosticEntry>> diagnosticBuffer;
    ListOutcome diagnosticBufferOutcome;
    // Asked only where the route offers them.
    std::optional<ControllerLoad> load;
    ListOutcome loadOutcome;
    // The modules not OK; empty when every module is.
    std::optional<std::vector<ModuleProblem>> moduleProblems;
    ListOutcome modulesOutcome;
};

}  // namespace vondrik
