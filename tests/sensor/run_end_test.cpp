#include "run/run_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "captured_output.h"
#include "files.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

class RunEndTest : public ::testing::Test {
 protected:
  void StartTrace() { ASSERT_TRUE(state_.trace.StartTrace(scratch_.Path().string(), "Profiler.Prf")); }
  std::string StrippedTrace() const {
    return test::StripTraceTimes(test::ReadFileBytes(scratch_ / "Profiler.Trc")).value_or("(bad stamp)");
  }

  test::ScratchDir scratch_;
  test::CapturedOutput output_;
  RunState state_{OutputDialect::Xml, output_.File()};
};

TEST_F(RunEndTest, AbortClosesTheDocumentWithTheErrorAndEndsTheTrace) {
  StartTrace();
  state_.writer.WriteHeader();
  try {
    AbortRun(state_, "Error 1007: Wrong Block-Type XX...");
    FAIL() << "the run went on";
  } catch (const RunEnded& end) {
    EXPECT_EQ(end.exitCode, 0);
  }
  EXPECT_TRUE(state_.writer.ErrorFlag());
  EXPECT_FALSE(state_.trace.Enabled());
  EXPECT_EQ(output_.Text(),
            "\r\n<Prtg>\r\n<Error>1</Error>\r\n<Text>Error 1007: Wrong Block-Type XX...</Text>\r\n"
            "\r\n</Prtg>\r\n");
  EXPECT_EQ(StrippedTrace(),
            "SPS Error 1007: Wrong Block-Type XX...\r\nSPS Ending Connection...\r\n");
}

TEST_F(RunEndTest, NormalEndWritesTheFooterAndEndsTheTrace) {
  StartTrace();
  state_.writer.WriteHeader();
  EXPECT_THROW(EndRun(state_), RunEnded);
  EXPECT_FALSE(state_.writer.ErrorFlag());
  EXPECT_FALSE(state_.trace.Enabled());
  EXPECT_EQ(output_.Text(), "\r\n<Prtg>\r\n\r\n</Prtg>\r\n\r\n");
  EXPECT_EQ(StrippedTrace(), "SPS Ending Connection...\r\n");
}

TEST_F(RunEndTest, PreDocumentErrorLeavesTheTraceEmpty) {
  StartTrace();
  EXPECT_THROW(EndWithPreDocumentError(state_, "Error 1007: Profile Parameters invalid..."),
               RunEnded);
  EXPECT_FALSE(state_.writer.ErrorFlag());
  EXPECT_FALSE(state_.trace.Enabled());
  EXPECT_EQ(output_.Text(),
            "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Error 1007: Profile Parameters invalid...</Text>"
            "\r\n\r\n</Prtg>\r\n");
  EXPECT_EQ(test::ReadFileBytes(scratch_ / "Profiler.Trc"), "");
}

TEST_F(RunEndTest, FailedTraceStartWritesItsLineAndWaitsASecond) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(EndAfterFailedTraceStart(state_), RunEnded);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  EXPECT_EQ(output_.Text(), "* Trace-File failed...\r\n");
}

}  // namespace
}  // namespace vondrik
