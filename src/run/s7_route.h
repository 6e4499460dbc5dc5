// The S7comm route of a run: a client of the S7 library connected to the
// controller by rack and slot or, for a LOGO!, by TSAPs, as the controller the
// checks ask. The only file of the run that sees the S7comm binding.
#pragma once

#include <memory>
#include <string>

#include "plc/controller.h"
#include "run/run_state.h"

namespace vondrik {

struct S7RouteOpening {
    // Set when the connection stands; destroying it disconnects.
    std::unique_ptr<Controller> controller;
    // Otherwise the error entry ("Unit Connection: SPS ..."), what was
    // tried ("127.0.0.1, port 102") and whether the library refused a
    // setting before it sent anything (a rack or slot out of range).
    std::string failureText;
    std::string tried;
    bool settingRefused = false;
};

// Connects with the profile's and the command line's settings (rack, slot,
// connection type or TSAPs; the parallel jobs the check asks for), within the
// run's deadline and step bounds; every step traced.
S7RouteOpening OpenS7Route(RunState& state);

}  // namespace vondrik
