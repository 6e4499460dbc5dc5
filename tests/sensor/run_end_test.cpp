/*
 * Drives the functions that end a run and compares, character for character, what they leave in
 * the captured document and in the trace file. The fixture tests share one XML run state per test:
 * the trace is started first where its content matters, then the header is written where the
 * ending has to close an open document. The later tests need no fixture. They map an end to its
 * plugin state, then carry several endings through the Nagios dialect to the finished line.
 */
#include "run/run_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "captured_output.h"
#include "files.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

class RunEndTest : public ::testing::Test {
protected:
    // ASSERT_TRUE needs a function that returns void, and a failure leaves this helper only; the
    // test body still goes on.
    void StartTrace() { ASSERT_TRUE(state_.trace.StartTrace(scratch_.Path().string(), "Profiler.Prf")); }
    std::string StrippedTrace() const {
        // A trace whose times cannot be stripped becomes a text that no expectation matches, so
        // the comparison fails visibly instead of reading an empty optional.
        return test::StripTraceTimes(test::ReadFileBytes(scratch_ / "Profiler.Trc")).value_or("(bad stamp)");
    }

    // Members are built in this order: output_ has to exist before state_ asks it for its file,
    // and it outlives state_ on destruction.
    test::ScratchDir scratch_;
    test::CapturedOutput output_;
    RunState state_{OutputDialect::Xml, output_.File()};
};

TEST_F(RunEndTest, AbortClosesTheDocumentWithTheErrorAndEndsTheTrace) {
    StartTrace();
    state_.writer.WriteHeader();
    // Without a third argument the end is Aborted; the table further down passes WrongBlockType to
    // the same function.
    const RunEnded end = AbortRun(state_, "Error 1007: Wrong Block-Type XX...");
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.end, RunEnd::Aborted);
    EXPECT_TRUE(state_.writer.ErrorFlag());
    EXPECT_FALSE(state_.trace.Enabled());
    // The error goes between the header already written and the footer, so the document stays well
    // formed.
    EXPECT_EQ(output_.Text(),
              "\r\n<Prtg>\r\n<Error>1</Error>\r\n<Text>Error 1007: Wrong Block-Type XX...</Text>\r\n"
              "\r\n</Prtg>\r\n");
    EXPECT_EQ(StrippedTrace(), "SPS Error 1007: Wrong Block-Type XX...\r\nSPS Ending Connection...\r\n");
}

TEST_F(RunEndTest, NormalEndWritesTheFooterAndEndsTheTrace) {
    StartTrace();
    state_.writer.WriteHeader();
    EXPECT_EQ(EndRun(state_, RunEnd::Measured).end, RunEnd::Measured);
    EXPECT_FALSE(state_.writer.ErrorFlag());
    EXPECT_FALSE(state_.trace.Enabled());
    // One line break more after the closing tag than an aborted run leaves.
    EXPECT_EQ(output_.Text(), "\r\n<Prtg>\r\n\r\n</Prtg>\r\n\r\n");
    EXPECT_EQ(StrippedTrace(), "SPS Ending Connection...\r\n");
}

TEST_F(RunEndTest, PreDocumentErrorLeavesTheTraceEmpty) {
    StartTrace();
    // No header is written beforehand: this ending writes the whole document, opening tag
    // included.
    EXPECT_EQ(EndWithPreDocumentError(state_, "Error 1007: Profile Parameters invalid...").end,
              RunEnd::PreDocumentError);
    // The flag stays clear although the document carries an error, unlike after AbortRun.
    EXPECT_FALSE(state_.writer.ErrorFlag());
    EXPECT_FALSE(state_.trace.Enabled());
    EXPECT_EQ(output_.Text(),
              "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Error 1007: Profile Parameters invalid...</Text>"
              "\r\n\r\n</Prtg>\r\n");
    // Read raw, since not even the "Ending Connection" line may be there and so no time stamp
    // needs stripping.
    EXPECT_EQ(test::ReadFileBytes(scratch_ / "Profiler.Trc"), "");
}

TEST_F(RunEndTest, FailedTraceStartWritesItsLineAndWaitsASecond) {
    // A steady clock cannot be set back during the wait, so the lower bound holds.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(EndAfterFailedTraceStart(state_).end, RunEnd::FailedTraceStart);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_EQ(output_.Text(), "* Trace-File failed...\r\n");
}

TEST(PluginStateTest, EveryWayARunEndsHasItsState) {
    struct Case {
        RunEnd end;
        PluginState state;
    };
    // Only Measured gives Ok. A new RunEnd needs a row here, as the loop sees just what is listed.
    const Case cases[] = {
        {RunEnd::Measured, PluginState::Ok},
        {RunEnd::LimitBroken, PluginState::Critical},
        {RunEnd::ErrorReported, PluginState::Critical},
        {RunEnd::Aborted, PluginState::Critical},
        {RunEnd::PreDocumentError, PluginState::Unknown},
        {RunEnd::FailedTraceStart, PluginState::Unknown},
        {RunEnd::WrongBlockType, PluginState::Unknown},
        {RunEnd::RejectedOption, PluginState::Unknown},
        {RunEnd::UncaughtFailure, PluginState::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PluginStateOf(c.end), c.state) << static_cast<int>(c.end);
    }
}

// Which end each way of ending reports, and the plugin line it leads to.
TEST(PluginStateTest, EachEndingNamesItsEnd) {
    struct Case {
        const char* what;
        // Each row writes what its ending needs first: EndRun takes no text, so the message or
        // error entry must come before it.
        std::function<RunEnded(RunState&)> end;
        RunEnd expected;
        std::string line;
    };
    const Case cases[] = {
        {"normal end",
         [](RunState& s) {
             s.writer.WriteMessage("(SPS) P - Block-Info: DB=20,");
             return EndRun(s, RunEnd::Measured);
         },
         RunEnd::Measured, "VONDRIK OK - (SPS) P - Block-Info: DB=20,\n"},
        {"normal end after an error entry",
         [](RunState& s) {
             s.writer.WriteErrorEntry("Unit Connection: SPS x");
             return EndRun(s, RunEnd::ErrorReported);
         },
         RunEnd::ErrorReported, "VONDRIK CRITICAL - Unit Connection: SPS x\n"},
        {"run abort", [](RunState& s) { return AbortRun(s, "SPS step failed"); }, RunEnd::Aborted,
         "VONDRIK CRITICAL - SPS step failed\n"},
        {"wrong block type",
         [](RunState& s) { return AbortRun(s, "Error 1007: Wrong Block-Type XX...", RunEnd::WrongBlockType); },
         RunEnd::WrongBlockType, "VONDRIK UNKNOWN - Error 1007: Wrong Block-Type XX...\n"},
        {"pre-document error",
         [](RunState& s) { return EndWithPreDocumentError(s, "Error 1007: Profile Parameters invalid..."); },
         RunEnd::PreDocumentError, "VONDRIK UNKNOWN - Error 1007: Profile Parameters invalid...\n"},
    };
    for (const Case& c : cases) {
        // Fresh output and state for each row, so that no text or error flag carries over from the
        // row before.
        const test::CapturedOutput output;
        RunState state(OutputDialect::Nagios, output.File());
        const RunEnded ended = c.end(state);
        EXPECT_EQ(ended.end, c.expected) << c.what;
        EXPECT_EQ(ended.exitCode, 0) << c.what;
        // Finish comes last because it needs the state derived from the reported end; the entire
        // output must then be that single line.
        state.writer.Finish(PluginStateOf(ended.end), 0);
        EXPECT_EQ(output.Text(), c.line) << c.what;
    }
}

}  // namespace
}  // namespace vondrik
