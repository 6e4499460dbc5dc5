#include "plc/web/boundary_controller.h"

#include <cstdlib>
#include <exception>

namespace vondrik {

void ReportCaughtFailure(UncaughtFailureHandler handler) {
    try {
        throw;
    } catch (const std::exception& failure) {
        handler(failure.what());
    } catch (...) {
        handler("unknown failure");
    }
    // The handler ends the process; should it return, nothing may go on.
    std::abort();
}

bool BoundaryController::Connected() {
    try {
        return inner_->Connected();
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

BlockQuery BoundaryController::QueryBlock(const std::string& blockType, std::int32_t blockNumber) {
    try {
        return inner_->QueryBlock(blockType, blockNumber);
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

BlockQuery BoundaryController::QueryBlockWithSecurity(const std::string& blockType, std::int32_t blockNumber) {
    try {
        return inner_->QueryBlockWithSecurity(blockType, blockNumber);
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

ControllerPosture BoundaryController::ReadPosture() {
    try {
        return inner_->ReadPosture();
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

DateTime BoundaryController::ReadClock() {
    try {
        return inner_->ReadClock();
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

ProgramListing BoundaryController::ListProgram() {
    try {
        return inner_->ListProgram();
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

BlockReading BoundaryController::ReadUserBlocks(const ProgramListing& listing) {
    try {
        return inner_->ReadUserBlocks(listing);
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

ControllerHealth BoundaryController::ReadHealth() {
    try {
        return inner_->ReadHealth();
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

WebPostureReading BoundaryController::ReadWebPosture() {
    try {
        return station_->ReadWebPosture();
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

WebHealthReading BoundaryController::ReadWebHealth() {
    try {
        return station_->ReadWebHealth();
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

WebProgramReading BoundaryController::ReadWebProgram() {
    try {
        return station_->ReadWebProgram();
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

}  // namespace vondrik
