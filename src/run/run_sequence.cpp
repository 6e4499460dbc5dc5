#include "run/run_sequence.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include "checks/baseline_file.h"
#include "checks/check_context.h"
#include "checks/check_result.h"
#include "checks/content_watch.h"
#include "checks/kept_file_commit.h"
#include "common/checked_output.h"
#include "common/file_system.h"
#include "common/integer_conversion.h"
#include "common/path.h"
#include "common/platform_io.h"
#include "common/text.h"
#include "common/uncaught_failure.h"
#include "run/check_table.h"
#include "run/command_line_options.h"
#include "run/controller_options.h"
#include "run/profile.h"
#include "run/result_writing.h"
#include "run/run_end.h"
#include "run/s7_route.h"
#include "run/thresholds.h"
#include "run/time_budget.h"
#include "run/web_route.h"
#include "run/web_settings.h"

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

// After the whole document has gone out: the kept files this run recorded
// replace the old ones. A rename that fails now can only be told on
// standard error; the old file stays, and the next run reports again.
void CommitKeptFiles(RunState& state) {
    for (const std::string& failure : state.keptFiles.Commit()) ReportOnStandardError(failure);
}

// Everything written so far goes out, then one line on standard error names
// the failure, and the process ends there: no further document line, trace
// line or disconnect request follows. The process ends without running any
// destructor, so that neither the client nor the library (whose clients
// would say goodbye to the controller) does anything after the report; the
// operating system closes the connection. A dialect that says the state
// (the plugin line) still says it, UNKNOWN with the failure as text, and
// the process exits with that state, unless writing it is what failed: then,
// as in every other dialect, the exit code is 1.
[[noreturn]] void EndAfterUncaughtFailure(RunState& state, std::string_view message) {
    std::fflush(stdout);
    state.trace.FlushQuietly();
    ReportOnStandardError(message);
    try {
        const std::optional<int> exitCode =
            state.writer.AfterUncaughtFailure(message, PluginStateOf(RunEnd::UncaughtFailure));
        EndProcessNow(exitCode.value_or(1));
    } catch (const std::exception& writeFailure) {
        ReportOnStandardError(writeFailure.what());
    }
    EndProcessNow(1);
}

// The run's state, for the web module's handler of uncaught failures: the
// module cannot throw into the program (each has a C++ runtime of its own),
// so it calls this instead, and the run ends as after any uncaught failure.
RunState* handlerState = nullptr;

void EndAfterModuleFailure(const char* message) { EndAfterUncaughtFailure(*handlerState, message); }

// The dialect writes what it still owes (the plugin line, with the state of
// the end) and says the exit code.
int FinishRun(RunState& state, const RunEnded& ended) {
    return state.writer.Finish(PluginStateOf(ended.end), ended.exitCode);
}

// A setting that must be an integer; a text that is none is an uncaught
// failure whose report names the setting and where it came from ("rack '0 '
// in Press3.Prf"), and the form it needs.
int32_t IntegerSetting(std::string_view text, std::string_view setting, std::string_view form) {
    try {
        return TextToInteger(text);
    } catch (const ConversionFailure&) {
        throw ConversionFailure(std::string(setting) + " is not a valid integer value (" + std::string(form) + ")");
    }
}

// The selected block's number, or an uncaught failure that leads with what
// is wrong: the "," after the number missing (a common slip), or a number
// that is no integer.
int32_t BlockNumber(const BlockSelection& selection) {
    const std::string& given = selection.messageText;
    if (selection.numberText.empty() && given.find('=') != std::string::npos && given.find(',') == std::string::npos) {
        throw ConversionFailure("the block selection \"" + given +
                                "\" has no \",\" after its number (use the form TYPE=NUMBER, such as DB=20,)");
    }
    return IntegerSetting(selection.numberText, "block number '" + selection.numberText + "'",
                          "the block selection \"" + given + "\" needs the form TYPE=NUMBER, such as DB=20,");
}

