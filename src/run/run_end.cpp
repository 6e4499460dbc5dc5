/*
 * Maps each way a run can end to a plugin state and does the closing work for it. The ending
 * functions write their last document text, close the trace except after a failed start, and
 * return exit code 0 with the RunEnd, from which the caller derives the plugin state.
 */
#include "run/run_end.h"

#include <chrono>
#include <string>

#include "common/deadline.h"

namespace vondrik {

namespace {

// Long enough for someone watching the monitor to notice the failed trace.
constexpr std::chrono::milliseconds kPauseAfterFailedTraceStart{1000};

constexpr std::string_view kTraceFailedText = "* Trace-File failed...";

}  // namespace

PluginState PluginStateOf(RunEnd end) {
    switch (end) {
        case RunEnd::Measured: return PluginState::Ok;
        case RunEnd::ComparisonNotMade:
        case RunEnd::LimitWarned: return PluginState::Warning;
        case RunEnd::ErrorReported:
        case RunEnd::LimitBroken:
        case RunEnd::Aborted: return PluginState::Critical;
        case RunEnd::NotSupported:
        case RunEnd::LocalError:
        case RunEnd::WrongArgument:
        case RunEnd::PreDocumentError:
        case RunEnd::FailedTraceStart:
        case RunEnd::WrongBlockType:
        case RunEnd::RejectedOption:
        // Shares the return below with any value outside the enumeration, so an abort with
        // WrongBlockType gives Unknown, while a plain Aborted gives Critical.
        case RunEnd::UncaughtFailure: break;
    }
    return PluginState::Unknown;
}

RunEnded EndWithPreDocumentError(RunState& state, std::string_view text) {
    state.writer.WriteStandaloneError(text);
    state.trace.CloseTrace();
    return {0, RunEnd::PreDocumentError};
}

RunEnded EndAfterFailedTraceStart(RunState& state) {
    state.writer.WriteFailedTraceStart(kTraceFailedText);
    PauseWithin(state.deadline, kPauseAfterFailedTraceStart);
    return {0, RunEnd::FailedTraceStart};
}

RunEnded AbortRun(RunState& state, std::string_view text, RunEnd end) {
    state.writer.SetErrorFlag();
    state.trace.Trace("SPS " + std::string(text));
    state.writer.WriteClosingError(text);
    // Released before the end is traced, the reverse of the order in EndRun.
    state.controller.reset();
    state.trace.Trace("SPS Ending Connection...");
    state.trace.CloseTrace();
    return {0, end};
}

RunEnded EndRun(RunState& state, RunEnd end) {
    state.writer.WriteFooter();
    state.trace.Trace("SPS Ending Connection...");
    // Already empty when the run sequence released the controller itself or never connected; the
    // reset then does nothing.
    state.controller.reset();
    state.trace.CloseTrace();
    return {0, end};
}

}  // namespace vondrik
