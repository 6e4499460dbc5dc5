// The orderly ways a run ends. Each does its closing work and returns the
// RunEnded the run sequence hands back to the entry point: the sequence stops
// there, and the entry point finishes the output (the plugin line) and exits.
#pragma once

#include <string_view>

#include "report/plugin_line.h"
#include "run/run_state.h"

namespace vondrik {

// Every way a run ends. The document of the first three dialects says what
// happened; the Nagios plugin line says it by its state.
enum class RunEnd {
    Measured,           // the normal end: the block was read
    LimitBroken,        // the normal end, with a channel beyond its alarm limit (posture)
    LimitWarned,        // the normal end, with a channel in the warning range an admin gave
    ComparisonNotMade,  // the normal end, but something the check compares could not be read
    ErrorReported,      // the normal end after the connection or the block query failed
    NotSupported,       // the normal end: the check cannot be made on this controller
    LocalError,         // the normal end: a file of the sensor's own could not be read or written
    WrongArgument,      // the normal end: a setting the library refused before asking (rack, slot, block number)
    PreDocumentError,   // a missing or invalid profile
    FailedTraceStart,   // Profiler.Trc could not be created
    WrongBlockType,     // the run abort on a block type outside the list
    Aborted,            // a run abort for another reason: the controller step cannot go on
    RejectedOption,     // an unknown option or dialect, a -C directory that cannot be used
    UncaughtFailure,    // a text that is no integer, an unreadable profile, a failed trace write
};

// OK for a run that read the block; WARNING when a comparison could not be
// made or a channel lay in its warning range; CRITICAL when the controller could not be reached or refused what
// was asked, or a channel broke its limit; UNKNOWN when the sensor's own
// setup (profile, arguments, trace file) or an uncaught failure stopped it.
PluginState PluginStateOf(RunEnd end);

// How a run ended: the exit code of the three document dialects and the end
// the plugin line's state follows.
struct RunEnded {
    int exitCode = 0;
    RunEnd end = RunEnd::Measured;
};

// For errors found before the document header: writes the self-contained
// error document and ends the run (exit code 0). Writes no trace line.
RunEnded EndWithPreDocumentError(RunState& state, std::string_view text);

// For a failed trace start: writes "* Trace-File failed..." outside any
// document, waits 1000 ms (or what is left of the time budget) and ends the
// run (exit code 0).
RunEnded EndAfterFailedTraceStart(RunState& state);

// The run abort, after the header: sets the error flag, traces the text,
// closes the document with it, disconnects (destroys the controller), traces
// the end, closes the trace and ends the run (exit code 0). No footer.
RunEnded AbortRun(RunState& state, std::string_view text, RunEnd end = RunEnd::Aborted);

// The normal end: footer, end traced, controller destroyed, trace closed, exit
// code 0, with the given end.
RunEnded EndRun(RunState& state, RunEnd end);

}  // namespace vondrik
