// What became of one list a controller was asked for (a status list, the
// LEDs, the diagnostic buffer): nothing is set before it was asked for.
#pragma once

#include <optional>
#include <string>

#include "plc/controller_failure.h"

namespace vondrik {

struct ListOutcome {
    bool asked = false;
    // The request's failure; empty for a list that came, also for one that
    // could not be decoded (problem says so).
    std::optional<ControllerFailure> failure;
    // Why the list gave nothing, short: "error 0xD402", "answer not
    // understood", the route's text for a lost connection, "not asked".
    std::string problem;
};

// True when the controller itself refused the read (a refusal of its own,
// or its answer that it does not offer the list), as opposed to a lost
// connection or an answer not understood.
inline bool RefusedByController(const ListOutcome& outcome) {
    return outcome.asked && outcome.failure && IsRefusal(*outcome.failure);
}

}  // namespace vondrik
