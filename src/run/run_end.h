// The orderly ways a run ends. Each does its closing work and then leaves the
// run sequence by throwing RunEnded, which only the entry point catches; so a
// phase deep inside the run can end it and nothing after it runs.
#pragma once

#include <string_view>

#include "run/run_state.h"

namespace vondrik {

// Not derived from std::exception: an orderly end is not a failure and must
// never be caught as one.
struct RunEnded {
  int exitCode = 0;
};

// For errors found before the document header: writes the self-contained
// error document and ends the run (exit code 0). Writes no trace line.
[[noreturn]] void EndWithPreDocumentError(RunState& state, std::string_view text);

// For a failed trace start: writes "* Trace-File failed..." outside any
// document, waits 1000 ms (or what is left of the time budget) and ends the
// run (exit code 0).
[[noreturn]] void EndAfterFailedTraceStart(RunState& state);

// The run abort, after the header: sets the error flag, traces the text,
// closes the document with it, disconnects, traces the end, destroys the
// client, closes the trace and ends the run (exit code 0). No footer.
[[noreturn]] void AbortRun(RunState& state, std::string_view text);

// The normal end: footer, end traced, client destroyed, trace closed, exit code 0.
[[noreturn]] void EndRun(RunState& state);

}  // namespace vondrik
