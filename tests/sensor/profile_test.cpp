/*
 * Checks how a profile's text becomes connection settings. ProfileParser takes the text in pieces
 * through Feed and hands over the contents in Finish; ParseProfile works on a whole text and
 * ReadProfile on a file, within a Deadline if one is given, and the tests expect the three ways to
 * agree. A marker such as "* DB.20:" chooses the line that supplies the channel description.
 * HasConnectionSettings and ParameterText are checked by themselves with tables of cases.
 */
#include "run/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "captured_output.h"
#include "common/uncaught_failure.h"
#include "files.h"
#include "run/run_end.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

// The keys are padded with dots to one width and end in a colon and a space, all of which a line
// must begin with to count. The spaces matter to the expected values: those around Recipe data are
// trimmed, the one after Press 3 is kept.
constexpr std::string_view kFullProfile =
    "[Press 3]\r\n"
    "IP-Addr....: 192.168.0.10\r\n"
    "SPS-Rack...: 0\r\n"
    "SPS-Slot...: 2\r\n"
    "SPS-Type...: S7 - 300\r\n"
    "SPS-Local..: 10.00\r\n"
    "SPS-Remote.: 20.00\r\n"
    "SPS-ConTyp.: O\r\n"
    "SPS-Profile: Press3.Prf\r\n"
    "Description: Press 3 \r\n"
    "* DB.20:  Recipe data  \r\n"
    "* DB.21: Other block\r\n";

TEST(ParseProfileTest, ReadsEveryKey) {
    const ProfileContents contents = ParseProfile(kFullProfile, "* DB.20:");
    const ProfileSettings& s = contents.settings;
    EXPECT_EQ(s.address, "192.168.0.10");
    EXPECT_EQ(s.rackText, "0");
    EXPECT_EQ(s.slotText, "2");
    EXPECT_EQ(s.controllerType, "S7-300");
    EXPECT_EQ(s.localTsapText, "10.00");
    EXPECT_EQ(s.remoteTsapText, "20.00");
    EXPECT_EQ(s.profileName, "Press3.Prf");
    EXPECT_EQ(s.description, "Press 3 ");  // values are not trimmed
    EXPECT_EQ(contents.connectionType, 2);
    EXPECT_EQ(contents.channelDescription, "Recipe data");
}

TEST(ParseProfileTest, LineEndsDoNotMatterAndTheLastLineNeedsNone) {
    const ProfileContents crlf = ParseProfile("IP-Addr....: a\r\nDescription: d\r\n", "* .:");
    const ProfileContents lf = ParseProfile("IP-Addr....: a\nDescription: d\n", "* .:");
    const ProfileContents open = ParseProfile("IP-Addr....: a\nDescription: d", "* .:");
    for (const ProfileContents* contents : {&crlf, &lf, &open}) {
        EXPECT_EQ(contents->settings.address, "a");
        EXPECT_EQ(contents->settings.description, "d");
    }
}

TEST(ParseProfileTest, ValuesAreCutTo99Characters) {
    const std::string value(150, 'v');
    EXPECT_EQ(ParseProfile("Description: " + value, "* .:").settings.description, std::string(99, 'v'));
}

// A cut never leaves half a UTF-8 character: a text of 99 bytes that ends
// in "ä" is kept whole; one byte more and the "ä" the cut would split is
// left out. A Windows-1252 text is cut at 99 bytes as ever.
TEST(ParseProfileTest, TheCutNeverSplitsACharacter) {
    const std::string a97(97, 'a');
    const std::string ae = "\xC3\xA4";
    EXPECT_EQ(ParseProfile("Description: " + a97 + ae + "\n", "* DB.20:").settings.description, a97 + ae);
    // The two-byte character fills bytes 99 and 100 here, so a cut at 99 would halve it; 98 bytes
    // remain.
    EXPECT_EQ(ParseProfile("Description: " + a97 + "a" + ae + "x\n", "* DB.20:").settings.description, a97 + "a");
    EXPECT_EQ(ParseProfile("* DB.20: " + a97 + "a" + ae + "\n", "* DB.20:").channelDescription, a97 + "a");
    // These 100 bytes are not valid UTF-8, so there is no character to keep whole: 98 letters and
    // one 0xE4 stay.
    const std::string ansi = a97 + "a\xE4\xE4";
    EXPECT_EQ(ParseProfile("Description: " + ansi + "\n", "* DB.20:").settings.description, ansi.substr(0, 99));
}

