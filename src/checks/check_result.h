// What a check found, as plain values the run writes in any output dialect:
// the channels, the closing message, the errors and how far the check got.
// A check reads through plc/, compares with its baseline where it has one,
// and returns this; it writes nothing itself and never ends the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/channel.h"
#include "checks/finding.h"
#include "plc/controller_failure.h"

namespace vondrik {

// One channel as the document shows it (name, performance-data label,
// value, unit, alarm limits).
using CheckChannel = Channel;

// Why a check could not report its channels.
enum class CheckErrorKind {
    Controller,    // the controller refused or could not be asked
    Local,         // a file of the sensor's own (baseline) could not be read or written
    NotSupported,  // the check cannot be made on this controller (a LOGO!, lists refused)
    Setting,       // the library refused a setting before asking (a block number out of range)
};

struct CheckError {
    CheckErrorKind kind = CheckErrorKind::Controller;
    std::string text;
};

struct CheckResult {
    std::vector<CheckChannel> channels;
    // The closing message; written only when the result holds no error.
    std::string message;
    // The closing message of the plugin line, when it must read otherwise
    // there (Nagios Core shows a ";" of a plugin's output as ":"); empty:
    // message.
    std::string pluginMessage;
    std::vector<CheckError> errors;
    // Something the check compares could not be read (a list refused, late,
    // cut short by the time budget): the run could not look at everything,
    // so its state is at least a warning, never "all is well".
    bool comparisonNotMade = false;
    // What could not be checked, short, for the plugin line's reasons:
    // "program, hardware and protection level not compared".
    std::vector<std::string> notChecked;
    // The changes, the new events, the changed blocks: one line each for the
    // plugin output's long output, and the same as data.
    std::vector<Finding> findings;

    // Problems with a kept file (not written, locked, unreadable) in a run
    // whose reading stands: each is a reason of its own, and none hides what
    // the reading found. text is the error entry, reason the plugin line's
    // short form ("diagnostics state not written").
    struct FileProblem {
        std::string text;
        std::string reason;
    };
    std::vector<FileProblem> fileProblems;

    // The controller's order number, where the check read it (posture), for
    // the documents that name the controller.
    std::optional<std::string> orderNumber;

    bool HasErrors() const { return !errors.empty(); }
};

// A result that reports only one error.
inline CheckResult ErrorResult(CheckErrorKind kind, std::string text) {
    CheckResult result;
    result.errors.push_back({kind, std::move(text)});
    return result;
}

// The result of a controller request that failed: "<operation>: SPS <text>",
// of kind Setting for a setting the route refused before asking,
// NotSupported for what the controller does not offer, Controller otherwise.
CheckResult PlcErrorResult(std::string_view operation, const ControllerFailure& failure);

}  // namespace vondrik
