// What a check found, as plain values the run writes in any output dialect:
// the channels, the closing message, the errors and how far the check got.
// A check reads through plc/, compares with its baseline where it has one,
// and returns this; it writes nothing itself and never ends the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/result_document.h"

namespace vondrik {

// One channel as the document shows it.
struct CheckChannel {
    std::string name;
    // The performance-data label of the plugin line: lower snake case, no
    // blanks or punctuation ("cpu_running"); monitors store it as the metric
    // name, so it never changes.
    std::string label;
    std::string value;
    std::string unit;  // empty: no unit
    // The alarm limits the document states; none: the channel has none.
    std::optional<ChannelLimits> limits;
};

// Why a check could not report its channels.
enum class CheckErrorKind {
    Controller,    // the controller refused or could not be asked
    Local,         // a file of the sensor's own (baseline) could not be read or written
    NotSupported,  // the check cannot be made on this controller (a LOGO!, lists refused)
};

struct CheckError {
    CheckErrorKind kind = CheckErrorKind::Controller;
    std::string text;
};

struct CheckResult {
    std::vector<CheckChannel> channels;
    // The closing message; written only when the result holds no error.
    std::string message;
    std::vector<CheckError> errors;
    // Something the check compares could not be read (a list refused, late,
    // cut short by the time budget): the run could not look at everything,
    // so its state is at least a warning, never "all is well".
    bool comparisonNotMade = false;

    bool HasErrors() const { return !errors.empty(); }
};

// A result that reports only one error.
inline CheckResult ErrorResult(CheckErrorKind kind, std::string text) {
    CheckResult result;
    result.errors.push_back({kind, std::move(text)});
    return result;
}

}  // namespace vondrik
