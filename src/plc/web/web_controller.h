// The controller reached through its web server's JSON-RPC API: one
// session over one transport (opened by OpenWebController, logged out when
// the controller goes), the checks' reads as batches in it (see
// WebStation), the block queries of the S7comm route not offered. Built into the web module only, which
// the run loads when the route is chosen; this header names nothing of the
// JSON library.
#pragma once

#include <memory>
#include <string>

#include "common/deadline.h"
#include "common/trace_log.h"
#include "plc/controller.h"
#include "plc/web/web_readings.h"
#include "plc/web/web_session.h"
#include "plc/web/web_transport.h"

namespace vondrik {

class WebController final : public Controller, public WebStation {
public:
    WebController(std::unique_ptr<WebTransport> transport, WebSessionSettings settings, TraceLog& trace,
                  const Deadline& deadline);
    // Logs out, when the session logged in.
    ~WebController() override;

    // The method list and the CPU's ID (one POST), then the login when a
    // user is set; what it found is every reading's session part.
    const WebSessionFacts& Open();

    bool Connected() override;
    BlockQuery QueryBlock(const std::string& blockType, std::int32_t blockNumber) override;
    BlockQuery QueryBlockWithSecurity(const std::string& blockType, std::int32_t blockNumber) override;
    ControllerPosture ReadPosture() override;
    // The S7comm-shaped reads: the checks take the web route's own reads
    // (WebStation) instead. The clock is not read (the web checks need
    // none): the zero value, sending nothing.
    DateTime ReadClock() override;
    ProgramListing ListProgram() override;
    BlockReading ReadUserBlocks(const ProgramListing& listing) override;
    ControllerHealth ReadHealth() override;
    ControllerHealth ReadDiagnosticBuffer() override;

    WebPostureReading ReadWebPosture() override;
    WebHealthReading ReadWebHealth() override;
    WebProgramReading ReadWebProgram() override;

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace vondrik