TEST(ParseProfileTest, LaterLinesReplaceEarlierOnesEvenWhenEmpty) {
    const ProfileContents contents =
        ParseProfile("SPS-Rack...: 0\r\nSPS-Rack...: \r\nSPS-Slot...: 1\r\nSPS-Slot...: 3\r\n", "* .:");
    EXPECT_EQ(contents.settings.rackText, "");  // the bare key empties the value
    EXPECT_EQ(contents.settings.slotText, "3");
    // Without its space the key is incomplete, so the line is no key line.
    EXPECT_EQ(ParseProfile("SPS-Rack...: 0\r\nSPS-Rack...:\r\n", "* .:").settings.rackText, "0");
}

TEST(ParseProfileTest, KeysMustMatchExactly) {
    // Five near misses: a dot short, lower case, a leading space, no space after the colon, and a
    // dot short again. A key must match byte for byte from the start of the line, so none of them
    // sets a value.
    const ProfileContents contents = ParseProfile(
        "IP-Addr...: 1\r\nip-addr....: 2\r\n IP-Addr....: 3\r\nIP-Addr....:4\r\nSPS-Slot..: 5\r\n", "* .:");
    EXPECT_EQ(contents.settings.address, "");
    EXPECT_EQ(contents.settings.slotText, "");
}

TEST(ParseProfileTest, ConnectionTypeLetter) {
    struct Case {
        std::string line;
        int expected;
    };
    // The first letter decides, and its case matters: OP counts like O, but p is unknown. A
    // missing line means 1 while a line with an empty or unknown value means 0, so the two must be
    // kept apart.
    const Case cases[] = {
        {"", 1},  // no line: the default PG
        {"SPS-ConTyp.: P\r\n", 1},
        {"SPS-ConTyp.: O\r\n", 2},
        {"SPS-ConTyp.: S7 Basic\r\n", 3},
        {"SPS-ConTyp.: p\r\n", 0},
        {"SPS-ConTyp.: X\r\n", 0},
        {"SPS-ConTyp.: \r\n", 0},
        {"SPS-ConTyp.: OP\r\n", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseProfile(c.line, "* .:").connectionType, c.expected) << c.line;
    }
}

TEST(ParseProfileTest, ControllerTypeNormalisation) {
    struct Case {
        std::string type, expected;
    };
    // The one rewrite here is "S7 - " at the start to "S7-", and it needs both spaces: "S7 -300"
    // has one and stays as it is.
    const Case cases[] = {
        {"S7 - 300", "S7-300"}, {"S7 - ", "S7-"},   {"S7-300", "S7-300"},
        {"S7 -300", "S7 -300"}, {"LOGO!", "LOGO!"}, {"LOGO! ", "LOGO! "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseProfile("SPS-Type...: " + c.type, "* .:").settings.controllerType, c.expected);
    }
}

TEST(ParseProfileTest, ChannelDescriptionFromTheMarkerLine) {
    struct Case {
        std::string text, marker, expected;
    };
    // The marker includes the colon, which keeps DB.20 from matching DB.201. One character after
    // the colon is dropped whatever it is, so a value written without a space loses its first
    // letter. The last matching line wins, and the value is cut to 99 bytes like the settings.
    const Case cases[] = {
        {"* DB.20: Recipe data  \r\n", "* DB.20:", "Recipe data"},
        {"* DB.20:Recipe\r\n", "* DB.20:", "ecipe"},  // the character after ":" is skipped
        {"* DB.20: first\r\n* DB.20: second\r\n", "* DB.20:", "second"},
        {"* DB.20: upper\r\n", "* db.20:", ""},
        {"* DB.201: longer number\r\n", "* DB.20:", ""},
        {"* .: no comma\r\n", "* .:", "no comma"},
        {"* DB.20: " + std::string(150, 'd'), "* DB.20:", std::string(99, 'd')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseProfile(c.text, c.marker).channelDescription, c.expected) << c.text;
    }
}

TEST(ReadProfileTest, ReadsTheFileAsItsBytes) {
    const test::ScratchDir scratch;
    test::WriteFileBytes(scratch / "Press3.Prf", kFullProfile);
    const ProfileContents fromFile = ReadProfile((scratch / "Press3.Prf").string(), "* DB.20:");
    const ProfileContents fromText = ParseProfile(kFullProfile, "* DB.20:");
    EXPECT_EQ(fromFile.settings.address, fromText.settings.address);
    EXPECT_EQ(fromFile.settings.description, fromText.settings.description);
    EXPECT_EQ(fromFile.channelDescription, "Recipe data");
}

