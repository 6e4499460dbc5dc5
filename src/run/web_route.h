// The web route of a run: an S7-1200/1500 reached through its web server,
// with the settings checked before anything is loaded, the module loaded
// and the session opened, as the controller the checks ask. With the module
// loader, the only files of the run that see the web route's own types.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "plc/controller.h"
#include "plc/web/boundary_controller.h"
#include "plc/web/web_session.h"
#include "plc/web/web_transport.h"
#include "run/run_state.h"

namespace vondrik {

struct WebRouteOpening {
    // Set when the session stands; destroying it ends the session.
    std::unique_ptr<Controller> controller;
    // The same controller's reads that only the web route makes.
    WebStation* station = nullptr;
    // Otherwise the error entry ("Unit Connection: ..."), what was tried
    // ("https://10.0.0.5:443"), and whether the module itself could not be
    // loaded (a fault of the installation, not of the controller).
    std::string failureText;
    std::string tried;
    bool moduleMissing = false;
};

class WebRoute {
public:
    // The run's settings for the route (address, trust, user, password
    // file; options over the profile): the refusal's text when they cannot
    // be used. Nothing is sent; on Windows the module is loaded to read the
    // password file (a failure inside it ends the process through handler).
    std::optional<std::string> Prepare(const RunState& state, UncaughtFailureHandler handler);

    // Loads the module and opens the session, within the run's deadline;
    // a failure inside the module ends the process through handler.
    WebRouteOpening Open(RunState& state, UncaughtFailureHandler handler);

private:
    WebEndpoint endpoint_;
    WebSessionSettings session_;
};

// --show-certificate for the controller at address (-H): the lines on
// standard output and exit code 0, or the reason on standard error and 1.
int ShowWebCertificate(RunState& state, const std::string& address, UncaughtFailureHandler handler);

// "10.0.0.5-https", "__1_8443-https": the stem of the files a web-route run
// without profile keeps, and what they are recorded for: "https://10.0.0.5",
// "https://[::1]:8443" (port 443 left out).
std::string WebFileStem(const std::string& address);
std::string WebFileOwner(const std::string& address);

}  // namespace vondrik
