#include "run/run_end.h"

#include <chrono>
#include <string>

#include "common/deadline.h"

namespace vondrik {

namespace {

// Long enough for someone watching the monitor to notice the failed trace.
constexpr std::chrono::milliseconds kPauseAfterFailedTraceStart{1000};

}  // namespace

void EndWithPreDocumentError(RunState& state, std::string_view text) {
  state.writer.WriteStandaloneError(text);
  state.trace.CloseTrace();
  throw RunEnded{0};
}

void EndAfterFailedTraceStart(RunState& state) {
  state.writer.WriteBareLine("* Trace-File failed...");
  PauseWithin(state.deadline, kPauseAfterFailedTraceStart);
  throw RunEnded{0};
}

void AbortRun(RunState& state, std::string_view text) {
  state.writer.SetErrorFlag();
  state.trace.Trace("SPS " + std::string(text));
  state.writer.WriteClosingError(text);
  if (state.client) state.client->Disconnect();
  state.trace.Trace("SPS Ending Connection...");
  state.client.reset();
  state.trace.CloseTrace();
  throw RunEnded{0};
}

void EndRun(RunState& state) {
  state.writer.WriteFooter();
  state.trace.Trace("SPS Ending Connection...");
  state.client.reset();
  state.trace.CloseTrace();
  throw RunEnded{0};
}

}  // namespace vondrik
