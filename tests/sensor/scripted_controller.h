// A controller of the test tree: it answers every request with what the test
// set, whatever route such answers would come from, and counts what it was
// asked. The checks see it through the same interface as the S7comm route.
#pragma once

#include <map>
#include <string>

#include "checks/check_context.h"
#include "plc/controller.h"
#include "scratch_dir.h"

namespace vondrik::test {

class ScriptedController final : public Controller {
public:
    bool connected = true;
    // The answer to every block query.
    BlockQuery block;
    ControllerPosture posture;
    DateTime clock;
    ProgramListing listing;
    BlockReading reading;
    ControllerHealth health;
    // How often each request was made: "QueryBlock", "ReadUserBlocks", ...
    std::map<std::string, int> asked;

    bool Connected() override { return connected; }
    BlockQuery QueryBlock(const std::string&, std::int32_t) override { return Count("QueryBlock", block); }
    BlockQuery QueryBlockWithSecurity(const std::string&, std::int32_t) override {
        return Count("QueryBlockWithSecurity", block);
    }
    ControllerPosture ReadPosture() override { return Count("ReadPosture", posture); }
    DateTime ReadClock() override { return Count("ReadClock", clock); }
    ProgramListing ListProgram() override { return Count("ListProgram", listing); }
    BlockReading ReadUserBlocks(const ProgramListing&) override { return Count("ReadUserBlocks", reading); }
    ControllerHealth ReadHealth() override { return Count("ReadHealth", health); }
    // What the buffer's reading gives: the buffer alone.
    ControllerHealth ReadDiagnosticBuffer() override {
        ControllerHealth buffer;
        buffer.diagnosticBuffer = health.diagnosticBuffer;
        buffer.diagnosticBufferOutcome = health.diagnosticBufferOutcome;
        return Count("ReadDiagnosticBuffer", buffer);
    }

private:
    template <typename T>
    T Count(const std::string& request, const T& answer) {
        ++asked[request];
        return answer;
    }
};

// One check's run over a controller as the run sequence sets it up: the
// context with its files in directory (stem "Press3", recorded for
// "Press3.Prf", description "Press 3"); what it recorded is written when it
// ends, as after the run's document.
struct ScriptedRun {
    ScriptedRun(Controller& controller, const ScratchDir& directory) : context(controller, trace, keptFiles, deadline) {
        context.fileStem = (directory / "Press3").string();
        context.owner = "Press3.Prf";
        context.description = "Press 3";
    }
    ~ScriptedRun() { keptFiles.Commit(); }
    ScriptedRun(const ScriptedRun&) = delete;
    ScriptedRun& operator=(const ScriptedRun&) = delete;

    TraceLog trace;
    KeptFileCommit keptFiles;
    Deadline deadline;
    CheckContext context;
};

}  // namespace vondrik::test
