// Arguments as a monitor may pass them: joined into the command line, the
// block selection always gives a marker the profile reader can use; a type of
// the list goes with a number that converts or fails as a conversion, and an
// accepted selection always gets its closing message.
#include <string>
#include <string_view>
#include <vector>

#include "common/integer_conversion.h"
#include "common/uncaught_failure.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "plc/s7/block_info.h"
#include "run/block_selection.h"
#include "run/run_sequence.h"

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
    const std::string commandLine = JoinArguments(arguments);
    const std::string channelDescription = ArgumentOrEmpty(arguments, kJoinedArguments);
    const std::string profileDescription = ArgumentOrEmpty(arguments, kJoinedArguments + 1);

    const vondrik::BlockSelection selection = ParseBlockSelection(commandLine);
    FUZZ_CHECK(selection.marker.starts_with("* ") && selection.marker.ends_with(":"));
    if (!IsQueryableBlockType(selection.type)) return 0;
    const std::string list = " OB FB FC DB SFB SFC SDB ";
    FUZZ_CHECK(list.find(" " + selection.type + " ") != std::string::npos);
    try {
        (void)TextToInteger(selection.numberText);
    } catch (const ConversionFailure&) {
        return 0;
    }
    (void)BlockTypeCode(selection.type);
    const std::string message = ClosingMessage(selection, profileDescription, channelDescription);
    FUZZ_CHECK(message.starts_with("(SPS) " + profileDescription + " - Block-Info: "));
    return 0;
}

}  // namespace vondrik::fuzz