// The stem of the files a run without profile keeps: from the address in
// its one form; files kept before it had one are named from the address as
// written, and where only those exist, the run goes on with them.
std::string KeptFilesStem(const RunState& state) {
    const std::string stem = ControllerFileStem(state.profile.address, state.rack, state.slot);
    const std::string written = WrittenControllerFileStem(state.profile.address, state.rack, state.slot);
    if (written == stem) return stem;
    bool oneForm = false;
    bool writtenForm = false;
    for (const std::string& name : NamesInDirectory(state.baseDirectory)) {
        // A kept file itself, not the lock file that stays beside it nor a
        // temporary file a killed run left.
        if (name.ends_with(kLockFileEnding) || name.ends_with(".tmp")) continue;
        oneForm = oneForm || name.starts_with(stem + ".");
        writtenForm = writtenForm || name.starts_with(written + ".");
    }
    return writtenForm && !oneForm ? written : stem;
}

int RunAction(RunState& state, const CommandLineOptions& options) {
    switch (options.action) {
        case CommandLineOptions::Action::Help:
            for (const std::string& line : UsageLines()) state.writer.WriteBareLine(line);
            return 0;
        case CommandLineOptions::Action::Version: state.writer.WriteBareLine(VersionLine()); return 0;
        case CommandLineOptions::Action::Reject:
            state.writer.WriteRejectedOption(options.errorText);
            return FinishRun(state, {0, RunEnd::RejectedOption});
        case CommandLineOptions::Action::Run: break;
    }
    state.writer.WriteSubject(RunSubject{std::string(CheckName(state.check)), std::nullopt});
    // A directory given with -C is the base directory from here on, as if the
    // run had been started in it. One that cannot be used is rejected like an
    // unknown option.
    if (!options.directory.empty()) {
        if (const std::optional<std::string> reason = ChangeDirectory(options.directory)) {
            const std::string text = "Directory \"" + options.directory + "\" given with -C cannot be used: " + *reason;
            state.writer.WriteRejectedOption(text);
            return FinishRun(state, {0, RunEnd::RejectedOption});
        }
    }
    if (options.showCertificate) return ShowWebCertificate(state, options.controller.host, EndAfterModuleFailure);
    const int exitCode = FinishRun(state, RunSequence(state, options.arguments));
    CommitKeptFiles(state);
    return exitCode;
}

RunEnd EndOfError(CheckErrorKind kind) {
    switch (kind) {
        case CheckErrorKind::Controller: return RunEnd::ErrorReported;
        case CheckErrorKind::Local: return RunEnd::LocalError;
        case CheckErrorKind::NotSupported: return RunEnd::NotSupported;
        case CheckErrorKind::Setting: return RunEnd::WrongArgument;
    }
    return RunEnd::ErrorReported;
}

// How bad a state is: CRITICAL > UNKNOWN > WARNING > OK.
int Severity(PluginState state) {
    switch (state) {
        case PluginState::Ok: return 0;
        case PluginState::Warning: return 1;
        case PluginState::Unknown: return 2;
        case PluginState::Critical: return 3;
    }
    return 2;
}

// The worst of what the check found decides the end: each error's kind, a
// kept-file problem, a broken limit, a comparison not made. An alarm is
// never hidden behind a file problem, nor a file problem behind a warning.
RunEnd EndOfCheck(const CheckResult& result, const ResultWriter& writer) {
    std::vector<RunEnd> ends;
    for (const CheckError& error : result.errors) ends.push_back(EndOfError(error.kind));
    if (!result.fileProblems.empty()) ends.push_back(RunEnd::LocalError);
    if (writer.LimitBroken()) ends.push_back(RunEnd::LimitBroken);
    if (writer.LimitWarned()) ends.push_back(RunEnd::LimitWarned);
    if (result.comparisonNotMade) ends.push_back(RunEnd::ComparisonNotMade);
    RunEnd worst = RunEnd::Measured;
    for (const RunEnd end : ends) {
        if (Severity(PluginStateOf(end)) > Severity(PluginStateOf(worst))) worst = end;
    }
    return worst;
}

}  // namespace

