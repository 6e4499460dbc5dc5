// Arguments as a monitor may pass them: joined into the command line, the
// block selection either accepts a type of its list with an integer number,
// aborts the run in order, or ends it by a conversion failure; an accepted
// selection always gets its closing message.
#include <string>
#include <string_view>
#include <vector>

#include "common/uncaught_failure.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "null_output.h"
#include "plc/block_info.h"
#include "run/block_selection.h"
#include "run/run_end.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace vondrik::fuzz {

namespace {

constexpr std::size_t kJoinedArguments = 5;

std::vector<std::string> SplitArguments(std::string_view bytes) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = bytes.find('\0', start);
    arguments.emplace_back(bytes.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) return arguments;
    start = nul + 1;
  }
}

std::string ArgumentOrEmpty(const std::vector<std::string>& arguments, std::size_t index) {
  return index < arguments.size() ? arguments[index] : std::string();
}

}  // namespace

int BlockSelection(Input input) {
  const std::vector<std::string> arguments =
      SplitArguments(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
  RunState state(OutputDialect::Statistic, NullOutput());
  state.commandLine = JoinArguments(arguments);
  state.channelDescription = ArgumentOrEmpty(arguments, kJoinedArguments);
  state.profile.description = ArgumentOrEmpty(arguments, kJoinedArguments + 1);
  const std::string joined = state.commandLine;

  try {
    SelectBlock(state);
  } catch (const RunEnded& end) {
    FUZZ_CHECK(end.exitCode == 0);
    FUZZ_CHECK(state.writer.ErrorFlag());
    return 0;
  } catch (const ConversionFailure&) {
    return 0;
  }
  FUZZ_CHECK(state.commandLine == joined + " ");
  const std::string list = " OB FB FC DB SFB SFC SDB ";
  FUZZ_CHECK(list.find(" " + state.blockType + " ") != std::string::npos);
  (void)BlockTypeCode(state.blockType);
  const std::string message = ClosingMessage(state);
  FUZZ_CHECK(message.starts_with("(SPS) " + state.profile.description + " - Block-Info: "));
  return 0;
}

}  // namespace vondrik::fuzz
