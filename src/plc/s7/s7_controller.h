// The controller reached by S7comm over ISO-on-TCP: the connected client and
// the trace its requests write to.
#pragma once

#include <memory>

#include "common/trace_log.h"
#include "plc/controller.h"
#include "plc/s7/s7_client.h"

namespace vondrik {

class S7Controller final : public Controller {
public:
    S7Controller(TS7Client& client, TraceLog& trace) : client_(client), trace_(trace) {}
    // The controller that owns its client: destroying it disconnects.
    S7Controller(std::unique_ptr<TS7Client> client, TraceLog& trace)
        : owned_(std::move(client)), client_(*owned_), trace_(trace) {}
    ~S7Controller() override;
    S7Controller(const S7Controller&) = delete;
    S7Controller& operator=(const S7Controller&) = delete;

    bool Connected() override;
    BlockQuery QueryBlock(const std::string& blockType, std::int32_t blockNumber) override;
    BlockQuery QueryBlockWithSecurity(const std::string& blockType, std::int32_t blockNumber) override;
    ControllerPosture ReadPosture() override;
    DateTime ReadClock() override;
    ProgramListing ListProgram() override;
    BlockReading ReadUserBlocks(const ProgramListing& listing) override;
    ControllerHealth ReadHealth() override;
    std::optional<ProtectionRecord> ReadProtection(ListOutcome& outcome) override;
    BlockImageRead ReadBlockImage(const std::string& blockType, std::int32_t blockNumber,
                                  std::int32_t sizeHint) override;
    std::int32_t ImagePartSize() override;
    ControllerHealth ReadDiagnosticBuffer() override;

private:
    std::unique_ptr<TS7Client> owned_;
    TS7Client& client_;
    TraceLog& trace_;
};

}  // namespace vondrik
