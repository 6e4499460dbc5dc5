#include "plc/s7/health_events.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "common/hex.h"
#include "plc/s7/szl_records.h"

namespace vondrik {

namespace {

// The meaning in place, not behind a pointer: the table then needs no
// relocation when the program is loaded (a pointer each would put it into
// the pages the loader writes at every start).
struct KnownEvent {
    std::uint16_t id;
    char meaning[50];
};

// Sorted by ID, for a binary search. Where both forms of an event are known
// both are listed; the others are found through their other form.
constexpr KnownEvent kKnownEvents[] = {
    // Class 1: standard OB events.
    {0x113A, "cyclic interrupt OB, special handling"},
    {0x1155, "DP status interrupt"},
    {0x1156, "DP update interrupt"},
    {0x1157, "DP vendor-specific interrupt"},
    {0x1158, "PROFINET IO status interrupt"},
    {0x1159, "PROFINET IO update interrupt"},
    {0x115A, "PROFINET IO vendor-specific interrupt"},
    {0x1381, "warm restart requested by operator"},
    {0x1382, "warm restart requested automatically"},
    {0x1383, "hot restart requested by operator"},
    {0x1384, "hot restart requested automatically"},
    {0x1385, "cold restart requested by operator"},
    {0x1386, "cold restart requested automatically"},
    // Class 2: synchronous (program) errors.
    {0x2521, "BCD conversion error"},
    {0x2522, "read past the end of an area"},
    {0x2523, "write past the end of an area"},
    {0x2524, "read from an invalid area"},
    {0x2525, "write to an invalid area"},
    {0x2526, "invalid timer number"},
    {0x2527, "invalid counter number"},
    {0x2530, "write to a write-protected DB"},
    {0x2532, "open DB: invalid block number"},
    {0x2534, "call FC: invalid block number"},
    {0x2535, "call FB: invalid block number"},
    {0x253A, "referenced DB not loaded"},
    {0x253C, "called FC not loaded"},
    {0x253E, "called FB not loaded"},
    {0x2942, "I/O read access error"},
    {0x2943, "I/O write access error"},
    // Class 3: asynchronous errors.
    {0x3501, "scan cycle monitoring time exceeded"},
    {0x3502, "OB request error"},
    {0x3503, "priority class started too late"},
    {0x3505, "time-of-day interrupts skipped (clock set)"},
    {0x3507, "OB requests overflowed the internal buffer"},
    {0x3509, "interrupts lost, load too high"},
    {0x3576, "local data allocation error"},
    {0x3578, "unknown instruction"},
    {0x35A1, "requested OB or FRB not found"},
    {0x35A2, "OB not loaded"},
    {0x3821, "central rack backup battery fixed"},
    {0x3822, "central rack backup voltage back"},
    {0x3823, "central rack 24 V supply back"},
    {0x3831, "expansion rack backup battery fixed"},
    {0x3832, "expansion rack backup voltage back"},
    {0x3833, "expansion rack 24 V supply back"},
    {0x3842, "module OK"},
    {0x3861, "module inserted, correct type"},
    {0x3863, "module inserted, wrong type"},
    {0x3865, "module inserted, parameter assignment error"},
    {0x3866, "module load voltage error cleared"},
    {0x3881, "interface error going"},
    {0x3884, "interface module inserted"},
    {0x38B3, "I/O error reading the input image cleared"},
    {0x38B4, "I/O error writing the output image cleared"},
    {0x38C1, "expansion rack back"},
    {0x38C4, "DP station returned"},
    {0x38C5, "DP station fault cleared"},
    {0x38C7, "DP station back, parameter errors"},
    {0x38C8, "DP station back, configuration mismatch"},
    {0x38CB, "PROFINET IO device returned"},
    {0x38CC, "PROFINET IO device fault cleared"},
    {0x38CD, "PROFINET IO device back, configuration mismatch"},
    {0x3921, "central rack backup battery failed"},
    {0x3922, "central rack backup voltage lost"},
    {0x3923, "central rack 24 V supply failed"},
    {0x3931, "expansion rack backup battery failed"},
    {0x3932, "expansion rack backup voltage lost"},
    {0x3933, "expansion rack 24 V supply failed"},
    {0x3942, "module fault"},
    {0x3961, "module removed or not addressable"},
    {0x3966, "module load voltage error"},
    {0x3981, "interface error coming"},
    {0x3984, "interface module removed"},
    {0x39B3, "I/O error reading the input image"},
    {0x39B4, "I/O error writing the output image"},
    {0x39C1, "expansion rack failed"},
    {0x39C3, "DP master system failed"},
    {0x39C4, "DP station failed"},
    {0x39C5, "DP station faulty"},
    {0x39CA, "PROFINET IO system failed"},
    {0x39CB, "PROFINET IO device failed"},
    {0x39CC, "PROFINET IO device faulty"},
    {0x39CD, "PROFINET IO device back, configuration mismatch"},
    // Class 4: mode transitions and STOP causes.
    {0x4300, "power on with battery backup"},
    {0x4301, "STOP -> STARTUP"},
    {0x4302, "STARTUP -> RUN"},
    {0x4303, "STOP: mode switch set to STOP"},
    {0x4304, "STOP: PG command or SFB 20"},
    {0x4307, "memory reset started from PG"},
    {0x4308, "memory reset started by mode switch"},
    {0x4309, "automatic memory reset, unbacked power on"},
    {0x430D, "STOP caused by other CPU (multicomputing)"},
    {0x430E, "memory reset completed"},
    {0x4520, "DEFECT: STOP impossible"},
    {0x4521, "DEFECT: instruction processor failed"},
    {0x4530, "DEFECT: internal memory test error"},
    {0x4544, "STOP from the diagnostic system"},
    {0x4545, "STOP from the communication system"},
    {0x4546, "STOP from CPU memory management"},
    {0x454A, "STOP: deselected OB loaded during startup"},
    {0x4550, "DEFECT: internal system error"},
    {0x4555, "restart impossible, monitoring time expired"},
    {0x4556, "STOP: memory reset requested (inconsistent data)"},
    {0x4562, "STOP: programming error, error OB missing"},
    {0x4563, "STOP: I/O access error, error OB missing"},
    {0x4567, "STOP caused by an H event"},
    {0x4568, "STOP: time error, OB 80 missing"},
    {0x456A, "STOP: diagnostic interrupt, OB missing"},
    {0x456B, "STOP: module pulled or plugged, OB missing"},
    {0x456C, "STOP: CPU hardware error, OB missing"},
    {0x456D, "STOP: program sequence error, OB missing"},
    {0x456E, "STOP: communication error, OB missing"},
    {0x456F, "STOP: rack failure, OB 86 missing"},
    {0x4570, "STOP: process interrupt, OB missing"},
    {0x4573, "STOP: synchronous error nesting too deep"},
    {0x4574, "STOP: interrupt stack too deep"},
    {0x4575, "STOP: block stack too deep"},
    {0x4576, "STOP: local data allocation error"},
    {0x4578, "STOP: unknown operation code"},
    {0x457A, "STOP: code length error"},
    {0x457F, "STOP by STOP command"},
    {0x4580, "STOP: backup buffer contents inconsistent"},
    {0x4931, "STOP or DEFECT: memory card test error"},
    {0x4933, "checksum error"},
    {0x4949, "STOP: continuous hardware interrupt"},
    {0x494D, "STOP caused by an I/O error"},
    {0x494E, "STOP caused by power failure"},
    {0x494F, "STOP caused by a configuration error"},
    {0x4959, "module(s) not ready for operation"},
    {0x49A0, "STOP: parameter error, startup blocked"},
    {0x49A1, "STOP: parameter error, memory reset needed"},
    {0x49A4, "STOP: configuration data inconsistent"},
    {0x49A7, "STOP: DP configuration missing"},
    // Class 5: run-time events.
    {0x530D, "new startup information while in STOP"},
    {0x5311, "startup although modules report not ready"},
    {0x5380, "diagnostic entries for interrupts suppressed"},
    {0x53FF, "reset to factory settings"},
    {0x5879, "DP interface EXTF LED off"},
    {0x5961, "parameter assignment error"},
    {0x5962, "parameter error prevents startup"},
    {0x5963, "parameter error, memory reset requested"},
    {0x596A, "PROFINET IO device IP address duplicated"},
    {0x596B, "Ethernet interface IP address duplicated"},
    {0x5979, "DP interface EXTF LED on"},
    // Class 6: communication events.
    {0x6316, "interface error at CPU startup"},
    {0x6390, "memory card formatting finished"},
    {0x6500, "connection ID used twice"},
    {0x6501, "not enough connection resources"},
    {0x6521, "no memory card, no internal memory"},
    {0x6522, "illegal memory card"},
    {0x6523, "memory card access error, reset requested"},
    {0x6526, "memory replaced, reset requested"},
    {0x6527, "memory replaced, restart impossible"},
    {0x652A, "startup blocked: duplicate block"},
    {0x6550, "block CRC error"},
    {0x6805, "configured-connection resource problem resolved"},
    {0x6881, "interface error going"},
    {0x6905, "configured-connection resource problem"},
    {0x6981, "interface error coming"},
};

static_assert(std::is_sorted(std::begin(kKnownEvents), std::end(kKnownEvents),
                             [](const KnownEvent& a, const KnownEvent& b) { return a.id < b.id; }));

const KnownEvent* Find(std::uint16_t id) {
    const auto found =
        std::lower_bound(std::begin(kKnownEvents), std::end(kKnownEvents), id,
                         [](const KnownEvent& event, std::uint16_t wanted) { return event.id < wanted; });
    return found != std::end(kKnownEvents) && found->id == id ? &*found : nullptr;
}

constexpr unsigned kModeTransitionClass = 4;

}  // namespace

bool IsErrorEvent(std::uint16_t id) {
    const unsigned eventClass = EventClass(id);
    return IsExternalError(id) || IsInternalError(id) || ((eventClass == 2 || eventClass == 3) && IsComing(id));
}

std::string EventMeaning(std::uint16_t id, std::uint8_t obNumber) {
    if (const KnownEvent* known = Find(id)) return std::string(known->meaning);
    if (const KnownEvent* other = Find(static_cast<std::uint16_t>(id ^ 0x0100))) {
        return std::string(other->meaning) + (IsComing(id) ? " (coming)" : " (going)");
    }
    std::string text = "event class " + HexNumber(EventClass(id), 1) + ", number " + HexNumber(id & 0xFF, 2);
    if (EventClass(id) == kModeTransitionClass) text += " (" + ModeTransitionText(obNumber) + ")";
    return text;
}

std::string TransitionModeName(std::uint8_t mode) {
    switch (mode) {
        case 6: return "STARTUP (warm restart)";
        case 15: return "power off";
        default: return CpuModeName(mode);
    }
}

std::string ModeTransitionText(std::uint8_t obNumber) {
    return TransitionModeName(static_cast<std::uint8_t>(obNumber >> 4)) + " -> " +
           TransitionModeName(static_cast<std::uint8_t>(obNumber & 0x0F));
}

std::size_t KnownEventCount() { return std::size(kKnownEvents); }

}  // namespace vondrik
