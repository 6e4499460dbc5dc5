// The controller the module hands the program. Program and module each
// carry a C++ runtime of their own (the program links its runtime in), so
// an exception thrown in the module cannot be caught in the program: it
// would end the process without a word. Every call of the program's into
// the module therefore passes through here: an exception thrown inside goes
// to the program's handler of uncaught failures, which writes what the run
// owes and ends the process, as it does for an uncaught failure on the
// S7comm route.
#pragma once

#include <memory>

#include "plc/controller.h"
#include "plc/web/web_readings.h"

namespace vondrik {

// Writes the failure's report and ends the process; never returns.
using UncaughtFailureHandler = void (*)(const char* message);

// Reports what was caught through handler; never returns.
[[noreturn]] void ReportCaughtFailure(UncaughtFailureHandler handler);

class BoundaryController final : public Controller, public WebStation {
public:
    // station: inner's web-only reads (the same object), or nothing.
    BoundaryController(std::unique_ptr<Controller> inner, WebStation* station, UncaughtFailureHandler handler)
        : inner_(std::move(inner)), station_(station), handler_(handler) {}

    bool Connected() override;
    BlockQuery QueryBlock(const std::string& blockType, std::int32_t blockNumber) override;
    BlockQuery QueryBlockWithSecurity(const std::string& blockType, std::int32_t blockNumber) override;
    ControllerPosture ReadPosture() override;
    DateTime ReadClock() override;
    ProgramListing ListProgram() override;
    BlockReading ReadUserBlocks(const ProgramListing& listing) override;
    ControllerHealth ReadHealth() override;
    ControllerHealth ReadDiagnosticBuffer() override;

    WebPostureReading ReadWebPosture() override;
    WebHealthReading ReadWebHealth() override;
    WebProgramReading ReadWebProgram() override;

private:
    std::unique_ptr<Controller> inner_;
    WebStation* station_;
    UncaughtFailureHandler handler_;
};

}  // namespace vondrik
