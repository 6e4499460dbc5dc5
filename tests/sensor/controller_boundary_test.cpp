// The checks through the controller boundary alone: a controller that is no
// S7comm one (its entries with texts and event codes of its own, its LEDs by
// name, its cycle times finer than milliseconds, a program listed without
// the blocks' information) fills the same readings, and the health and
// program checks report, record and compare them as they do over S7comm.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checks/check_context.h"
#include "checks/health_check.h"
#include "checks/program_check.h"
#include "scripted_controller.h"

namespace vondrik {
namespace {

std::string ChannelValue(const CheckResult& result, std::string_view label) {
    for (const CheckChannel& channel : result.channels) {
        if (channel.label == label) return channel.value;
    }
    return "(none)";
}

// An entry as a route without S7 event IDs gives it: its identity packed by
// the route, its event code and the controller's own text.
DiagnosticEntry TextEntry(std::uint8_t identity, int second, std::string code, std::string text) {
    DiagnosticEntry entry;
    entry.identity.fill(identity);
    entry.time = EventTime{2023, 6, 7, 18, 25, second, 511, 0};
    entry.eventCode = std::move(code);
    entry.meaning = std::move(text);
    return entry;
}

ControllerHealth NamedHealth() {
    ControllerHealth health;
    health.mode = CpuModeRecord{kCpuModeRun, 0};
    health.modeOutcome.asked = true;
    health.leds = std::vector<LedState>{
        {"run_stop", LedRole::Mode, true, false},
        {"error", LedRole::Fault, false, true},
        {"maintenance", LedRole::Other, false, false},
    };
    health.ledsOutcome.asked = true;
    using std::chrono::microseconds;
    health.cycleTimes = CycleTimes{microseconds(206), microseconds(973), microseconds(2009973)};
    health.cycleTimesOutcome.asked = true;
    health.diagnosticBuffer = std::vector<DiagnosticEntry>{
        TextEntry(2, 40, "16#02:4001", "Boot up  - CPU changes from OFF to STOP (initialization) mode")};
    health.diagnosticBufferOutcome.asked = true;
    return health;
}

TEST(ControllerBoundary, HealthOfNamedLedsAndTextEntries) {
    const test::ScratchDir directory;
    test::ScriptedController controller;
    controller.health = NamedHealth();
    {
        test::ScriptedRun first(controller, directory);
        const CheckResult result = RunHealthCheck(first.context);
        EXPECT_FALSE(result.HasErrors());
        EXPECT_EQ(result.message, "(SPS) Press 3 - RUN, LEDs lit: error (flashing) - state recorded");
        EXPECT_EQ(ChannelValue(result, "fault_leds"), "1");
        EXPECT_EQ(ChannelValue(result, "force_active"), "(none)");
        EXPECT_EQ(ChannelValue(result, "cycle_time_max"), "2009");
        EXPECT_EQ(ChannelValue(result, "cycle_time_min"), "0");
        EXPECT_EQ(ChannelValue(result, "new_diagnostic_events"), "0");
    }
    ControllerHealth later = NamedHealth();
    DiagnosticEntry fault = TextEntry(3, 43, "16#03:66CB", "SHORT TEXT");
    fault.error = true;
    later.diagnosticBuffer->insert(later.diagnosticBuffer->begin(), fault);
    controller.health = later;
    for (const char* run : {"the new entry", "nothing new"}) {
        SCOPED_TRACE(run);
        test::ScriptedRun next(controller, directory);
        const CheckResult result = RunHealthCheck(next.context);
        const bool newEntry = std::string(run) == "the new entry";
        EXPECT_EQ(result.message, newEntry ? "(SPS) Press 3 - RUN, LEDs lit: error (flashing) - 1 new event: "
                                             "2023-06-07 18:25:43.511 SHORT TEXT (16#03:66CB)"
                                           : "(SPS) Press 3 - RUN, LEDs lit: error (flashing) - no new events");
        EXPECT_EQ(FindingTexts(result.findings),
                  newEntry ? std::vector<std::string>{"2023-06-07 18:25:43.511 SHORT TEXT (16#03:66CB)"}
                           : std::vector<std::string>{});
        EXPECT_EQ(ChannelValue(result, "new_error_events"), newEntry ? "1" : "0");
    }
    EXPECT_EQ(controller.asked["ReadHealth"], 3);
}

// The health check's two parts through the boundary: the events part asks
// for the diagnostic buffer alone, the lasting part for the whole health and
// keeps no state file.
TEST(ControllerBoundary, HealthPartsAskWhatTheyReport) {
    test::ScriptedController controller;
    controller.health = NamedHealth();
    const test::ScratchDir directory;
    {
        test::ScriptedRun state(controller, directory);
        const CheckResult result = RunHealthStateCheck(state.context);
        EXPECT_EQ(result.message, "(SPS) Press 3 - RUN, LEDs lit: error (flashing)");
        EXPECT_EQ(ChannelValue(result, "new_diagnostic_events"), "(none)");
        EXPECT_EQ(ChannelValue(result, "cycle_time_max"), "2009");
    }
    EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));
    EXPECT_EQ(controller.asked["ReadHealth"], 1);
    EXPECT_EQ(controller.asked["ReadDiagnosticBuffer"], 0);
    test::ScriptedRun events(controller, directory);
    const CheckResult result = RunHealthEventsCheck(events.context);
    EXPECT_EQ(result.message, "(SPS) Press 3 - state recorded");
    EXPECT_EQ(ChannelValue(result, "new_diagnostic_events"), "0");
    EXPECT_EQ(ChannelValue(result, "cpu_running"), "(none)");
    EXPECT_EQ(controller.asked["ReadHealth"], 1);
    EXPECT_EQ(controller.asked["ReadDiagnosticBuffer"], 1);
}

