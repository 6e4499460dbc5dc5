/*
 * Checks hex-dump formatting as a plain function, then the trace file that a log object writes.
 * The formatting tests feed counting or computed bytes and compare whole lines, blanks included.
 * The file tests start a trace in a scratch directory with a command line that decides whether it
 * is on, write through it, close it and then read the file back. Time stamps are stripped before
 * comparing, because they differ from run to run.
 */
#include "common/trace_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "files.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

// The start value's type keeps the counting in eight bits, so 32 bytes run from 0x30 to 0x4F and a
// longer run would wrap after 0xFF.
std::vector<std::uint8_t> CountingBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0x30});  // "0123456789:;<=>?@AB..."
    return bytes;
}

// Each group stands in for one missing byte. A partial line of n bytes needs 14 - n groups: one
// byte gives 3 characters of hex, and 13 groups bring that to 42.
std::string Padding(int groups) {
    std::string padding;
    for (int group = 0; group < groups; ++group) padding += " ..";
    return padding;
}

TEST(HexDumpLinesTest, NothingForZeroOrNegativeCount) {
    const std::vector<std::uint8_t> bytes = CountingBytes(16);
    EXPECT_TRUE(HexDumpLines(bytes, 0).empty());
    EXPECT_TRUE(HexDumpLines(bytes, -3).empty());
}

TEST(HexDumpLinesTest, SixteenBytesMakeOneFullLine) {
    const std::vector<std::string> expected = {
        "DMP 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F   0123456789......"};
    EXPECT_EQ(HexDumpLines(CountingBytes(16), 16), expected);
}

TEST(HexDumpLinesTest, PartialLineIsPaddedToAtLeastFortyCharacters) {
    const std::vector<std::uint8_t> bytes = CountingBytes(32);
    const std::string full = "DMP 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F   0123456789......";
    EXPECT_EQ(HexDumpLines(bytes, 17), (std::vector<std::string>{full, "DMP 40 " + Padding(13)}));
    EXPECT_EQ(HexDumpLines(bytes, 29)[1], "DMP 40 41 42 43 44 45 46 47 48 49 4A 4B 4C " + Padding(1));
    // 14 and 15 bytes already make a hex part of 42 and 45 characters.
    EXPECT_EQ(HexDumpLines(bytes, 30)[1], "DMP 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D ");
    EXPECT_EQ(HexDumpLines(bytes, 31)[1], "DMP 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E ");
}

// 89 bytes are five lines of 16 and a rest of 9. The last line starts at index 80, value 240 or
// F0, and index 86 wraps from 258 to 02.
TEST(HexDumpLinesTest, WholeBlockRecordOfEightyNineBytes) {
    std::vector<std::uint8_t> record(89);
    for (std::size_t index = 0; index < record.size(); ++index) {
        record[index] = static_cast<std::uint8_t>(index * 3);
    }
    const std::vector<std::string> lines = HexDumpLines(record, 89);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "DMP 00 03 06 09 0C 0F 12 15 18 1B 1E 21 24 27 2A 2D   ............$..-");
    EXPECT_EQ(lines[2], "DMP 60 63 66 69 6C 6F 72 75 78 7B 7E 81 84 87 8A 8D   .cfilorux.......");
    EXPECT_EQ(lines[5], "DMP F0 F3 F6 F9 FC FF 02 05 08 " + Padding(5));
    // Counts beyond the area stop at its end.
    EXPECT_EQ(HexDumpLines(record, 500), lines);
}

// The text is exactly 16 bytes long, because only a full line gets a character part. A real dot
// looks the same as a replaced character there.
TEST(HexDumpLinesTest, CharacterPartShowsOnlyNameCharacters) {
    const std::string text = " $-_09AZaz.:#\x7F\x80\xFF";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(HexDumpLines(bytes, 16)[0], "DMP 20 24 2D 5F 30 39 41 5A 61 7A 2E 3A 23 7F 80 FF    $-_09AZaz......");
}

class TraceLogTest : public ::testing::Test {
protected:
    std::filesystem::path TraceFile() const { return scratch_ / "Profiler.Trc"; }
    std::string Base() const { return scratch_.Path().string(); }

