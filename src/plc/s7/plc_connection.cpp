/*
 * Opens the connection to a controller, by rack and slot with one retry or by a pair of TSAPs, and
 * reads its clock. ConnectPlc chooses the way, and both ways report through TraceResult, which
 * writes the trace line and tells whether the code was 0. The remaining functions sort result
 * codes into kinds, put them into words, and parse or describe the parts of an address. The
 * connection itself lives in the client passed in, so ConnectPlc has to come before ReadPlcClock.
 */
#include "plc/s7/plc_connection.h"

#include <chrono>

#include "common/deadline.h"
#include "common/text.h"
#include "plc/s7/s7_client_api.h"
#include "plc/time_bounds.h"

namespace vondrik {

namespace {

void TraceConnectionSizes(TS7Client& client, TraceLog& trace) {
    if (!trace.Enabled()) return;  // asked of the library for a trace file only
    trace.Trace("PDU Requested = " + std::to_string(client.PduRequested()));
    trace.Trace("PDU Negotiated = " + std::to_string(client.PduNegotiated()));
}

int32_t ConnectByRackAndSlot(TS7Client& client, const ConnectionSettings& settings, TraceLog& trace) {
    // Set once ahead of both attempts; the retry below does not repeat it.
    client.SetConnectionType(static_cast<uint16_t>(settings.connectionType));
    trace.Trace("SPS Connection-Type: " + ConnectionTypeName(settings.connectionType));
    int32_t result = client.ConnectTo(settings.address, settings.rack, settings.slot);
    // The retry follows the connected test, not the result code: the first
    // attempt's code is dropped unreported.
    if (!client.Connected()) {
        PauseWithin(client.TimeLimit(), kRetryPause);
        trace.Trace("SPS Connection failed - Retry");
        result = client.ConnectTo(settings.address, settings.rack, settings.slot);
    }
    if (TraceResult(trace, result, "Unit Connection")) {
        trace.Trace("SPS Connected: " + settings.address + " Rack=" + std::to_string(settings.rack) +
                    ", Slot=" + std::to_string(settings.slot));
        TraceConnectionSizes(client, trace);
    }
    return result;
}

// A TSAP text such as "10.00": two hex digits, a separator that is skipped
// whatever it is, two hex digits.
uint16_t TsapOfText(const std::string& text) { return ParseTsap(Sub(text, 1, 2) + Sub(text, 4, 2)); }

int32_t ConnectByTsaps(TS7Client& client, const ConnectionSettings& settings, TraceLog& trace) {
    // "10.00" is cut into "10" and "00" and joined to "1000", which ParseTsap reads as 0x1000.
    client.SetConnectionParams(settings.address, TsapOfText(settings.localTsapText),
                               TsapOfText(settings.remoteTsapText));
    const int32_t result = client.Connect();
    if (TraceResult(trace, result, "Unit Connection")) {
        trace.Trace("SPS Connected: " + settings.address + ", LTsap=" + settings.localTsapText +
                    ", RTsap=" + settings.remoteTsapText);
        TraceConnectionSizes(client, trace);
    }
    return result;
}

}  // namespace

bool TraceResult(TraceLog& trace, int32_t code, std::string_view operation) {
    // Only 0 is success; positive and negative codes both fail. The negative ones lose their
    // number here, since PlcErrorText words them all as -1.
    if (code == 0) {
        trace.Trace("SPS " + std::string(operation) + ": OK");
        return true;
    }
    trace.Trace("SPS " + Trim(operation) + " --> " + PlcErrorText(code));
    return false;
}

bool TraceStepResult(TraceLog& trace, int32_t code, std::string_view operation) {
    // Zero and positive codes read the same as in TraceResult. Only a negative one takes the other
    // path, so that -2 and -3 can be told apart in the trace.
    if (code >= 0) return TraceResult(trace, code, operation);
    trace.Trace("SPS " + Trim(operation) + " --> SPS " + LibraryErrorText(code));
    return false;
}

bool IsSettingRefused(int32_t code) {
    return code == OSTREL_ERR_INVALID_RACK_SLOT || code == OSTREL_ERR_INVALID_CONN_TYPE ||
           code == OSTREL_ERR_INVALID_BLOCK_TYPE || code == OSTREL_ERR_INVALID_BLOCK_NUMBER;
}

bool IsServiceNotOffered(int32_t code) {
    // The low 16 bits hold the controller's own error word and the bits above them the kind of
    // error. Both parts must match, so 0x8104 under another kind does not count. Success and
    // negative library codes are ruled out before the masking.
    if (code <= 0 || (code & ~0xFFFF) != OSTREL_ERR_PLC) return false;
    const int32_t word = code & 0xFFFF;
    return word == 0x8104 || word == 0x8305 || word == 0x8702;
}

std::string LibraryErrorText(int32_t code) { return "Library Error (" + std::to_string(code) + ")"; }

std::string PlcErrorText(int32_t code) { return code < 0 ? "SPS Library Error (-1)" : "SPS " + Trim(ErrorText(code)); }

int32_t ConnectPlc(TS7Client& client, const ConnectionSettings& settings, TraceLog& trace) {
    // The wish has to reach the client before it connects, because the number of parallel jobs is
    // negotiated while the connection is set up.
    if (settings.parallelJobs > 1) client.AskForParallelJobs(settings.parallelJobs);
    return settings.byTsaps ? ConnectByTsaps(client, settings, trace) : ConnectByRackAndSlot(client, settings, trace);
}

DateTime ReadPlcClock(TS7Client& client, TraceLog& trace) {
    DateTime clock;
    client.GetPlcDateTime(clock);
    // The trace gets only the first five characters of the time; the caller gets the full value.
    trace.Trace("PDU Date/Time: " + clock.DateText() + " " + Sub(clock.TimeText(), 1, 5));
    return clock;
}

uint16_t ParseTsap(std::string_view text) {
    std::string digits(text);
    // Sub counts from 1, so this takes the four characters after the "$".
    if (!digits.empty() && digits.front() == '$') digits = Sub(digits, 2, 4);
    if (digits.size() != 4) return 0;
    unsigned value = 0;
    // Find gives a position counted from 1, or 0 when absent, so the place in the list is the
    // digit's value: "A" is tenth and counts 10. "1A00" runs through 1, 26, 416 and 6656, which is
    // 0x1A00. The list holds capitals only, hence UpperAscii.
    for (char c : UpperAscii(digits)) {
        // "0" and every character outside the list count 0.
        value = value * 16 + static_cast<unsigned>(Find(std::string_view(&c, 1), "123456789ABCDEF"));
    }
    return static_cast<uint16_t>(value);
}

std::string TriedEndpointText(std::string_view address) {
    // Brackets mark a v6 address that may have a port after them. Without brackets exactly one
    // colon separates host and port; two or more mean a bare v6 address, which stays whole with
    // the default port. An unclosed bracket takes all the rest as host.
    std::string_view host = address;
    std::string_view port = "102";
    if (address.starts_with('[')) {
        const std::size_t close = address.find(']');
        host = address.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && address.substr(close + 1).starts_with(':')) {
            port = address.substr(close + 2);
        }
    } else if (const std::size_t colon = address.find(':');
               colon != std::string_view::npos && address.find(':', colon + 1) == std::string_view::npos) {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    // Digits and dots alone, or a colon left in the host, mean a numeric address. Anything else is
    // labelled, so "plc3:1102" becomes "host name plc3, port 1102". An empty host gets no label.
    const bool numeric =
        host.find_first_not_of("0123456789.") == std::string_view::npos || host.find(':') != std::string_view::npos;
    return (numeric ? "" : "host name ") + std::string(host) + ", port " + std::string(port);
}

std::string ConnectionTypeName(int16_t type) {
    switch (type) {
        case 1: return "PG";
        case 2: return "OP";
        case 3: return "S7 Basic";
        default: return "Unknown";
    }
}

}  // namespace vondrik