ProgramListing CodeBlocks() {
    ProgramListing listing;
    listing.informationReadable = false;
    listing.lists[0] = {{1, 0, 0, "Main"}};          // OB
    listing.lists[2] = {{14325, 0, 0, "FC_14325"}};  // FC
    listing.lists[5] = {{65509, 0, 0, "COPY_HW"}};   // SFC
    listing.counts = {1, 0, 1, 0, 0, 1, 0};
    return listing;
}

// A route that lists its blocks without their information: the lists alone
// are compared, and the information is never asked for.
TEST(ControllerBoundary, ProgramListedWithoutBlockInformation) {
    const test::ScratchDir directory;
    test::ScriptedController controller;
    controller.listing = CodeBlocks();
    {
        test::ScriptedRun first(controller, directory);
        const CheckResult result = RunProgramCheck(first.context);
        EXPECT_FALSE(result.HasErrors());
        EXPECT_EQ(result.message, "(SPS) Press 3 - baseline recorded, 2 blocks");
    }
    controller.listing.lists[1] = {{65522, 0, 0, "PRODTEST"}};  // FB
    controller.listing.counts[1] = 1;
    {
        test::ScriptedRun second(controller, directory);
        const CheckResult result = RunProgramCheck(second.context);
        EXPECT_FALSE(result.HasErrors());
        EXPECT_EQ(result.message, "(SPS) Press 3 - added: FB 65522");
        EXPECT_EQ(ChannelValue(result, "blocks_added"), "1");
        EXPECT_EQ(ChannelValue(result, "blocks"), "3");
        EXPECT_FALSE(result.comparisonNotMade);
    }
    EXPECT_EQ(controller.asked["ListProgram"], 2);
    EXPECT_EQ(controller.asked["ReadUserBlocks"], 0);
}

// A listing the controller refused and a reading it broke off are told by
// the failure's kind and texts, whatever route's code stands behind them.
TEST(ControllerBoundary, ProgramFailuresByKind) {
    const test::ScratchDir directory;
    test::ScriptedController controller;
    const ControllerFailure refused{ControllerFailureKind::NotOffered, "SPS refused", "error 2", 2};
    const ControllerFailure lost{ControllerFailureKind::NotConnected, "SPS lost", "connection lost", -1};
    controller.listing.failure = refused;
    {
        test::ScriptedRun run(controller, directory);
        const CheckResult result = RunProgramCheck(run.context);
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors[0].kind, CheckErrorKind::NotSupported);
        EXPECT_EQ(result.errors[0].text, "Program: the controller does not list its blocks (error 2)");
    }
    controller.listing = CodeBlocks();
    controller.listing.informationReadable = true;
    controller.reading.reads.resize(1);
    controller.reading.reads[0].failure = lost;
    controller.reading.failure = lost;
    {
        test::ScriptedRun run(controller, directory);
        const CheckResult result = RunProgramCheck(run.context);
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors[0].text, "Program: 0 of 1 blocks read (connection lost): nothing compared or recorded");
        EXPECT_TRUE(result.comparisonNotMade);
    }
}

}  // namespace
}  // namespace vondrik
