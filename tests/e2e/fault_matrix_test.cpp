// The sensor against a controller that misbehaves in every way the simulator
// can, and against an address where nothing listens. Each row names the
// document the monitor must get (an error entry matching a pattern, or the
// eight flag channels and the closing message; the footer in every case; exit
// code 0) and the longest run the sensor's own time bounds allow: connecting
// is bounded, a rack/slot connection is tried once more after a pause, and
// every request is bounded; a row with a time budget (--timeout) ends within
// that budget, and not before it. The run time is recorded and fails the row
// only when it exceeds that bound by more than a second: this is no speed
// test.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.h"
#include "plcsim/config.h"
#include "plcsim/server.h"
#include "process.h"
#include "refusing_port.h"
#include "scratch_dir.h"
#include "sensor_command.h"
#include "sensor_fixture.h"

namespace vondrik {
namespace {

using std::chrono::milliseconds;

// The sensor's time bounds: the library's own (each connection attempt, each
// request) and the pause before the one retry of a rack/slot connection.
constexpr milliseconds kRealBound{3000};
constexpr milliseconds kRetryPause{2000};
// Most rows run with "--step-timeout=0.5": the bounds behave the same at any
// length, and a short one keeps the matrix quick. A few rows keep the real
// bounds to prove them.
constexpr milliseconds kShortBound{500};
constexpr const char* kShortBoundOption = "--step-timeout=0.5";
constexpr milliseconds kSlack{1000};
// The start of the process before its entry point, where the budget begins.
constexpr milliseconds kBudgetUsedTolerance{100};
// Starting a Windows program under Wine costs time no bound of the sensor's
// accounts for; it is added to the slack there. Measured here: 2.2 to 2.7 s
// for a bare start on a busy machine, and runs that connect to a silent
// controller took up to 2 s more under Wine than on Linux.
constexpr milliseconds kWineStart{5000};

// The longest run the bounds allow, by the way the run goes.
enum class Course {
    TwoFailedConnects,   // both connection attempts fail, each within its bound, and the pause between them
    ConnectedRun,        // connected at once, then the clock and the block information, each bounded
    RetryThenConnected,  // the first attempt refused, the pause, then a connected run
    Budget,              // the row's own time budget
};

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
    Course course;
    // The real bounds instead of the short ones: the rows that prove them,
    // and those that wait for nothing but the retry pause.
    bool realBounds = false;
    // A "--timeout=SECONDS" option before the profile, or none, and the
    // budget it gives (Course::Budget).
    const char* timeBudget = nullptr;
    milliseconds budget{0};
    // The least the run must take: the steps really ran to their bounds.
    milliseconds atLeast{0};
};

std::ostream& operator<<(std::ostream& out, const FaultRow& row) { return out << row.name; }

milliseconds BoundOf(const FaultRow& row) {
    const milliseconds step = row.realBounds ? kRealBound : kShortBound;
    const milliseconds connectedRun = step + 2 * step;
    switch (row.course) {
        case Course::TwoFailedConnects: return step + kRetryPause + step;
        case Course::ConnectedRun: return connectedRun;
        case Course::RetryThenConnected: return step + kRetryPause + connectedRun;
        case Course::Budget: break;
    }
    return row.budget;
}

// Each answer comes about 0.35 s after its request, one byte at a time: well
// within each step's short bound, but about 1 s for the three of them.
constexpr const char* kEveryAnswerLate = "fault setup dribble 13\nfault clock dribble 8\nfault blockinfo dribble 3";

constexpr const char* kRequestTimeout =
    R"(Block-Info: SPS TCP : no complete answer within the request time bound of 500 ms)";
constexpr const char* kClosedAfterTimeout =
    R"(Block-Info: SPS CLI : not connected: the connection was closed after an earlier failure \(TCP : no complete )"
    R"(answer within the request time bound of 500 ms\))";
constexpr const char* kBudgetSpentConnecting =
    R"(Unit Connection: SPS CLI : the time budget ran out while waiting for the controller)";
constexpr const char* kBudgetSpent =
    R"(Block-Info: SPS CLI : the time budget ran out while waiting for the controller)";

const FaultRow kRows[] = {
    {"NoFault", "", kSuccess, Course::ConnectedRun},
    {"NothingListens", nullptr, R"(Unit Connection: SPS TCP : connection refused or host unreachable)",
     Course::TwoFailedConnects, true},
    {"Refused", "refuse-with dr\nrefuse-first 2",
     R"(Unit Connection: SPS ISO : connection refused by the controller.*)", Course::TwoFailedConnects, true},
    {"RefusedOnceThenAccepted", "refuse-first 1", kSuccess, Course::RetryThenConnected, true},
    {"SilentAfterTcpAccept", "fault connect silent",
     R"(Unit Connection: SPS ISO : TCP connected, but no COTP connection confirm within the connect time bound of 500 ms)",
     Course::TwoFailedConnects},
    {"SilentAfterCotp", "fault setup silent",
     R"(Unit Connection: SPS S7 : no answer to the setup communication within the connect time bound of 3000 ms)",
     Course::TwoFailedConnects, true},
    {"ClosedMidAnswer", "fault blockinfo close-mid-answer", R"(Block-Info: SPS TCP : connection closed by the peer)",
     Course::ConnectedRun},
    {"TruncatedFrame", "fault blockinfo truncated", R"(Block-Info: SPS S7 : truncated frame or inconsistent lengths)",
     Course::ConnectedRun},
    {"OversizedLength", "fault blockinfo oversized", R"(Block-Info: SPS ISO : message larger than the negotiated size)",
     Course::ConnectedRun},
    {"WrongPduReference", "fault blockinfo wrong-pduref",
     R"(Block-Info: SPS S7 : answer to another request \(PDU reference differs\))", Course::ConnectedRun},
    {"S7ErrorClassInHeader", "fault blockinfo header-error 0x8104", R"(Block-Info: SPS CPU : Error 0x8104 .*)",
     Course::ConnectedRun},
    {"ControllerReportsUnknownBlock", "fault blockinfo s7-error 0xD209", R"(Block-Info: SPS CPU : Error 0xD209 .*)",
     Course::ConnectedRun},
    {"DribbledSlowerThanTheRequestBound", "fault blockinfo dribble 30",
     R"(Block-Info: SPS TCP : no complete answer within the request time bound of 3000 ms)", Course::ConnectedRun,
     true},
    {"DribbledWithinTheRequestBound", "fault blockinfo dribble 2", kSuccess, Course::ConnectedRun},
    {"GarbageAfterTheBlockInfoAnswer", "fault blockinfo garbage-after", kSuccess, Course::ConnectedRun},
    // The bytes after the clock's answer stand where the block information's
    // answer should begin.
    {"GarbageAfterTheClockAnswer", "fault clock garbage-after", R"(Block-Info: SPS ISO : invalid TPKT header.*)",
     Course::ConnectedRun},
    // A clock that never comes costs its bound, and the connection: the
    // stream can no longer be trusted, and the block information says why.
    {"SilentClock", "fault clock silent", kClosedAfterTimeout, Course::ConnectedRun},
    // A stream of empty COTP data units that never completes a message: each
    // wait still ends at its bound.
    {"EmptyFragmentsForTheConnectionConfirm", "fault connect empty-fragments", R"(Unit Connection: SPS ISO : .*)",
     Course::TwoFailedConnects, true},
    {"EmptyFragmentsForTheSetup", "fault setup empty-fragments",
     R"(Unit Connection: SPS S7 : no answer to the setup communication within the connect time bound of 500 ms)",
     Course::TwoFailedConnects},
    {"EmptyFragmentsForTheClock", "fault clock empty-fragments", kClosedAfterTimeout, Course::ConnectedRun},
    {"EmptyFragmentsForTheBlockInfo", "fault blockinfo empty-fragments", kRequestTimeout, Course::ConnectedRun},
    // Every answer comes just before its bound: the run's time budget ends
    // the step that is waiting when it runs out, and the run ends as that
    // step's failure does (a clock that was not read is no error).
    {"BudgetSpentWhileConnecting", kEveryAnswerLate, kBudgetSpentConnecting, Course::Budget, false, "--timeout=0.2",
     milliseconds(200)},
    {"BudgetSpentWhileReadingTheClock", kEveryAnswerLate, kBudgetSpent, Course::Budget, false, "--timeout=0.55",
     milliseconds(550)},
    {"BudgetSpentWhileReadingTheBlockInfo", kEveryAnswerLate, kBudgetSpent, Course::Budget, false, "--timeout=0.85",
     milliseconds(850)},
    {"EveryAnswerJustInTime", kEveryAnswerLate, kSuccess, Course::ConnectedRun},
    // The default budget's edge: the first attempt unanswered to its bound,
    // the pause, then each step answered just inside its bound. The default
    // budget (every step at its bound and a second) lets the run finish.
    {"EveryStepJustInsideItsBoundWithTheDefaultBudget",
     "silent-first 1\nfault setup dribble 15\nfault clock dribble 9\nfault blockinfo dribble 3", kSuccess,
     Course::RetryThenConnected, false, nullptr, milliseconds(0), kShortBound + kRetryPause + milliseconds(900)},
    // A budget below one second serves a controller that answers at once.
    {"SubSecondBudgetIsEnough", "", kSuccess, Course::Budget, false, "--timeout=0.5", milliseconds(500)},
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

// The run of a row: the sensor against its simulated controller (or a port
// that refuses), with the row's options and dialect (empty: the default).
struct RowRun {
    test::ProcessResult result;
    milliseconds bound{0};
    milliseconds slack{0};
    milliseconds timeout{0};
};

RowRun RunRow(const FaultRow& row, const std::string& dialect) {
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
        if (!config) throw std::runtime_error("simulator configuration: " + error);
        simulator.emplace(*config);
        if (!simulator->Start("127.0.0.1", 0, error)) throw std::runtime_error("simulator: " + error);
        port = simulator->Port();
    }

    test::ScratchDir scratch;
    test::WriteFileBytes(scratch / "Press3.Prf", Profile(port));
    test::ProcessOptions options;
    options.workingDirectory = scratch.Path();
    static const test::SensorCommand sensor = test::SensorUnderTest(VONDRIK_BINARY);
    RowRun run;
    run.slack = kSlack + (sensor.windows ? kWineStart : milliseconds(0));
    run.bound = BoundOf(row);
    options.timeout = run.bound + run.slack + milliseconds(5000);
    run.timeout = options.timeout;
    std::vector<std::string> arguments{"Press3.Prf", "DB=20,"};
    if (row.timeBudget != nullptr) arguments.insert(arguments.begin(), row.timeBudget);
    if (!row.realBounds) arguments.insert(arguments.begin(), kShortBoundOption);
    if (!dialect.empty()) arguments.insert(arguments.begin(), dialect);
    run.result = test::RunSensor(sensor, arguments, options);
    return run;
}

class FaultMatrix : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultMatrix, DocumentAndRunTimeWithinTheBound) {
    const FaultRow& row = GetParam();
    const RowRun run = RunRow(row, "");
    const test::ProcessResult& result = run.result;
    const milliseconds bound = run.bound;
    const milliseconds slack = run.slack;

