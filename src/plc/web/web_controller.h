// The controller reached through its web server's JSON-RPC API: the checks'
// reads as sessions over one transport (see WebStation), the block queries
// of the S7comm route not offered. Built into the web module only, which
// the run loads when the route is chosen; this header names nothing of the
// JSON library.
#pragma once

#include <memory>
#include <string>

#include "common/deadline.h"
#include "common/trace_log.h"
#include "plc/controller.h"
#include "plc/web/web_readings.h"
#include "plc/web/web_transport.h"

namespace vondrik {

// What the run gives the web route besides the transport.
struct WebSessionSettings {
    // Empty: no login; the reads run with the rights of the controller's
    // anonymous user, without a token.
    std::string user;
    // From the password file; never traced, never kept.
    std::string password;
    // The culture name of the controller's texts ("de-DE"); empty: the
    // first language of the project.
    std::string language;
};

class WebController final : public Controller, public WebStation {
public:
    WebController(std::unique_ptr<WebTransport> transport, WebSessionSettings settings, TraceLog& trace,
                  const Deadline& deadline);
    ~WebController() override;

    bool Connected() override;
    BlockQuery QueryBlock(const std::string& blockType, std::int32_t blockNumber) override;
    BlockQuery QueryBlockWithSecurity(const std::string& blockType, std::int32_t blockNumber) override;
    ControllerPosture ReadPosture() override;

    WebPostureReading ReadWebPosture() override;
    WebHealthReading ReadWebHealth() override;
    WebProgramReading ReadWebProgram() override;

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

// The factory the web module's entry point calls. Sends nothing until a
// check reads.
std::unique_ptr<WebController> MakeWebController(std::unique_ptr<WebTransport> transport,
                                                 const WebSessionSettings& settings, TraceLog& trace,
                                                 const Deadline& deadline);

}  // namespace vondrik