    test::ScratchDir scratch_;
};

// The name is matched with its case and anywhere in the command line, even inside a longer name.
// Starting with the trace off still counts as success.
TEST_F(TraceLogTest, OnlyTheTestProfileNameTurnsTheTraceOn) {
    struct Case {
        std::string commandLine;
        bool on;
    };
    const Case cases[] = {
        {"Profiler.Prf DB=1,", true},  {"MyProfiler.Prf DB=1,", true}, {"Press3.Prf DB=1, Profiler.Prf", true},
        {"profiler.prf DB=1,", false}, {"Press3.Prf DB=1,", false},
    };
    for (const Case& c : cases) {
        // A file left by an earlier case that was on would make a later case that is off look as
        // if it had created one.
        std::filesystem::remove(TraceFile());
        TraceLog trace;
        EXPECT_TRUE(trace.StartTrace(Base(), c.commandLine));
        EXPECT_EQ(trace.Enabled(), c.on) << c.commandLine;
        EXPECT_EQ(std::filesystem::exists(TraceFile()), c.on) << c.commandLine;
        trace.CloseTrace();
    }
}

// An empty text still takes a line of its own, and nothing of the old content survives. The file
// is read only after the trace is closed.
TEST_F(TraceLogTest, WritesStampedLinesAndReplacesAnOldFile) {
    test::WriteFileBytes(TraceFile(), "old trace\r\n");
    TraceLog trace;
    ASSERT_TRUE(trace.StartTrace(Base(), "Profiler.Prf DB=1,"));
    trace.Trace("ZRN first");
    trace.Trace("");
    trace.DumpHex(CountingBytes(2), 2);
    trace.CloseTrace();
    EXPECT_FALSE(trace.Enabled());
    EXPECT_EQ(test::StripTraceTimes(test::ReadFileBytes(TraceFile())),
              "ZRN first\r\n\r\nDMP 30 31 " + Padding(12) + "\r\n");
}

// A controller's author "X\r\n11:11" must not start a line that looks like a
// time-stamped step; the dump still shows the bytes as they came.
TEST_F(TraceLogTest, ControlCharactersInTracedTextsAreWrittenAsQuestionMarks) {
    TraceLog trace;
    ASSERT_TRUE(trace.StartTrace(Base(), "Profiler.Prf DB=1,"));
    const std::string author = "X\r\n11:11";
    trace.Trace("Author...........: " + author);
    // The length 12 is given because the text holds a NUL that would otherwise end it. The literal
    // is split after \x1B and \x7F, since the following d and e would be read as further hex
    // digits. Bytes from 0x80 up come out unchanged.
    trace.Trace(
        std::string("a\0b\tc\x1B"
                    "d\x7F"
                    "e\x80\xE4\xFF",
                    12));
    trace.DumpHex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(author.data()), author.size()),
                  static_cast<int>(author.size()));
    trace.CloseTrace();
    EXPECT_EQ(test::StripTraceTimes(test::ReadFileBytes(TraceFile())),
              "Author...........: X??11:11\r\n"
              "a?b?c?d?e\x80\xE4\xFF\r\n"
              "DMP 58 0D 0A 31 31 3A 31 31 " +
                  Padding(6) + "\r\n");
}

TEST_F(TraceLogTest, TraceOffWritesNothing) {
    TraceLog trace;
    ASSERT_TRUE(trace.StartTrace(Base(), "Press3.Prf DB=1,"));
    trace.Trace("ZRN lost");
    trace.DumpHex(CountingBytes(16), 16);
    trace.CloseTrace();
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.Path()));
}

TEST_F(TraceLogTest, StartFailsWhenTheFileCannotBeCreated) {
    // A directory under the trace file's own name makes creating the file fail without depending
    // on access rights.
    std::filesystem::create_directory(TraceFile());
    TraceLog trace;
    EXPECT_FALSE(trace.StartTrace(Base(), "Profiler.Prf DB=1,"));
    EXPECT_FALSE(trace.Enabled());
}

}  // namespace
}  // namespace vondrik