// Makes two ProfileContents comparable by tying their members as references. The result must not
// outlive the contents, so a temporary may be passed just within the expression that compares it.
// A member not listed here escapes the piecewise comparisons.
auto Fields(const ProfileContents& c) {
    const ProfileSettings& s = c.settings;
    return std::tie(s.address, s.rackText, s.slotText, s.controllerType, s.localTsapText, s.remoteTsapText,
                    s.profileName, s.description, c.connectionType, c.channelDescription);
}

TEST(ProfileParserTest, PiecesOfAnySizeReadAsTheWholeText) {
    // Adds what is awkward at a piece border: a doubled carriage return, two values well past 99
    // bytes, and a last line that ends in a carriage return without a line feed.
    const std::string text = std::string(kFullProfile) + "\r\r\n* DB.20: " + std::string(300, 'd') +
                             "\nDescription: " + std::string(500, 'e') + "\r";
    const ProfileContents whole = ParseProfile(text, "* DB.20:");
    // Pieces of 1 split every key and line end; 4096 exceeds the length of the text, which is then
    // fed at once.
    for (const std::size_t piece : {1, 2, 3, 13, 100, 4096}) {
        ProfileParser parser("* DB.20:");
        for (std::size_t at = 0; at < text.size(); at += piece) parser.Feed(std::string_view(text).substr(at, piece));
        EXPECT_EQ(Fields(parser.Finish()), Fields(whole)) << "pieces of " << piece;
    }
}

// A UTF-8 byte-order mark before the first line is skipped, in whatever
// pieces it comes; bytes that only begin like one stay in the line.
TEST(ProfileParserTest, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
    const std::string marked = "\xEF\xBB\xBF" + std::string(kFullProfile);
    // Pieces of 1 and 2 split the three-byte mark, so its beginning cannot be judged until more
    // bytes have come.
    for (const std::size_t piece : {1, 2, 4096}) {
        ProfileParser parser("* DB.20:");
        for (std::size_t at = 0; at < marked.size(); at += piece) {
            parser.Feed(std::string_view(marked).substr(at, piece));
        }
        EXPECT_EQ(Fields(parser.Finish()), Fields(ParseProfile(kFullProfile, "* DB.20:"))) << piece;
    }
    // Two of the mark's three bytes stay at the start of the line, and the key no longer matches.
    // A second full mark spoils the key in the same way, and one at the end of a later value is
    // part of that value.
    EXPECT_EQ(ParseProfile("\xEF\xBBIP-Addr....: 10.0.0.1\n", "").settings.address, "");
    EXPECT_EQ(ParseProfile("\xEF\xBB\xBF\xEF\xBB\xBFIP-Addr....: 10.0.0.1\n", "").settings.address, "");
    EXPECT_EQ(ParseProfile("\nIP-Addr....: 10.0.0.1\xEF\xBB\xBF\n", "").settings.address, "10.0.0.1\xEF\xBB\xBF");
}

#ifndef _WIN32
// A profile may hold a line of any length; reading it must not cost memory
// in proportion (it once held the whole file, and each line, in memory).
TEST(ReadProfileTest, HugeLineIsReadWithoutHoldingIt) {
    const test::ScratchDir scratch;
    const std::filesystem::path path = scratch / "Huge.Prf";
    test::WriteFileBytes(path, "IP-Addr....: a\nSPS-Rack...: 0\nSPS-Slot...: 2\n* DB.20: x");
    constexpr std::uintmax_t kHugeLine = 256u << 20;  // zero bytes without a line end, sparse on disk
    // Extending the file adds zero bytes to its last line, which is the marker's, so the value is
    // an x followed by almost 256 MiB of zeros.
    std::filesystem::resize_file(path, kHugeLine);
    // ru_maxrss is the peak of the process so far, so what counts is its growth across the call.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const ProfileContents contents = ReadProfile(path.string(), "* DB.20:");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(contents.settings.address, "a");
    EXPECT_EQ(contents.channelDescription, "x");  // the zero bytes are trimmed
    // 64 * 1024 KiB is 64 MiB, a quarter of the line, so holding the line in memory would go over
    // it.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024)
        << "peak RSS grew by " << after.ru_maxrss - before.ru_maxrss << " KiB";
}

