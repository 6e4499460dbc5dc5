// The sensor against a controller that misbehaves in every way the simulator
// can, and against an address where nothing listens. Each row names the
// document the monitor must get (an error entry matching a pattern, or the
// eight flag channels and the closing message; the footer in every case; exit
// code 0) and the longest run the sensor's own time bounds allow: connecting
// is bounded, a rack/slot connection is tried once more after a pause, and
// every request is bounded; a row with a time budget (--timeout) ends within
// that budget. The run time is recorded and fails the row only
// when it exceeds that bound by more than a second: this is no speed test.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "plcsim/config.h"
#include "plcsim/server.h"
#include "process.h"
#include "refusing_port.h"
#include "scratch_dir.h"
#include "sensor_command.h"

namespace vondrik {
namespace {

using std::chrono::milliseconds;

// The sensor's time bounds.
constexpr milliseconds kConnectBound{3000};
constexpr milliseconds kRetryPause{2000};
constexpr milliseconds kRequestBound{3000};
constexpr milliseconds kSlack{1000};
// The start of the process before its entry point, where the budget begins.
constexpr milliseconds kBudgetUsedTolerance{100};
// Starting a Windows program under Wine costs time no bound of the sensor's
// accounts for; it is added to the slack there. Measured here: 2.2 to 2.7 s
// for a bare start on a busy machine, and runs that connect to a silent
// controller took up to 2 s more under Wine than on Linux.
constexpr milliseconds kWineStart{5000};

// Both connection attempts fail, each within its bound.
constexpr milliseconds kTwoFailedConnects = kConnectBound + kRetryPause + kConnectBound;
// Connected at once, then the clock and the block information, each bounded.
constexpr milliseconds kConnectedRun = kConnectBound + 2 * kRequestBound;

// Anything but an error document: the flag channels of DB 20 (flags 0x42)
// and the closing message.
constexpr const char* kSuccess = nullptr;

struct FaultRow {
    const char* name;
    // Simulator configuration lines added to an S7-300 in rack 0, slot 2 that
    // knows DB 20; nullptr: no simulator, nothing listens at the address.
    const char* simulator;
    // The text of the error entry (a regular expression), or kSuccess.
    const char* error;
    milliseconds bound;
    // A "--timeout=SECONDS" option before the profile, or none (the default
    // budget of 14 s).
    const char* timeBudget = nullptr;
};

std::ostream& operator<<(std::ostream& out, const FaultRow& row) { return out << row.name; }

// Each answer comes about 2.1 s after its request, one byte at a time: well
// within each step's bound, but 6.4 s for the three of them.
constexpr const char* kEveryAnswerLate = "fault setup dribble 80\nfault clock dribble 50\nfault blockinfo dribble 20";

const FaultRow kRows[] = {
    {"NoFault", "", kSuccess, kConnectedRun},
    {"NothingListens", nullptr, R"(Unit Connection: SPS TCP : connection refused or host unreachable)",
     kTwoFailedConnects},
    {"Refused", "refuse-with dr\nrefuse-first 2",
     R"(Unit Connection: SPS ISO : connection refused by the controller.*)", kTwoFailedConnects},
    {"RefusedOnceThenAccepted", "refuse-first 1", kSuccess, kConnectBound + kRetryPause + kConnectedRun},
    {"SilentAfterTcpAccept", "fault connect silent",
     R"(Unit Connection: SPS ISO : TCP connected, but no COTP connection confirm within the connect time bound of 3000 ms)",
     kTwoFailedConnects},
    {"SilentAfterCotp", "fault setup silent",
     R"(Unit Connection: SPS S7 : no answer to the setup communication within the connect time bound of 3000 ms)",
     kTwoFailedConnects},
    {"ClosedMidAnswer", "fault blockinfo close-mid-answer", R"(Block-Info: SPS TCP : connection closed by the peer)",
     kConnectedRun},
    {"TruncatedFrame", "fault blockinfo truncated", R"(Block-Info: SPS S7 : truncated frame or inconsistent lengths)",
     kConnectedRun},
    {"OversizedLength", "fault blockinfo oversized", R"(Block-Info: SPS ISO : message larger than the negotiated size)",
     kConnectedRun},
    {"WrongPduReference", "fault blockinfo wrong-pduref",
     R"(Block-Info: SPS S7 : answer to another request \(PDU reference differs\))", kConnectedRun},
    {"S7ErrorClassInHeader", "fault blockinfo header-error 0x8104", R"(Block-Info: SPS CPU : Error 0x8104 .*)",
     kConnectedRun},
    {"ControllerReportsUnknownBlock", "fault blockinfo s7-error 0xD209", R"(Block-Info: SPS CPU : Error 0xD209 .*)",
     kConnectedRun},
    {"DribbledSlowerThanTheRequestBound", "fault blockinfo dribble 30",
     R"(Block-Info: SPS TCP : no complete answer within the request time bound of 3000 ms)", kConnectedRun},
    {"DribbledWithinTheRequestBound", "fault blockinfo dribble 2", kSuccess, kConnectedRun},
    {"GarbageAfterTheBlockInfoAnswer", "fault blockinfo garbage-after", kSuccess, kConnectedRun},
    // The bytes after the clock's answer stand where the block information's
    // answer should begin.
    {"GarbageAfterTheClockAnswer", "fault clock garbage-after", R"(Block-Info: SPS ISO : invalid TPKT header.*)",
     kConnectedRun},
    // A clock that never comes costs its bound, and the connection: the
    // stream can no longer be trusted.
    {"SilentClock", "fault clock silent",
     R"(Block-Info: SPS CLI : not connected: the connection was closed after an earlier failure \(TCP : no complete answer within the request time bound of 3000 ms\))",
     kConnectedRun},
    // A stream of empty COTP data units that never completes a message: each
    // wait still ends at its bound.
    {"EmptyFragmentsForTheConnectionConfirm", "fault connect empty-fragments", R"(Unit Connection: SPS ISO : .*)",
     kTwoFailedConnects},
    {"EmptyFragmentsForTheSetup", "fault setup empty-fragments",
     R"(Unit Connection: SPS S7 : no answer to the setup communication within the connect time bound of 3000 ms)",
     kTwoFailedConnects},
    {"EmptyFragmentsForTheClock", "fault clock empty-fragments",
     R"(Block-Info: SPS CLI : not connected: the connection was closed after an earlier failure \(TCP : no complete answer within the request time bound of 3000 ms\))",
     kConnectedRun},
    {"EmptyFragmentsForTheBlockInfo", "fault blockinfo empty-fragments",
     R"(Block-Info: SPS TCP : no complete answer within the request time bound of 3000 ms)", kConnectedRun},
    // Every answer comes just before its bound: the run's time budget ends
    // the step that is waiting when it runs out, and the run ends as that
    // step's failure does (a clock that was not read is no error).
    {"BudgetSpentWhileConnecting", kEveryAnswerLate,
     R"(Unit Connection: SPS CLI : the time budget ran out while waiting for the controller)", milliseconds(1000),
     "--timeout=1"},
    {"BudgetSpentWhileReadingTheClock", kEveryAnswerLate,
     R"(Block-Info: SPS CLI : the time budget ran out while waiting for the controller)", milliseconds(3500),
     "--timeout=3.5"},
    {"BudgetSpentWhileReadingTheBlockInfo", kEveryAnswerLate,
     R"(Block-Info: SPS CLI : the time budget ran out while waiting for the controller)", milliseconds(5500),
     "--timeout=5.5"},
    {"EveryAnswerJustInTime", kEveryAnswerLate, kSuccess, kConnectedRun},
    // A budget below one second serves a controller that answers at once.
    {"SubSecondBudgetIsEnough", "", kSuccess, milliseconds(500), "--timeout=0.5"},
};

std::string SimulatorConfig(const FaultRow& row) {
    return std::string(
               "rack 0\nslot 2\nconnection-types PG OP S7Basic\nclock 2025-12-15 08:15:02\n"
               "block DB 20 flags=0x42 lang=5 mc7=120 load=218\n") +
           row.simulator + "\n";
}

std::string Profile(std::uint16_t port) {
    return "IP-Addr....: 127.0.0.1:" + std::to_string(port) +
           "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7 - 300\r\nSPS-ConTyp.: P\r\n"
           "Description: Press 3\r\n";
}

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

void ExpectDocument(const std::string& out, const FaultRow& row) {
    EXPECT_TRUE(out.starts_with("\r\n<Prtg>\r\n")) << out;
    EXPECT_TRUE(out.ends_with("</Prtg>\r\n\r\n")) << "footer missing:\n" << out;
    if (row.error == kSuccess) {
        EXPECT_EQ(Occurrences(out, "<Error>"), 0) << out;
        std::string values;
        const std::regex value("<Value>([01])</Value>");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), value); it != std::sregex_iterator(); ++it) {
            values += (*it)[1].str();
        }
        EXPECT_EQ(values, "01000010") << out;
        EXPECT_NE(out.find("<Text>(SPS) Press 3 - Block-Info: DB=20,</Text>\r\n"), std::string::npos) << out;
    } else {
        EXPECT_EQ(Occurrences(out, "<Error>1</Error>"), 1) << out;
        EXPECT_EQ(Occurrences(out, "<Result>"), 0) << out;
        const std::regex entry(std::string("<Error>1</Error>\r\n<Text>") + row.error + "</Text>\r\n");
        EXPECT_TRUE(std::regex_search(out, entry)) << "no error entry matching \"" << row.error << "\" in:\n" << out;
    }
}

