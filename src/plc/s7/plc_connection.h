// The connection to the controller, by rack and slot with a connection type
// or, for LOGO! controllers, by a pair of TSAPs, and the controller clock.
// Each step traces what it did and returns what it found; what the document
// says about it and whether the run goes on is the run sequence's decision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/date_time.h"
#include "common/trace_log.h"
#include "plc/s7/s7_client.h"

namespace vondrik {

// What a connection needs to know, taken from the profile.
struct ConnectionSettings {
    std::string address;
    // LOGO! controllers are reached by a pair of TSAPs instead of rack and slot.
    bool byTsaps = false;
    std::int16_t connectionType = 1;  // 1 PG, 2 OP, 3 S7 Basic, 0 unknown
    std::int32_t rack = 0;
    std::int32_t slot = 0;
    std::string localTsapText;   // such as "10.00"
    std::string remoteTsapText;  // such as "20.00"
    // The requests the connection asks to have open at once; above 1 only
    // for the checks that read many blocks. 1 leaves the setup as it always
    // was.
    std::int32_t parallelJobs = 1;
};

// Traces the result of a library call: "SPS <operation>: OK" for code 0,
// otherwise "SPS <operation> --> " + PlcErrorText(code). True for code 0.
bool TraceResult(TraceLog& trace, int32_t code, std::string_view operation);

// TraceResult for the steps the newer checks add (system status lists, block
// lists): a negative code keeps its number ("SPS Library Error (-2)").
bool TraceStepResult(TraceLog& trace, int32_t code, std::string_view operation);

// The text a failed library call is reported with: "SPS " and the library's
// text for the code, or "SPS Library Error (-1)" for a misuse of the library
// (every negative code: the original error entries of connecting and of the
// block query say it so).
std::string PlcErrorText(int32_t code);

// True for a setting the library refused before it sent anything: a rack or
// slot out of range, a connection type that does not fit, a block type or
// number it does not know. The run's setup is wrong, not the controller.
bool IsSettingRefused(int32_t code);

// True for the controller's answer that it does not offer the service at
// all (0x8104 "service not implemented", 0x8305 "function not available",
// 0x8702 "not supported by the module": what S7-1200/1500 controllers
// answer for the block functions): not supported here, no fault.
bool IsServiceNotOffered(int32_t code);

// A misuse of the library (a negative code) as the sensor's newer texts name
// it, with its number: "Library Error (-2)".
std::string LibraryErrorText(int32_t code);

// Connects by rack and slot (one retry after 2000 ms, or what is left of the
// client's time limit, when the first attempt leaves the client unconnected)
// or by TSAPs without retry; traces every step and, once connected, the
// address and the PDU sizes. Asks for the settings' parallel jobs when they
// are more than 1. Returns the library's result code: 0 when connected.
int32_t ConnectPlc(TS7Client& client, const ConnectionSettings& settings, TraceLog& trace);

// Reads and traces the controller clock. The result code is not examined: a
// failed read gives the zero date-time.
DateTime ReadPlcClock(TS7Client& client, TraceLog& trace);

// "1000" -> 0x1000: four hex digits of either case, an optional leading "$";
// any other length gives 0, and a character that is no hex digit counts 0.
uint16_t ParseTsap(std::string_view text);

// What a connection to address tries, as a person reads it: "127.0.0.1,
// port 102", "host name plc3.example, port 1102", "::1, port 102". The port
// is 102 (ISO-on-TCP) unless the address names another ("host:port",
// "[v6 address]:port").
std::string TriedEndpointText(std::string_view address);

// "PG", "OP" or "S7 Basic" for the connection types 1 to 3.
std::string ConnectionTypeName(int16_t type);

}  // namespace vondrik
