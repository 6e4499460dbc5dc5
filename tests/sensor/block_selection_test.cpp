// The block selection read from the command line, and the closing message.
#include "run/block_selection.h"

#include <gtest/gtest.h>

#include <string>

namespace vondrik {
namespace {

// The type runs from the first blank up to the "=" and is put in capitals, the number from there
// to the comma. For "Hall=7,A.Prf DB=0x14,x=5," that gives DB and 0x14: the "=" before the blank
// and the one after the comma do not count. A blank in the profile's name moves the start forward,
// so "My Press.Prf DB=20," yields the type "PRESS.PRF DB", which cannot be queried.
TEST(ParseBlockSelection, TypeAndNumberText) {
    const struct {
        const char* commandLine;
        const char* type;
        const char* numberText;
        bool queryable;
    } cases[] = {
        {"Press3.Prf DB=20,", "DB", "20", true},
        {"Press3.Prf db=20,", "DB", "20", true},
        {"Press3.Prf SFB=3,x", "SFB", "3", true},
        {"Press3.Prf DB=20,extra more", "DB", "20", true},
        {"Press3.Prf DB=0x14,", "DB", "0x14", true},
        {"Press3.Prf OB FB=3,", "OB FB", "3", true},
        {"Press3.Prf SDB= -1,", "SDB", " -1", true},
        // The number runs from the selection's first "=": a "=" in the
        // profile's name is no part of it.
        {"A=B.Prf DB=20,", "DB", "20", true},
        {"Hall=7,A.Prf DB=20,", "DB", "20", true},
        {"Hall=7,A.Prf DB=0x14,x=5,", "DB", "0x14", true},
        // Without its comma the number takes the appended space along.
        {"Press3.Prf DB=20", "DB", "", true},
        {"Press3.Prf xx=5,", "XX", "5", false},
        {"Press3.Prf", "", "", false},
        {"My Press.Prf DB=20,", "PRESS.PRF DB", "20", false},
        {"Press3.Prf B=1,", "B", "1", false},
    };
    for (const auto& c : cases) {
        const BlockSelection selection = ParseBlockSelection(c.commandLine);
        EXPECT_EQ(selection.type, c.type) << c.commandLine;
        EXPECT_EQ(selection.numberText, c.numberText) << c.commandLine;
        EXPECT_EQ(IsQueryableBlockType(selection.type), c.queryable) << c.commandLine;
    }
}

// Unlike the type, the marker keeps the letters as typed, so db stays db. Without a comma both its
// parts are empty, although the type is still read as DB. Text before the comma with no "=" counts
// as the number: "20," gives "* .20:".
TEST(ParseBlockSelection, DescriptionMarker) {
    const struct {
        std::string commandLine, marker;
    } cases[] = {
        {"Press3.Prf DB=20,", "* DB.20:"},
        {"Press3.Prf db=20,", "* db.20:"},
        {"Press3.Prf DB=20", "* .:"},
        {"Press3.Prf", "* .:"},
        {"", "* .:"},
        {"Press3.Prf 20,", "* .20:"},
        {"Press3.Prf DB=20,extra more", "* DB.20:"},
        {"My Press.Prf DB=20,", "* Press.Prf DB.20:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseBlockSelection(c.commandLine).marker, c.marker) << c.commandLine;
    }
}

TEST(ClosingMessage, Cases) {
    // 6 characters plus 93 make 99. At this length the selection is left out of the message
    // altogether, not cut short, even though it has its comma.
    const std::string longSelection = "DB=20," + std::string(93, 'x');  // 99 characters
    const struct {
        std::string commandLine;
        const char* channelDescription;
        std::string message;
    } cases[] = {
        {"Press3.Prf DB=20,", "", "(SPS) Press 3 - Block-Info: DB=20,"},
        {"Press3.Prf DB=20,", "Recipe data", "(SPS) Press 3 - Block-Info: DB=20 / Recipe data"},
        {"Press3.Prf db=20,extra", "", "(SPS) Press 3 - Block-Info: db=20,extra"},
        {"Press3.Prf DB=20", "Recipe", "(SPS) Press 3 - Block-Info:  / Recipe"},
        {"Press3.Prf " + longSelection, "", "(SPS) Press 3 - Block-Info: "},
        {"Press3.Prf " + longSelection, "Recipe", "(SPS) Press 3 - Block-Info:  / Recipe"},
    };
    // Without a channel description the selection is shown with its comma and whatever follows it.
    // With one, the text stops before the comma and " / " joins the two. A selection without a
    // comma shows as empty in both forms.
    for (const auto& c : cases) {
        EXPECT_EQ(ClosingMessage(ParseBlockSelection(c.commandLine), "Press 3", c.channelDescription), c.message)
            << c.commandLine;
    }
}

}  // namespace
}  // namespace vondrik
