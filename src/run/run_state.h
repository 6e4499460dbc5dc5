// The state of one run, shared by the phases of the run sequence. One
// instance per process; nothing outlives it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "checks/kept_file_commit.h"
#include "common/date_time.h"
#include "common/deadline.h"
#include "common/trace_log.h"
#include "common/version.h"
#include "plc/controller.h"
#include "plc/time_bounds.h"
#include "report/result_document.h"
#include "run/block_selection.h"
#include "run/command_line_options.h"
#include "run/profile_settings.h"

namespace vondrik {

struct RunState {
    explicit RunState(OutputDialect dialect, std::FILE* out = stdout) : writer(dialect, out) {}

    // The run's time budget, counted from the process's start: every wait of
    // the run ends by it. Without a limit until the entry point sets it.
    Deadline deadline;
    // How long each connection attempt and each request may wait.
    StepBounds stepBounds;
    // The controller as the command line names it (-H, --rack, ...).
    ControllerOptions controllerOptions;

    // The process's current directory at start.
    std::string baseDirectory;
    // The non-empty arguments 1 to 5 joined by single spaces.
    std::string commandLine;
    // baseDirectory + separator + argument 1.
    std::string profilePath;

    // Shown only in the trace banner.
    std::string programName{kProgramName};
    std::string version{kProgramVersion};
    std::string buildDate{kBuildDate};

    // The check the options chose, and "--accept": its reading becomes the
    // new baseline.
    CheckKind check = CheckKind::Flags;
    bool acceptBaseline = false;
    // --content and its round-trip budget.
    bool content = false;
    std::int64_t contentBudget = 0;
    // The admin's ranges (-w, -c), set on the check's channels.
    std::vector<ThresholdOption> thresholds;

    // The block selection, read from the command line at start.
    BlockSelection selection;

    // From the profile file.
    ProfileSettings profile;
    std::string channelDescription;   // from the line that starts with the marker
    std::int16_t connectionType = 1;  // 1 PG, 2 OP, 3 S7 Basic, 0 for any other letter
    std::int32_t rack = 0;
    std::int32_t slot = 0;

    // The connected controller, from the connection until the run's end,
    // which destroys it (and so disconnects).
    std::unique_ptr<Controller> controller;
    // The controller's clock; the zero value until read.
    DateTime plcClock;

    // The kept files the check locked and recorded: committed after the
    // whole document has gone out, never when writing it failed.
    KeptFileCommit keptFiles;

    // The result document (dialect, error flag, channel counter) and the trace.
    ResultWriter writer;
    TraceLog trace;
};

}  // namespace vondrik