std::string JoinArguments(const std::vector<std::string>& arguments) {
    std::string commandLine;
    for (std::size_t index = 0; index < arguments.size() && index < kJoinedArguments; ++index) {
        if (!arguments[index].empty()) commandLine = Trim(commandLine + " " + arguments[index]);
    }
    return commandLine;
}

std::string SelectionCommandLine(bool withoutProfile, const std::vector<std::string>& arguments) {
    // What stands in the profile's place without a profile file: one word
    // without "=", "," or a space.
    constexpr std::string_view kProfilePlaceWord = "-H";
    std::vector<std::string> selectionArguments = arguments;
    if (withoutProfile) selectionArguments.insert(selectionArguments.begin(), std::string(kProfilePlaceWord));
    return JoinArguments(selectionArguments);
}

namespace {

// What the start-up found that names the run's files.
struct RunStart {
    // -H and no profile file: the kept files are named after the controller.
    bool withoutProfile = false;
    // The profile file as the command line names it (with -H and no profile
    // file, the address).
    std::string profileArgument;
    // The controller is reached through its web server.
    bool web = false;
};

// Start-up to step 5: the command line the trace shows, the block selection,
// the trace file and the profile (read, or made from the options). Ends the
// run when the profile is missing or the trace cannot start.
std::optional<RunEnded> StartRun(RunState& state, const std::vector<std::string>& arguments, RunStart& start) {
    // Date and time texts need no locale setting: DateTime renders the fixed
    // formats itself.
    state.baseDirectory = CurrentDirectory();
    // With -H and no profile file the address stands in the profile's place
    // in the command line the trace shows. The block selection and the
    // marker read a command line of the arguments alone, behind a word that
    // holds the profile's place: no option's value is read as part of them.
    start.withoutProfile = RunsWithoutProfile(state.controllerOptions, arguments);
    std::vector<std::string> runArguments = arguments;
    if (start.withoutProfile) runArguments.insert(runArguments.begin(), state.controllerOptions.host);
    state.commandLine = JoinArguments(runArguments);
    state.selection = ParseBlockSelection(SelectionCommandLine(start.withoutProfile, arguments));

    start.profileArgument = runArguments.empty() ? "" : runArguments.front();
    if (start.withoutProfile) {
        if (!state.trace.StartTrace(state.baseDirectory, state.commandLine)) return EndAfterFailedTraceStart(state);
        StoreProfile(state, ProfileOfOptions(state.controllerOptions));
        return std::nullopt;
    }
    // 1-2: the profile must exist before anything else happens.
    state.profilePath = JoinPath(state.baseDirectory, start.profileArgument);
    if (!RegularFileExists(state.profilePath)) {
        return EndWithPreDocumentError(state, "Error 1006: Profile " + state.profilePath + " missing...");
    }
    // 3-4
    if (!state.trace.StartTrace(state.baseDirectory, state.commandLine)) return EndAfterFailedTraceStart(state);
    // 5: an unreadable profile (also one not read before the time budget is
    // spent) is an uncaught failure. Settings given as options win over the
    // profile's.
    ProfileContents contents = ReadProfile(state.profilePath, state.selection.marker, state.deadline);
    ApplyControllerOptions(state.controllerOptions, contents);
    StoreProfile(state, std::move(contents));
    return std::nullopt;
}

// The profile's connection settings: the run ends when one is missing; a
// rack or slot that is no integer is an uncaught failure (converted for
// LOGO! too).
std::optional<RunEnded> ReadConnectionSettings(RunState& state, const RunStart& start) {
    if (!HasConnectionSettings(state.profile)) {
        return EndWithPreDocumentError(state, "Error 1007: Profile Parameters invalid...");
    }
    state.rack =
        IntegerSetting(state.profile.rackText, "rack '" + state.profile.rackText + "' in " + start.profileArgument,
                       "the profile line \"SPS-Rack...: \" needs a number, such as 0, and nothing after it");
    state.slot =
        IntegerSetting(state.profile.slotText, "slot '" + state.profile.slotText + "' in " + start.profileArgument,
                       "the profile line \"SPS-Slot...: \" needs a number, such as 2, and nothing after it");
    return std::nullopt;
}

bool IsLogo(const RunState& state) { return state.profile.controllerType == kLogoControllerType; }

// The controller the run is about to reach, for the documents that name it.
void NameController(RunState& state) {
    ControllerIdentity controller;
    controller.address = state.profile.address;
    controller.type = state.profile.controllerType;
    if (!IsLogo(state)) {
        controller.rack = state.rack;
        controller.slot = state.slot;
    }
    controller.description = state.profile.description;
    state.writer.WriteSubject(RunSubject{std::string(CheckName(state.check)), std::move(controller)});
}

// Steps 6 to 13: the banner, the document's header, the connection and the
// controller's clock. A failed connection ends the run and leaves nothing to
// disconnect.
std::optional<RunEnded> ConnectController(RunState& state) {
    // 6-9
    TraceBanner(state);
    // 10-11: from here on the document is open.
    state.writer.WriteHeader();
    // 12
    S7RouteOpening opening = OpenS7Route(state);
    if (!opening.controller) {
        state.writer.WriteConnectionError(opening.failureText, opening.tried);
        return EndRun(state, opening.settingRefused ? RunEnd::WrongArgument : RunEnd::ErrorReported);
    }
    state.controller = std::move(opening.controller);
    // 13
    if (!IsLogo(state)) state.plcClock = state.controller->ReadClock();
    return std::nullopt;
}

// Step 14: what the check is given: its files, its owner, the clock, and for
// a check of one block the block and the headline. The block type is checked
// only now, after the connection (a wrong one ends the run); a number that
// is no integer is an uncaught failure.
std::optional<RunEnded> DescribeCheck(RunState& state, const RunStart& start, CheckContext& context) {
    context.logo = IsLogo(state);
    context.fileStem =
        JoinPath(state.baseDirectory, start.withoutProfile ? KeptFilesStem(state) : ProfileStem(start.profileArgument));
    context.owner =
        start.withoutProfile ? ControllerOwner(state.profile.address, state.rack, state.slot) : start.profileArgument;
    if (start.web) {
        // The web route's files are its own: named and recorded for the
        // controller's web address (or the profile and the route), so that
        // they never stand in for the S7comm route's files of the same
        // controller, nor these for them.
        context.fileStem =
            JoinPath(state.baseDirectory, start.withoutProfile ? WebFileStem(state.profile.address)
                                                               : ProfileStem(start.profileArgument) + "-https");
        context.owner = start.withoutProfile ? WebFileOwner(state.profile.address) : start.profileArgument + " (https)";
    }
    context.accept = state.acceptBaseline;
    context.content = state.content;
    context.contentBudget = state.contentBudget;
    context.plcClock = state.plcClock;
    context.description = state.profile.description;
    // The web route reads no block: its posture is the controller's.
    if (!CheckOf(state.check).takesBlock || start.web) return std::nullopt;
    if (!IsQueryableBlockType(state.selection.type)) {
        return AbortRun(state, "Error 1007: Wrong Block-Type " + state.selection.type + "...", RunEnd::WrongBlockType);
    }
    const int32_t number = BlockNumber(state.selection);
    context.block = SelectedBlock{state.selection.type, number};
    context.headline = ClosingMessage(state.selection, state.profile.description, state.channelDescription);
    return std::nullopt;
}

// A setting of the web route that cannot be used, said before anything is
// loaded or connected to.
RunEnded EndWithWebSettingError(RunState& state, std::string_view text, RunEnd end = RunEnd::WrongArgument) {
    state.writer.WriteStandaloneError(text);
    state.trace.CloseTrace();
    return {0, end};
}

// The web route: the settings checked, the module loaded, the session
// opened; then the clock and the check as on S7comm, and the session closed
// (the logout) where S7comm disconnects.
RunEnded RunWebSequence(RunState& state, RunStart& start) {
    start.web = true;
    if (!OfferedOnWebRoute(state.check)) {
        return EndWithWebSettingError(state,
                                      "The flag channels are not offered on the web route: an S7-1200/1500 web "
                                      "server gives no block's flags (use --posture, --program or --health, or the "
                                      "S7comm route)",
                                      RunEnd::NotSupported);
    }
    // A web server hands out no block's code: there is no upload to hash.
    if (state.content) {
        return EndWithWebSettingError(state,
                                      "Option --content is not offered on the web route: an S7-1200/1500 web "
                                      "server hands out no block's code (use --program without --content, or the "
                                      "S7comm route)",
                                      RunEnd::NotSupported);
    }
    if (state.profile.address.empty()) {
        return EndWithPreDocumentError(state, "Error 1007: Profile Parameters invalid...");
    }
    WebRoute route;
    if (std::optional<std::string> refusal = route.Prepare(state, EndAfterModuleFailure))
        return EndWithWebSettingError(state, *refusal);
    TraceBanner(state);
    state.writer.WriteHeader();
    WebRouteOpening opening = route.Open(state, EndAfterModuleFailure);
    if (opening.moduleMissing) return AbortRun(state, opening.failureText, RunEnd::LocalError);
    if (!opening.controller) {
        state.writer.WriteConnectionError(opening.failureText, opening.tried);
        return EndRun(state, RunEnd::ErrorReported);
    }
    state.controller = std::move(opening.controller);
    state.plcClock = state.controller->ReadClock();
    CheckContext context{*state.controller, state.trace, state.keptFiles, state.deadline};
    context.web = opening.station;
    if (std::optional<RunEnded> ended = DescribeCheck(state, start, context)) return *ended;
    const CheckResult result = CheckOf(state.check).run(context);
    WriteCheckResult(state.writer, result);
    state.controller.reset();
    return EndRun(state, EndOfCheck(result, state.writer));
}

}  // namespace

