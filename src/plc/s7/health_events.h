// What a diagnostic-buffer entry means, in a few words: the event ID's bit
// structure (class, error bits, coming or going) and a table of the events
// S7-300/400 CPUs are known to write (standard OB events, program and
// asynchronous errors, mode transitions and STOP causes, run-time and
// communication events).
#pragma once

#include <cstdint>
#include <string>

#include "plc/s7/health_records.h"

namespace vondrik {

// Bits 15-12: 1 standard OB events, 2 synchronous errors, 3 asynchronous
// errors, 4 mode transitions, 5 run-time events, 6 communication events,
// 7 H/F systems, 8 module diagnostics, 9-B user events, F other modules.
inline unsigned EventClass(std::uint16_t id) { return id >> 12; }
inline bool IsExternalError(std::uint16_t id) { return (id & 0x0800) != 0; }
inline bool IsInternalError(std::uint16_t id) { return (id & 0x0400) != 0; }
// Bit 8: the event is coming (set) or going (clear).
inline bool IsComing(std::uint16_t id) { return (id & 0x0100) != 0; }

// An entry that reports an error: its internal or external error bit is
// set, or it is a synchronous or asynchronous error (class 2 or 3) coming.
bool IsErrorEvent(std::uint16_t id);

// The meaning of an event ID: the table's words for the ID; for an ID only
// the other form of which is known (bit 8 flipped) those words and
// " (coming)" or " (going)"; otherwise "event class C, number NN" (hex
// digits). An unknown mode transition (class 4) adds its modes: "event class
// 4, number 99 (RUN -> STOP (internal))".
std::string EventMeaning(std::uint16_t id, std::uint8_t obNumber);

// The mode codes of the mode nibbles of class-4 entries: those of the CPU
// mode list, and 6 "STARTUP (warm restart)", 15 "power off".
std::string TransitionModeName(std::uint8_t mode);

// "STARTUP (warm restart) -> RUN" for the byte 0x68 of a mode transition.
std::string ModeTransitionText(std::uint8_t obNumber);

// The number of IDs the table names.
std::size_t KnownEventCount();

}  // namespace vondrik
