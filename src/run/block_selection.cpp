#include "run/block_selection.h"

#include "common/integer_conversion.h"
#include "common/text.h"
#include "run/run_end.h"
#include "run/run_state.h"

namespace vondrik {

namespace {

// The block types a run can query, each between single spaces so that a
// text search finds whole entries only.
constexpr std::string_view kBlockTypeList = " OB FB FC DB SFB SFC SDB ";

// The text after the first space of the command line: the block selection
// and what follows it, at most 99 characters.
std::string AfterFirstSpace(const std::string& commandLine) {
  return Sub(commandLine, Find(" ", commandLine) + 1, 99);
}

}  // namespace

void SelectBlock(RunState& run) {
  run.commandLine += " ";
  run.blockType = UpperAscii(CutBefore(AfterFirstSpace(run.commandLine), "="));
  if (Find(" " + run.blockType + " ", kBlockTypeList) == 0) {
    AbortRun(run, "Error 1007: Wrong Block-Type " + run.blockType + "...", RunEnd::WrongBlockType);
  }
  const std::string& line = run.commandLine;
  run.blockNumber = TextToInteger(CutBefore(Sub(line, Find("=", line) + 1, 99), ","));
}

std::string ClosingMessage(const RunState& run) {
  std::string selection = CutBefore(AfterFirstSpace(run.commandLine), " ");
  if (!run.channelDescription.empty()) {
    selection = CutBefore(selection, ",") + " / " + run.channelDescription;
  }
  return "(SPS) " + run.profile.description + " - Block-Info: " + selection;
}

}  // namespace vondrik
