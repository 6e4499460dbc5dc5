// The block selection on the command line (block type, "=", number, ",", as
// in "DB=20,"), read once into everything the run takes from it, and the
// closing message of a successful run.
#pragma once

#include <string>
#include <string_view>

namespace vondrik {

struct BlockSelection {
    // The text before the "=" of the selection, in upper case: "DB".
    std::string type;
    // The text between the selection's first "=" and the next ",", which
    // must be an integer: "20".
    std::string numberText;
    // The start of the profile line that describes the selected block: "* DB.20:".
    std::string marker;
    // The selection as the closing message shows it: "DB=20,".
    std::string messageText;
};

// Reads the selection from the command line: the text after its first space,
// at most kMaxTextLength characters. Every part follows the command line as
// given, whatever it holds; the run checks the type and converts the number.
BlockSelection ParseBlockSelection(std::string_view commandLine);

// True for the block types a run can query: OB FB FC DB SFB SFC SDB.
bool IsQueryableBlockType(std::string_view type);

// "(SPS) " + profile description + " - Block-Info: " + the selection, or the
// selection's part before "," + " / " + the channel description when the
// profile describes the block.
std::string ClosingMessage(const BlockSelection& selection, std::string_view profileDescription,
                           std::string_view channelDescription);

}  // namespace vondrik
