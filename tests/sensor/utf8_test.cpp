#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <sstream>
#include <string>

#ifndef _WIN32
#include "hex.h"
#include "loopback_capture.h"
#include "process.h"
#endif

namespace vondrik {
namespace {

TEST(AsUtf8Test, Utf8StaysEverythingElseIsReadAsWindows1252) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Press 3 <DB20> & ~", "Press 3 <DB20> & ~"},  // ASCII: byte for byte
        {"Pr\xC3\xBC"
         "fstand \xE2\x82\xAC \xF0\x9F\x94\xA7",
         "Pr\xC3\xBC"
         "fstand \xE2\x82\xAC \xF0\x9F\x94\xA7"},
        {"Pr\xFC"
         "fstand",
         "Pr\xC3\xBC"
         "fstand"},                        // "ANSI" ü
        {"Halle \xD6", "Halle \xC3\x96"},  // a lead byte at the end is a letter
        {"Caf\xE9 \xFF\xFE", "Caf\xC3\xA9 \xC3\xBF\xC3\xBE"},
        {"\x80\x8A\x9F", "\xE2\x82\xAC\xC5\xA0\xC5\xB8"},  // the code page's own 0x80..0x9F
        {"\x81\x8D\x8F\x90\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // unassigned
        {"\xC0\x80", "\xC3\x80\xE2\x82\xAC"},                                  // overlong NUL is no UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                      // nor is a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC"},  // nor anything above U+10FFFF
        // A UTF-8 text whose last character a length limit cut off.
        {"Pr\xC3\xBC"
         "fstand S\xC3",
         "Pr\xC3\xBC"
         "fstand S"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsUtf8(c.in), c.out) << c.in;
        EXPECT_TRUE(IsValidUtf8(AsUtf8(c.in))) << c.in;
    }
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xE0\x80\x80"));
    EXPECT_TRUE(IsValidUtf8("\xF4\x8F\xBF\xBF"));
}

// A message holds texts of several sources: each keeps its own reading, a
// UTF-8 text beside a Windows-1252 one, and a text cut in the middle of a
// message in front of others.
TEST(AsUtf8Test, EachTextOfAMessageKeepsItsOwnReading) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"(SPS) Gr\xC3\xBC\xC3\x9F"
         "e - Block-Info: DB=20 / Pr\xFC"
         "fstand",
         "(SPS) Gr\xC3\xBC\xC3\x9F"
         "e - Block-Info: DB=20 / Pr\xC3\xBC"
         "fstand"},
        {"Halle \xD6 - Gr\xC3\xBC\xC3\x9F"
         "e",
         "Halle \xC3\x96 - Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"Caf\xE9 \xE2\x82\xAC 5", "Caf\xC3\xA9 \xE2\x82\xAC 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsUtf8(c.in), c.out) << c.in;
        EXPECT_TRUE(IsValidUtf8(AsUtf8(c.in))) << c.in;
    }
}

#ifndef _WIN32
// The whole code page against a source that is not this code: Python's cp1252
// codec (unassigned bytes replaced by U+FFFD, as the sensor does), byte by
// byte from 0x80 to 0xFF, each byte alone after an ASCII letter.
TEST(AsUtf8Test, EveryByteOfTheCodePageAsPythonsCp1252CodecReadsIt) {
    const auto python = test::FindOnPath("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed";
    const test::ProcessResult codec =
        test::RunProcess(*python, {"-c",
                                   "for b in range(0x80, 0x100): "
                                   "print(bytes([b]).decode('cp1252', errors='replace').encode('utf-8').hex())"});
    ASSERT_EQ(codec.exitCode, 0) << codec.err;
    std::istringstream lines(codec.out);
    std::string expected;
    int byte = 0x80;
    for (; std::getline(lines, expected); ++byte) {
        const std::string converted = AsUtf8(std::string("x") + static_cast<char>(byte));
        EXPECT_EQ(test::ToHex(std::span(reinterpret_cast<const std::uint8_t*>(converted.data()), converted.size())),
                  "78" + expected)
            << "byte 0x" << std::hex << byte;
    }
    EXPECT_EQ(byte, 0x100) << "the codec gave fewer lines than bytes";
}
#endif

TEST(CutTextTest, AtTheLimitAndNeverInsideACharacter) {
    // Where a cut falls inside a character, the cut goes before it, in a
    // text that is not UTF-8 as a whole too.
    EXPECT_EQ(CutBetweenCharacters("ab\xC3\xBC", 3), 2u);
    EXPECT_EQ(CutBetweenCharacters("ab\xC3\xBC", 4), 4u);
    EXPECT_EQ(CutBetweenCharacters("\xFC\xE2\x82\xAC", 2), 1u);
    EXPECT_EQ(CutBetweenCharacters("\xFC\xE2\x82\xAC", 3), 1u);
    EXPECT_EQ(CutBetweenCharacters("a\xFC\xFC", 2), 2u);
    EXPECT_EQ(CutBetweenCharacters("a\xC3", 1), 1u);
    EXPECT_EQ(CutText("\xFC\xE2\x82\xAC"
                      "cdef",
                      6, "..."),
              "\xFC...");
    EXPECT_EQ(CutText("abcdef", 6, "..."), "abcdef");
    EXPECT_EQ(CutText("abcdefg", 6, "..."), "abc...");
    // "ü" is two bytes: a cut that would fall between them goes before it.
    EXPECT_EQ(CutText("ab\xC3\xBC"
                      "cdef",
                      6, "..."),
              "ab...");
    EXPECT_EQ(CutText("a\xC3\xBC"
                      "cdefg",
                      6, "..."),
              "a\xC3\xBC...");
    EXPECT_EQ(CutText("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 8, "..."), "\xE2\x82\xAC...");
    // Not UTF-8: each byte is a character of its own.
    EXPECT_EQ(CutText("ab\xFC\xFC"
                      "cdef",
                      6, "..."),
              "ab\xFC...");
}

}  // namespace
}  // namespace vondrik
