#include "run/run_sequence.h"

#include <cstdio>
#include <exception>
#include <string_view>

#include "common/checked_output.h"
#include "common/file_system.h"
#include "common/path.h"
#include "common/text.h"
#include "run/command_line_options.h"
#include "run/profile.h"
#include "run/run_end.h"
#include "run/run_phases.h"

namespace vondrik {

namespace {

constexpr std::size_t kJoinedArguments = 5;

void StoreProfile(RunState& state, ProfileContents contents) {
  state.profile = std::move(contents.settings);
  state.connectionType = contents.connectionType;
  state.channelDescription = std::move(contents.channelDescription);
}

// Steps 6 to 9: the banner that opens every trace.
void TraceBanner(RunState& state) {
  state.trace.Trace("ZRN " + state.programName + " Ver " + state.version + " / " + state.buildDate);
  state.trace.Trace("ZRN Params: " + ParameterText(state.commandLine, state.profile.profileName));
  state.trace.Trace("ZRN IP=" + state.profile.address + ",SPS=" + state.profile.controllerType);
  state.trace.Trace("SPS Starting Connection...");
}

void ReportOnStandardError(std::string_view message) {
  const std::string report = "vondrik: " + std::string(message) + std::string(kLineEnd);
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

// Everything written so far goes out, then one line on standard error names
// the failure. No further document or trace line follows. The Nagios dialect
// still gives its one line, UNKNOWN with the failure as text, unless writing
// that line is what failed: then, as in every dialect, exit code 1.
int ReportUncaughtFailure(RunState& state, std::string_view message) {
  std::fflush(stdout);
  state.trace.FlushQuietly();
  ReportOnStandardError(message);
  if (state.writer.Dialect() != OutputDialect::Nagios || state.writer.PluginLineStarted()) return 1;
  try {
    state.writer.WriteStandaloneError(message);
    state.writer.WritePluginLine(PluginStateOf(RunEnd::UncaughtFailure));
  } catch (const std::exception& writeFailure) {
    ReportOnStandardError(writeFailure.what());
    return 1;
  }
  return PluginExitCode(PluginStateOf(RunEnd::UncaughtFailure));
}

// The Nagios dialect writes its line now, with the state of the end, and
// exits with that state; the other dialects' documents are complete.
int FinishRun(RunState& state, const RunEnded& ended) {
  const PluginState pluginState = PluginStateOf(ended.end);
  state.writer.WritePluginLine(pluginState);
  return state.writer.Dialect() == OutputDialect::Nagios ? PluginExitCode(pluginState) : ended.exitCode;
}

int RunAction(RunState& state, const CommandLineOptions& options) {
  switch (options.action) {
    case CommandLineOptions::Action::Help:
      for (const std::string& line : UsageLines()) state.writer.WriteBareLine(line);
      return 0;
    case CommandLineOptions::Action::Version:
      state.writer.WriteBareLine(VersionLine());
      return 0;
    case CommandLineOptions::Action::Reject:
      state.writer.WriteStandaloneError(options.errorText);
      throw RunEnded{0, RunEnd::RejectedOption};
    case CommandLineOptions::Action::Run:
      break;
  }
  RunSequence(state, options.arguments);
}

}  // namespace

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string commandLine;
  for (std::size_t index = 0; index < arguments.size() && index < kJoinedArguments; ++index) {
    if (!arguments[index].empty()) commandLine = Trim(commandLine + " " + arguments[index]);
  }
  return commandLine;
}

void RunSequence(RunState& state, const std::vector<std::string>& arguments) {
  // Start-up. Date and time texts need no locale setting: DateTime renders
  // the fixed formats itself.
  state.baseDirectory = CurrentDirectory();
  state.commandLine = JoinArguments(arguments);

  // 1-2: the profile must exist before anything else happens.
  state.profilePath = JoinPath(state.baseDirectory, arguments.empty() ? "" : arguments.front());
  if (!RegularFileExists(state.profilePath)) {
    EndWithPreDocumentError(state, "Error 1006: Profile " + state.profilePath + " missing...");
  }
  // 3-4
  state.descriptionMarker = DeriveMarker(state.commandLine);
  if (!state.trace.StartTrace(state.baseDirectory, state.commandLine)) {
    EndAfterFailedTraceStart(state);
  }
  // 5
  StoreProfile(state, ReadProfile(state.profilePath, state.descriptionMarker));
  CheckProfile(state);
  // 6-9
  TraceBanner(state);
  // 10-11: from here on the document is open.
  CreateClient(state);
  state.writer.WriteHeader();
  // 12: a failed connection is already reported; nothing to disconnect.
  if (!ConnectPhase(state)) EndRun(state);
  // 13
  if (state.profile.controllerType != kLogoControllerType) ReadClockPhase(state);
  // 14-15: the block type is checked only now, after the connection.
  SelectBlockPhase(state);
  QueryBlockPhase(state);
  // 16
  state.closingMessage = ClosingMessagePhase(state);
  if (!state.writer.ErrorFlag()) state.writer.WriteMessage(state.closingMessage);
  // 17-18
  DisconnectClient(state);
  EndRun(state);
}

int Main(const std::vector<std::string>& arguments) {
  const CommandLineOptions options = ParseCommandLineOptions(arguments);
  RunState state(options.dialect);
  try {
    try {
      return RunAction(state, options);
    } catch (const RunEnded& ended) {
      return FinishRun(state, ended);
    }
  } catch (const std::exception& failure) {
    return ReportUncaughtFailure(state, failure.what());
  } catch (...) {
    return ReportUncaughtFailure(state, "unknown failure");
  }
}

}  // namespace vondrik