    RecordProperty("run_time_ms", static_cast<int>(result.wallTime.count()));
    RecordProperty("bound_ms", static_cast<int>(bound.count()));
    ASSERT_FALSE(result.timedOut) << "killed after " << run.timeout.count() << " ms";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    ExpectDocument(result.out, row);
    EXPECT_LE(result.wallTime, bound + slack)
        << "took " << result.wallTime.count() << " ms, bound " << bound.count() << " ms";
    EXPECT_GE(result.wallTime, row.atLeast) << "the steps did not run to their bounds";
    // A run the budget ended used the time the budget gave it, not less (a
    // budget rounded down, or counted from too early, ends it sooner).
    if (row.course == Course::Budget && row.error != kSuccess) {
        EXPECT_GE(result.wallTime, bound - kBudgetUsedTolerance)
            << "ended after " << result.wallTime.count() << " ms of a budget of " << bound.count() << " ms";
    }
}

// Every fault in the JSON dialect: one document the shipped schema admits,
// exit code 0, within the same bound; the row's error as its last error
// entry and a state other than ok, or the flags and the state ok.
TEST_P(FaultMatrix, JsonDocumentWithinTheBound) {
    const FaultRow& row = GetParam();
    const RowRun run = RunRow(row, "--dialect=json");
    const test::ProcessResult& result = run.result;
    ASSERT_FALSE(result.timedOut) << "killed after " << run.timeout.count() << " ms";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(test::JsonSchemaProblems(result.out), "") << result.out;
    EXPECT_LE(result.wallTime, run.bound + run.slack)
        << "took " << result.wallTime.count() << " ms, bound " << run.bound.count() << " ms";
    if (row.error == kSuccess) {
        EXPECT_NE(result.out.find(R"("state":"ok","state_code":0,"message":"(SPS) Press 3 - Block-Info: DB=20,")"),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find(R"("errors":[])"), std::string::npos) << result.out;
    } else {
        // Critical, or unknown for a service the controller does not offer.
        EXPECT_TRUE(std::regex_search(result.out, std::regex(R"re("state":"(critical|unknown)",)re"))) << result.out;
        EXPECT_NE(result.out.find(R"("channels":{})"), std::string::npos) << result.out;
        const std::regex entry(std::string(R"(\{"text":")") + row.error + R"("[^\]]*\]\}\n$)");
        EXPECT_TRUE(std::regex_search(result.out, entry))
            << "no last error entry matching \"" << row.error << "\" in:\n"
            << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vondrik
