// The records of the system status lists a health run reads, decoded from the
// bytes as the controller sent them (big-endian): the LEDs (0x0074, or the
// older 0x0019 with the same records), OB 1's status with its cycle times
// (0x0222 index 1) and the diagnostic buffer (0x00A0), 20 bytes an entry,
// newest first. Pure functions: every length is checked before a byte is
// read, and anything that does not fit gives nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plc/controller_health.h"
#include "plc/s7/szl_records.h"

namespace vondrik {

inline constexpr std::uint16_t kSzlLeds = 0x0074;
inline constexpr std::uint16_t kSzlLedsOlder = 0x0019;
inline constexpr std::uint16_t kSzlLedsIndex = 0x0000;
inline constexpr std::uint16_t kSzlObStatus = 0x0222;
inline constexpr std::uint16_t kSzlObStatusCycleIndex = 0x0001;  // OB 1
inline constexpr std::uint16_t kSzlDiagnosticBuffer = 0x00A0;
inline constexpr std::uint16_t kSzlDiagnosticBufferIndex = 0x0000;

inline constexpr std::size_t kDiagnosticRecordSize = 20;
static_assert(kDiagnosticRecordSize == kEntryIdentitySize, "an S7 entry is its own identity");

// The LED IDs the health check looks at.
inline constexpr std::uint8_t kLedRun = 0x04;
inline constexpr std::uint8_t kLedStop = 0x05;
inline constexpr std::uint8_t kLedForce = 0x06;  // FRCE

// One LED of the CPU (a record of 0x0074 or 0x0019).
struct LedRecord {
    // Standard CPUs send 0; H CPUs the rack (bits 0-2) and master bit (3).
    std::uint8_t rack = 0;
    std::uint8_t id = 0;
    bool on = false;
    std::uint8_t blink = 0;  // 0 steady, 1 flashing at 2 Hz, 2 at 0.5 Hz

    bool Lit() const { return on || blink != 0; }
};

// OB 1's cycle times since the last startup, in ms, from its start
// information (the first 20 bytes of the 0x0222 record).
struct CycleTimeRecord {
    std::uint8_t scanType = 0;  // 1 after warm restart, 2 hot restart, 3 normal cycle, 4 cold restart
    std::uint16_t last = 0;
    std::uint16_t shortest = 0;
    std::uint16_t longest = 0;
};

// One entry of the diagnostic buffer: its 20 bytes as sent and their fields.
struct DiagnosticRecord {
    std::array<std::uint8_t, kDiagnosticRecordSize> bytes{};
    std::uint16_t eventId = 0;
    std::uint8_t priority = 0;
    // The OB number; in mode transitions (class 4) the previous mode in the
    // high nibble and the new one in the low nibble.
    std::uint8_t obNumber = 0;
    std::uint16_t dataIds = 0;
    std::uint16_t info1 = 0;
    std::uint32_t info2 = 0;
    // Nothing when the eight bytes are no valid BCD date and time.
    std::optional<EventTime> time;
};

// Each needs the list (and index) it was asked for and records long enough
// for its fields. The LEDs come under either ID, 0x0074 or 0x0019.
std::optional<std::vector<LedRecord>> DecodeLeds(const SzlList& list);
std::optional<CycleTimeRecord> DecodeCycleTimes(const SzlList& list);
// Every entry, newest first; an empty buffer is an empty list. Records
// longer than 20 bytes are taken by their first 20.
std::optional<std::vector<DiagnosticRecord>> DecodeDiagnosticBuffer(const SzlList& list);

// The fields of an entry's 20 bytes.
DiagnosticRecord DecodeDiagnosticRecord(std::span<const std::uint8_t, kDiagnosticRecordSize> bytes);

// The eight BCD bytes of an entry's time stamp: year (two digits: 90-99 the
// 1990s, 00-89 the 2000s), month, day, hour, minute, second, ms / 10, then ms
// units in the high nibble and the weekday (1 = Sunday) in the low one.
// Nothing when a digit is no decimal digit or the date or time is invalid.
std::optional<EventTime> DecodeEventTime(std::span<const std::uint8_t, 8> bytes);

// "SF", "BUS1F", ...; "LED 16#NN" for an ID without a name.
std::string LedName(std::uint8_t id);

// True for the LEDs that report a fault: SF, INTF, EXTF, BAF, BUS1F-BUS3F,
// IFM1F, IFM2F, REDF.
bool IsFaultLed(std::uint8_t id);

}  // namespace vondrik
