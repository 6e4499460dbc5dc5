/*
 * Tables of small cases pin down the string helpers that take text apart. Positions count from
 * one, and 0 means "not found". Bytes are compared as single code page characters, so values of
 * 128 and above must pass through unchanged.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vondrik {
namespace {

TEST(FindTest, PositionFromOneOrZero) {
    struct Case {
        std::string sub, s;
        int expected;
    };
    // The first match counts: "bc" in "abcbc" gives 2, not 4. An empty search text gives 0, where
    // std::string::find would report a match at the start.
    const Case cases[] = {
        {"a", "abc", 1}, {"c", "abc", 3}, {"bc", "abcbc", 2}, {"x", "abc", 0},
        {"", "abc", 0},  {"a", "", 0},    {"abcd", "abc", 0}, {" ", "Press3.Prf DB=20,", 11},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.sub, c.s), c.expected) << c.sub << " in " << c.s;
}

TEST(SubTest, ClampsPositionAndCount) {
    struct Case {
        std::string s;
        int from, count;
        std::string expected;
    };
    // A start below one is taken as one without shortening the count: from 0, count 2 gives "ab",
    // not "a".
    const Case cases[] = {
        {"abcdef", 2, 3, "bcd"}, {"abcdef", 4, 99, "def"}, {"abcdef", 0, 2, "ab"},
        {"abcdef", -5, 2, "ab"}, {"abcdef", 6, 1, "f"},    {"abcdef", 7, 1, ""},
        {"abcdef", 1, 0, ""},    {"abcdef", 1, -1, ""},    {"", 1, 5, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sub(c.s, c.from, c.count), c.expected) << c.s << " " << c.from << " " << c.count;
    }
}

TEST(TrimTest, RemovesCodesUpTo32AtBothEndsOnly) {
    // The explicit length 12 keeps the final NUL in the string; without it the literal would end
    // there and the NUL would go untested.
    EXPECT_EQ(Trim(std::string(" \t\r\n\x01 a b \x1f\0", 12)), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    // Bytes of 128 and above are characters of the code page, not blanks.
    EXPECT_EQ(Trim("\xA0x\xE4"), "\xA0x\xE4");
}

TEST(UpperAsciiTest, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(UpperAscii("db=20,xyz"), "DB=20,XYZ");
    // The last four characters are the direct neighbours of a..z and A..Z, where a range check
    // that is off by one would show.
    EXPECT_EQ(UpperAscii("\xE4\xF6`{@["), "\xE4\xF6`{@[");
}

TEST(CutBeforeTest, EmptyWhenSeparatorMissing) {
    EXPECT_EQ(CutBefore("DB=20,", ","), "DB=20");
    EXPECT_EQ(CutBefore("DB=20,x,", ","), "DB=20");
    EXPECT_EQ(CutBefore(",x", ","), "");
    EXPECT_EQ(CutBefore("DB=20", ","), "");
}

}  // namespace
}  // namespace vondrik
