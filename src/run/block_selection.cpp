#include "run/block_selection.h"

#include "common/text.h"

namespace vondrik {

namespace {

// The block types a run can query, each between single spaces so that a
// text search finds whole entries only.
constexpr std::string_view kBlockTypeList = " OB FB FC DB SFB SFC SDB ";

// The text after the first space of a command line, at most kMaxTextLength
// characters: the block selection and what follows it.
std::string AfterFirstSpace(std::string_view commandLine) {
    return Sub(commandLine, Find(" ", commandLine) + 1, kMaxTextLength);
}

// "* " + key + "." + value + ":" from the selection's part before ",", split
// at its first "=".
std::string DescriptionMarker(std::string_view commandLine) {
    const std::string selection = CutBefore(AfterFirstSpace(commandLine), ",");
    const std::string key = CutBefore(selection, "=");
    const std::string value = Sub(selection, Find("=", selection) + 1, kMaxTextLength);
    return "* " + key + "." + value + ":";
}

// Where the block number starts in a command line: after the first "=" of
// the text the type is taken from (the text after the first space), so that
// a "=" in the profile's name is never read as the selection's. The number
// is then read from the command line itself, as far as it reaches. With no
// "=" there, position 1: the number text then holds no "," and is empty, as
// the type is.
int NumberStart(std::string_view line) {
    const int firstSpace = Find(" ", line);
    const int equalsInSelection = Find("=", AfterFirstSpace(line));
    if (equalsInSelection == 0) return 1 + static_cast<int>(line.size());
    return firstSpace + equalsInSelection + 1;
}

}  // namespace

BlockSelection ParseBlockSelection(std::string_view commandLine) {
    BlockSelection selection;
    selection.marker = DescriptionMarker(commandLine);
    // Type, number and message read the command line with one space appended,
    // so that a selection that ends the line still ends at a space.
    const std::string line = std::string(commandLine) + " ";
    const std::string afterSpace = AfterFirstSpace(line);
    selection.type = UpperAscii(CutBefore(afterSpace, "="));
    selection.numberText = CutBefore(Sub(line, NumberStart(line), kMaxTextLength), ",");
    selection.messageText = CutBefore(afterSpace, " ");
    return selection;
}

bool IsQueryableBlockType(std::string_view type) {
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about
    // " " + std::string.
    std::string padded(1, ' ');
    padded += type;
    padded += ' ';
    return Find(padded, kBlockTypeList) != 0;
}

std::string ClosingMessage(const BlockSelection& selection, std::string_view profileDescription,
                           std::string_view channelDescription) {
    std::string shown = selection.messageText;
    if (!channelDescription.empty()) shown = CutBefore(shown, ",") + " / " + std::string(channelDescription);
    return "(SPS) " + std::string(profileDescription) + " - Block-Info: " + shown;
}

}  // namespace vondrik
