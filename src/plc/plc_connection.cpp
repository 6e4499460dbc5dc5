#include "plc/plc_connection.h"

#include <chrono>
#include <exception>
#include <thread>

#include "common/text.h"
#include "plc/s7_client.h"
#include "run/run_end.h"
#include "run/run_state.h"

namespace vondrik {

namespace {

// The pause before the one retry of a rack/slot connection: a controller
// that has just dropped a connection often accepts the next one.
constexpr std::chrono::milliseconds kRetryPause{2000};

void TraceConnectionSizes(RunState& run) {
  run.trace.Trace("PDU Requested = " + std::to_string(run.client->PduRequested()));
  run.trace.Trace("PDU Negotiated = " + std::to_string(run.client->PduNegotiated()));
}

bool ConnectByRackAndSlot(RunState& run) {
  TS7Client& client = *run.client;
  const std::string& address = run.profile.address;
  client.SetConnectionType(static_cast<uint16_t>(run.connectionType));
  run.trace.Trace("SPS Connection-Type: " + ConnectionTypeName(run.connectionType));
  int32_t result = client.ConnectTo(address, run.rack, run.slot);
  // The retry follows the connected test, not the result code: the first
  // attempt's code is dropped unreported.
  if (!client.Connected()) {
    std::this_thread::sleep_for(kRetryPause);
    run.trace.Trace("SPS Connection failed - Retry");
    result = client.ConnectTo(address, run.rack, run.slot);
  }
  if (CheckResult(run, result, "Unit Connection")) {
    run.trace.Trace("SPS Connected: " + address + " Rack=" + std::to_string(run.rack) +
                    ", Slot=" + std::to_string(run.slot));
    TraceConnectionSizes(run);
  }
  return result == 0;
}

// A TSAP text such as "10.00": two hex digits, a separator that is skipped
// whatever it is, two hex digits.
uint16_t TsapOfText(const std::string& text) { return ParseTsap(Sub(text, 1, 2) + Sub(text, 4, 2)); }

bool ConnectByTsaps(RunState& run) {
  TS7Client& client = *run.client;
  const ProfileSettings& profile = run.profile;
  client.SetConnectionParams(profile.address, TsapOfText(profile.localTsapText),
                             TsapOfText(profile.remoteTsapText));
  const int32_t result = client.Connect();
  if (CheckResult(run, result, "Unit Connection")) {
    run.trace.Trace("SPS Connected: " + profile.address + ", LTsap=" + profile.localTsapText +
                    ", RTsap=" + profile.remoteTsapText);
    TraceConnectionSizes(run);
  }
  return result == 0;
}

}  // namespace

bool CheckResult(RunState& run, int32_t code, const std::string& operation) {
  if (code == 0) {
    run.trace.Trace("SPS " + operation + ": OK");
    return true;
  }
  const std::string error =
      code < 0 ? "SPS Library Error (-1)" : "SPS " + Trim(ErrorText(code));
  run.trace.Trace("SPS " + Trim(operation) + " --> " + error);
  run.writer.WriteErrorEntry(Trim(operation) + ": " + error);
  return false;
}

bool ConnectPlc(RunState& run) {
  if (run.profile.controllerType == kLogoControllerType) return ConnectByTsaps(run);
  return ConnectByRackAndSlot(run);
}

void ReadPlcClock(RunState& run) {
  // The result code is not examined: after a failed read the clock keeps the
  // zero date-time it started with.
  try {
    run.client->GetPlcDateTime(run.plcClock);
  } catch (const std::exception&) {
    AbortRun(run, "Error 1008: SPS Date/Time failed...");
  }
  run.trace.Trace("PDU Date/Time: " + run.plcClock.DateText() + " " +
                  Sub(run.plcClock.TimeText(), 1, 5));
}

uint16_t ParseTsap(std::string_view text) {
  std::string digits(text);
  if (!digits.empty() && digits.front() == '$') digits = Sub(digits, 2, 4);
  if (digits.size() != 4) return 0;
  unsigned value = 0;
  for (char c : UpperAscii(digits)) {
    // "0" and every character outside the list count 0.
    value = value * 16 + static_cast<unsigned>(Find(std::string_view(&c, 1), "123456789ABCDEF"));
  }
  return static_cast<uint16_t>(value);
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
