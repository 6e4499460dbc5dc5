// What the run hands the web route to open a session with the controller's
// web server, and what comes back: the controller, or why there is none.
#pragma once

#include <memory>
#include <string>

#include "common/deadline.h"
#include "common/trace_log.h"
#include "plc/controller.h"
#include "plc/web/web_readings.h"
#include "plc/web/web_transport.h"

namespace vondrik {

struct WebSessionSettings {
    // Empty: no login; the requests run with the anonymous user's rights.
    std::string user;
    // Read from --password-file by the run; never traced, never kept.
    std::string password;
    // --language=: the controller's texts in this culture ("de-DE"); empty:
    // the controller's default.
    std::string language;
};

struct WebOpening {
    // Set when the controller's web server answered.
    std::unique_ptr<Controller> controller;
    // The same controller's reads that only the web route makes, for the
    // checks; valid while controller lives.
    WebStation* station = nullptr;
    // Otherwise what went wrong, as the transport reported it ...
    WebPostStatus failure = WebPostStatus::Other;
    // ... and in words, for the connection error the run writes.
    std::string failureText;
};

// Opens the session over the transport: the first POST went through (and
// the login, when a user is set), or the failure. The controller logs out
// when it is destroyed, within the deadline.
WebOpening OpenWebController(std::unique_ptr<WebTransport> transport, const WebSessionSettings& settings,
                             TraceLog& trace, const Deadline& deadline);

}  // namespace vondrik
