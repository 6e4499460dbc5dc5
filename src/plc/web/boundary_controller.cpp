/*
 * Forwards each call to the wrapped controller or its web station and returns the result
 * unchanged. An exception that leaves the inner call is caught here and handed to
 * ReportCaughtFailure, which sorts it by type, passes its text to the handler and does not return.
 * The web reads go through station_, the others through inner_.
 */
#include "plc/web/boundary_controller.h"

#include <cstdlib>
#include <exception>

namespace vondrik {

// Call it from inside a catch block only: the bare throw picks up the exception being handled, and
// with none it would end the process through std::terminate before the handler ran.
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

namespace {

// What read returns, or, should it throw, the failure reported through
// handler (which ends the process).
template <class Read>
auto GuardedBy(UncaughtFailureHandler handler, Read read) -> decltype(read()) {
    // No return follows the catch, which works because ReportCaughtFailure is [[noreturn]]. The
    // lambdas capture by reference and run before the method returns, so their arguments are still
    // alive.
    try {
        return read();
    } catch (...) {
        ReportCaughtFailure(handler);
    }
}

}  // namespace

bool BoundaryController::Connected() {
    return GuardedBy(handler_, [&] { return inner_->Connected(); });
}

BlockQuery BoundaryController::QueryBlock(const std::string& blockType, std::int32_t blockNumber) {
    return GuardedBy(handler_, [&] { return inner_->QueryBlock(blockType, blockNumber); });
}

BlockQuery BoundaryController::QueryBlockWithSecurity(const std::string& blockType, std::int32_t blockNumber) {
    return GuardedBy(handler_, [&] { return inner_->QueryBlockWithSecurity(blockType, blockNumber); });
}

ControllerPosture BoundaryController::ReadPosture() {
    return GuardedBy(handler_, [&] { return inner_->ReadPosture(); });
}

DateTime BoundaryController::ReadClock() {
    return GuardedBy(handler_, [&] { return inner_->ReadClock(); });
}

ProgramListing BoundaryController::ListProgram() {
    return GuardedBy(handler_, [&] { return inner_->ListProgram(); });
}

BlockReading BoundaryController::ReadUserBlocks(const ProgramListing& listing) {
    return GuardedBy(handler_, [&] { return inner_->ReadUserBlocks(listing); });
}

ControllerHealth BoundaryController::ReadHealth() {
    return GuardedBy(handler_, [&] { return inner_->ReadHealth(); });
}

ControllerHealth BoundaryController::ReadDiagnosticBuffer() {
    // The same guard as GuardedBy, written out in place.
    try {
        return inner_->ReadDiagnosticBuffer();
    } catch (...) {
        ReportCaughtFailure(handler_);
    }
}

WebPostureReading BoundaryController::ReadWebPosture() {
    // The web reads need a station_ that is not null. It points into the object inner_ owns, so it
    // lives as long as inner_ does.
    return GuardedBy(handler_, [&] { return station_->ReadWebPosture(); });
}

WebHealthReading BoundaryController::ReadWebHealth() {
    return GuardedBy(handler_, [&] { return station_->ReadWebHealth(); });
}

WebProgramReading BoundaryController::ReadWebProgram() {
    return GuardedBy(handler_, [&] { return station_->ReadWebProgram(); });
}

}  // namespace vondrik
