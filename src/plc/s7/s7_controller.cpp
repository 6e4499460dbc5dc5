#include "plc/s7/s7_controller.h"

#include "plc/s7/block_image.h"
#include "plc/s7/block_info.h"
#include "plc/s7/block_lists.h"
#include "plc/s7/controller_posture.h"
#include "plc/s7/health_lists.h"
#include "plc/s7/plc_connection.h"

namespace vondrik {

S7Controller::~S7Controller() {
    if (owned_) owned_->Disconnect();
}

bool S7Controller::Connected() { return client_.Connected(); }

BlockQuery S7Controller::QueryBlock(const std::string& blockType, std::int32_t blockNumber) {
    return vondrik::QueryBlock(client_, blockType, blockNumber, trace_);
}

BlockQuery S7Controller::QueryBlockWithSecurity(const std::string& blockType, std::int32_t blockNumber) {
    return vondrik::QueryBlockWithSecurity(client_, blockType, blockNumber, trace_);
}

ControllerPosture S7Controller::ReadPosture() { return ReadControllerPosture(client_, trace_); }

DateTime S7Controller::ReadClock() { return ReadPlcClock(client_, trace_); }

ProgramListing S7Controller::ListProgram() { return vondrik::ListProgram(client_, trace_); }

BlockReading S7Controller::ReadUserBlocks(const ProgramListing& listing) {
    return vondrik::ReadUserBlocks(client_, listing, trace_);
}

ControllerHealth S7Controller::ReadHealth() { return ReadControllerHealth(client_, trace_); }

std::optional<ProtectionRecord> S7Controller::ReadProtection(ListOutcome& outcome) {
    return ReadProtectionRecord(client_, trace_, outcome);
}

BlockImageRead S7Controller::ReadBlockImage(const std::string& blockType, std::int32_t blockNumber,
                                            std::int32_t sizeHint) {
    return ReadTracedBlockImage(client_, blockType, blockNumber, sizeHint, trace_);
}

std::int32_t S7Controller::ImagePartSize() { return vondrik::ImagePartSize(client_); }
ControllerHealth S7Controller::ReadDiagnosticBuffer() { return ReadControllerHealth(client_, trace_, false); }

}  // namespace vondrik