class FaultMatrix : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultMatrix, DocumentAndRunTimeWithinTheBound) {
    const FaultRow& row = GetParam();
    std::optional<plcsim::Server> simulator;
    std::optional<test::RefusingPort> closedPort;
    std::uint16_t port = 0;
    if (row.simulator == nullptr) {
        closedPort.emplace();
        port = closedPort->Port();
    } else {
        std::string error;
        std::istringstream text(SimulatorConfig(row));
        std::optional<plcsim::Config> config = plcsim::ParseConfig(text, error);
        ASSERT_TRUE(config) << error;
        simulator.emplace(*config);
        ASSERT_TRUE(simulator->Start("127.0.0.1", 0, error)) << error;
        port = simulator->Port();
    }

    test::ScratchDir scratch;
    test::WriteFileBytes(scratch / "Press3.Prf", Profile(port));
    test::ProcessOptions options;
    options.workingDirectory = scratch.Path();
    static const test::SensorCommand sensor = test::SensorUnderTest(VONDRIK_BINARY);
    const milliseconds slack = kSlack + (sensor.windows ? kWineStart : milliseconds(0));
    options.timeout = row.bound + slack + milliseconds(5000);
    std::vector<std::string> arguments{"Press3.Prf", "DB=20,"};
    if (row.timeBudget != nullptr) arguments.insert(arguments.begin(), row.timeBudget);
    const test::ProcessResult result = test::RunSensor(sensor, arguments, options);

    RecordProperty("run_time_ms", static_cast<int>(result.wallTime.count()));
    RecordProperty("bound_ms", static_cast<int>(row.bound.count()));
    ASSERT_FALSE(result.timedOut) << "killed after " << options.timeout.count() << " ms";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    ExpectDocument(result.out, row);
    EXPECT_LE(result.wallTime, row.bound + slack)
        << "took " << result.wallTime.count() << " ms, bound " << row.bound.count() << " ms";
    // A run the budget ended used the time the budget gave it, not less (a
    // budget rounded down, or counted from too early, ends it sooner).
    if (row.timeBudget != nullptr && row.error != kSuccess) {
        EXPECT_GE(result.wallTime, row.bound - kBudgetUsedTolerance)
            << "ended after " << result.wallTime.count() << " ms of a budget of " << row.bound.count() << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vondrik
