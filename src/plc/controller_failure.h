// Why a controller gave nothing for a request, in the sensor's own terms: the
// kind of failure the checks reason with, the texts the messages and error
// entries say it with, and the route's own code, which only the route's
// trace lines show.
#pragma once

#include <cstdint>
#include <string>

namespace vondrik {

enum class ControllerFailureKind {
    // The controller answered with a refusal of its own.
    RefusedByController,
    // The controller, or the route to it, does not offer what was asked for:
    // the request cannot be made there, which is no fault of the controller.
    NotOffered,
    NotConnected,
    TimedOut,
    // An answer came that could not be understood.
    MalformedAnswer,
    // The route refused a setting before it sent anything (a rack or slot
    // out of range, a block type it does not know): the setup is wrong, not
    // the controller.
    SettingRefused,
    Other,
};

struct ControllerFailure {
    ControllerFailureKind kind = ControllerFailureKind::Other;
    // The text an error entry reports the failure with: "SPS Connection
    // timed out".
    std::string errorText;
    // The short reason a message gives for a reading that gave nothing:
    // "error 0xD402".
    std::string problemText;
    // The route's own code for the failure.
    std::int32_t routeCode = 0;
};

// True when the controller itself refused the request: a refusal of its
// own, or its answer that it does not offer what was asked for (as opposed to
// a lost connection or an answer not understood).
inline bool IsRefusal(const ControllerFailure& failure) {
    return failure.kind == ControllerFailureKind::RefusedByController ||
           failure.kind == ControllerFailureKind::NotOffered;
}

}  // namespace vondrik
