// The block selection from the command line and the closing message.
#include "run/block_selection.h"

#include <gtest/gtest.h>

#include <string>

#include "captured_output.h"
#include "common/uncaught_failure.h"
#include "run/run_end.h"
#include "run/run_state.h"

namespace vondrik {
namespace {

struct Selection {
  std::string blockType;
  int32_t blockNumber;
};

Selection Select(const std::string& commandLine) {
  test::CapturedOutput output;
  RunState state(OutputDialect::Xml, output.File());
  state.commandLine = commandLine;
  SelectBlock(state);
  EXPECT_EQ(state.commandLine, commandLine + " ");
  return {state.blockType, state.blockNumber};
}

TEST(SelectBlock, AcceptedSelections) {
  const struct {
    const char* commandLine;
    const char* type;
    int32_t number;
  } cases[] = {
      {"Press3.Prf DB=20,", "DB", 20},     {"Press3.Prf db=20,", "DB", 20},
      {"Press3.Prf SFB=3,x", "SFB", 3},    {"Press3.Prf DB=20,extra more", "DB", 20},
      {"Press3.Prf DB=0x14,", "DB", 20},   {"Press3.Prf OB FB=3,", "OB FB", 3},
      {"Press3.Prf SDB= -1,", "SDB", -1},
  };
  for (const auto& c : cases) {
    const Selection selection = Select(c.commandLine);
    EXPECT_EQ(selection.blockType, c.type) << c.commandLine;
    EXPECT_EQ(selection.blockNumber, c.number) << c.commandLine;
  }
}

TEST(SelectBlock, TypeOutsideTheListAbortsTheRun) {
  const struct {
    const char* commandLine;
    const char* errorText;
  } cases[] = {
      {"Press3.Prf xx=5,", "Error 1007: Wrong Block-Type XX..."},
      {"Press3.Prf", "Error 1007: Wrong Block-Type ..."},
      {"My Press.Prf DB=20,", "Error 1007: Wrong Block-Type PRESS.PRF DB..."},
      {"Press3.Prf B=1,", "Error 1007: Wrong Block-Type B..."},
  };
  for (const auto& c : cases) {
    test::CapturedOutput output;
    RunState state(OutputDialect::Context, output.File());
    state.commandLine = c.commandLine;
    EXPECT_THROW(SelectBlock(state), RunEnded) << c.commandLine;
    EXPECT_EQ(output.Text(), std::string("# Error: ") + c.errorText + "\r\n");
  }
}

TEST(SelectBlock, NumberThatIsNoIntegerIsAConversionFailure) {
  for (const char* commandLine : {"Press3.Prf DB=20", "Press3.Prf DB=2x,", "Press3.Prf DB=,"}) {
    test::CapturedOutput output;
    RunState state(OutputDialect::Xml, output.File());
    state.commandLine = commandLine;
    EXPECT_THROW(SelectBlock(state), ConversionFailure) << commandLine;
    EXPECT_EQ(output.Text(), "");
  }
}

TEST(ClosingMessage, Cases) {
  const std::string longSelection = "DB=20," + std::string(93, 'x');  // 99 characters
  const struct {
    std::string commandLine;
    const char* channelDescription;
    std::string message;
  } cases[] = {
      {"Press3.Prf DB=20, ", "", "(SPS) Press 3 - Block-Info: DB=20,"},
      {"Press3.Prf DB=20, ", "Recipe data", "(SPS) Press 3 - Block-Info: DB=20 / Recipe data"},
      {"Press3.Prf db=20,extra ", "", "(SPS) Press 3 - Block-Info: db=20,extra"},
      {"Press3.Prf DB=20 ", "Recipe", "(SPS) Press 3 - Block-Info:  / Recipe"},
      {"Press3.Prf " + longSelection + " ", "", "(SPS) Press 3 - Block-Info: "},
      {"Press3.Prf " + longSelection + " ", "Recipe", "(SPS) Press 3 - Block-Info:  / Recipe"},
  };
  for (const auto& c : cases) {
    test::CapturedOutput output;
    RunState state(OutputDialect::Xml, output.File());
    state.commandLine = c.commandLine;
    state.profile.description = "Press 3";
    state.channelDescription = c.channelDescription;
    EXPECT_EQ(ClosingMessage(state), c.message) << c.commandLine;
  }
}

}  // namespace
}  // namespace vondrik