RunEnded RunSequence(RunState& state, const std::vector<std::string>& arguments) {
    RunStart start;
    if (std::optional<RunEnded> ended = StartRun(state, arguments, start)) return *ended;
    std::string routeProblem;
    const std::optional<ControllerRoute> route = RunRoute(state.controllerOptions, state.profile, routeProblem);
    if (!route) return EndWithWebSettingError(state, "Error 1007: Profile Parameters invalid: " + routeProblem);
    if (*route == ControllerRoute::Web) return RunWebSequence(state, start);
    if (std::optional<RunEnded> ended = ReadConnectionSettings(state, start)) return *ended;
    NameController(state);
    if (std::optional<RunEnded> ended = ConnectController(state)) return *ended;
    CheckContext context{*state.controller, state.trace, state.keptFiles, state.deadline};
    if (std::optional<RunEnded> ended = DescribeCheck(state, start, context)) return *ended;
    // 15-16: the check reads what it needs; a refused query is reported and
    // the run goes on to its end.
    CheckResult result = CheckOf(state.check).run(context);
    ApplyThresholds(result.channels, state.thresholds);
    WriteCheckResult(state.writer, result);
    // 17-18
    state.controller.reset();
    return EndRun(state, EndOfCheck(result, state.writer));
}

int Main(const std::vector<std::string>& arguments) {
    const Deadline::Clock::time_point started = Deadline::Clock::now();
    const CommandLineOptions options = ParseCommandLineOptions(arguments);
    RunState state(options.dialect);
    state.deadline =
        Deadline(started, options.timeBudget.value_or(DefaultTimeBudget(options.check, options.stepBounds)));
    state.stepBounds = options.stepBounds;
    state.controllerOptions = options.controller;
    state.check = options.check;
    state.acceptBaseline = options.accept;
    handlerState = &state;
    state.content = options.content;
    state.contentBudget = options.contentBudget.value_or(kDefaultContentBudget);
    state.thresholds = options.thresholds;
    try {
        return RunAction(state, options);
    } catch (const std::exception& failure) {
        EndAfterUncaughtFailure(state, failure.what());
    } catch (...) {
        EndAfterUncaughtFailure(state, "unknown failure");
    }
}

}  // namespace vondrik