// A profile of gigabytes is not read to its end: the run's deadline stops the
// reading (a 4 GB file took longer than a monitor waits).
TEST(ReadProfileTest, ReadingStopsWhenTheDeadlineIsSpent) {
    const test::ScratchDir scratch;
    const std::filesystem::path path = scratch / "Huge.Prf";
    test::WriteFileBytes(path, "IP-Addr....: a\nSPS-Rack...: 0\nSPS-Slot...: 2\n");
    // The braces give the shift a type of at least 64 bits; a plain 4 << 30 would overflow a
    // 32-bit int.
    std::filesystem::resize_file(path, std::uintmax_t{4} << 30);  // sparse on disk
    const auto start = Deadline::Clock::now();
    try {
        ReadProfile(path.string(), "* DB.20:", Deadline(start, std::chrono::milliseconds(200)));
        FAIL() << "read to the end";
    } catch (const UncaughtFailure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "cannot read the profile " + path.string() + ": the run's time budget ran out");
    }
    // Generous: the point is that 4 GB were not read.
    EXPECT_LT(Deadline::Clock::now() - start, std::chrono::seconds(5));
    // A spent deadline reads nothing, however small the file.
    test::WriteFileBytes(path, "IP-Addr....: a\n");
    EXPECT_THROW(ReadProfile(path.string(), "* DB.20:", Deadline(start, std::chrono::milliseconds(0))),
                 UncaughtFailure);
}
#endif

TEST(ReadProfileTest, UnreadableFileIsAnUncaughtFailure) {
    const test::ScratchDir scratch;
    std::filesystem::create_directory(scratch / "Dir.Prf");
    EXPECT_THROW(ReadProfile((scratch / "Missing.Prf").string(), "* .:"), UncaughtFailure);
    EXPECT_THROW(ReadProfile((scratch / "Dir.Prf").string(), "* .:"), UncaughtFailure);
}

TEST(HasConnectionSettingsTest, NeedsAddressRackAndSlot) {
    const struct {
        const char* address;
        const char* rack;
        const char* slot;
        bool complete;
    } cases[] = {
        {"192.168.0.10", "0", "2", true},
        {"a", "x", " ", true},  // converted later
        {"", "0", "2", false},
        {"a", "", "2", false},
        {"a", "0", "", false},
    };
    // Presence is all that counts: x and a single space pass as rack and slot, and one empty text
    // is enough to fail.
    for (const auto& c : cases) {
        ProfileSettings settings;
        settings.address = c.address;
        settings.rackText = c.rack;
        settings.slotText = c.slot;
        EXPECT_EQ(HasConnectionSettings(settings), c.complete) << c.address << "/" << c.rack << "/" << c.slot;
    }
}

TEST(ParameterTextTest, CommandLineForTheTraceBanner) {
    struct Case {
        std::string commandLine, profileName, expected;
    };
    // Profiler.Prf at the start gives way to the profile's own name. It is matched as a prefix, so
    // Profiler.PrfX with P becomes PX, while MyProfiler.Prf stays. Text from a parenthesis on, or
    // from a # after a space, is dropped together with the space before it; a # directly after the
    // comma stays.
    const Case cases[] = {
        {"Press3.Prf DB=20,", "Other.Prf", "Press3.Prf DB=20,"},
        {"Profiler.Prf DB=20,", "Press3.Prf", "Press3.Prf DB=20,"},
        {"Profiler.Prf DB=20,", "", " DB=20,"},
        {"MyProfiler.Prf DB=1,", "Press3.Prf", "MyProfiler.Prf DB=1,"},
        {"Press3.Prf DB=20, #note (x)", "", "Press3.Prf DB=20,"},
        {"Press3.Prf DB=20, (Par 1) #x", "", "Press3.Prf DB=20,"},
        {"(Par) DB=20,", "", ""},
        {"Profiler.Prf (Par)", "Press3.Prf", "Press3.Prf"},
        {"Press3.Prf DB=20,#x", "", "Press3.Prf DB=20,#x"},
        {"Profiler.PrfX", "P", "PX"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParameterText(c.commandLine, c.profileName), c.expected) << c.commandLine;
    }
}

}  // namespace
}  // namespace vondrik
