// The program baseline file: its text both ways (every field, any byte in
// the texts), what a damaged file gives, and the file read and written whole.
#include "checks/program_baseline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "files.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

// Type indexes as the controller lists the types.
constexpr std::uint8_t kOb = 0, kFc = 2, kSdb = 4, kSfc = 5;

// Builds a block that answered its read. The security value and the author, family and header
// texts stay at their defaults, which the sample text shows as 0 and "". Tests that need other
// values change the returned copy.
ProgramBlock Answered(std::uint8_t type, std::uint16_t number) {
    ProgramBlock block;
    block.key = {type, number};
    block.listFlags = 0x22;
    block.language = 1;
    block.flags = 0x01;
    block.fingerprint.checksum = 0x5935;
    block.fingerprint.codeDate = "2016/02/08";
    block.fingerprint.interfaceDate = "2007/08/03";
    block.fingerprint.loadSize = 332;
    block.fingerprint.mc7Size = 212;
    block.fingerprint.version = "0.1";
    return block;
}

// The baseline that kSampleText spells out; the two must be changed together. Its four blocks
// cover the three forms a block line takes: a full fingerprint (OB 1, SDB 0), a refusal (FC 12),
// and list fields alone (SFC 102).
ProgramBaseline Sample() {
    ProgramBaseline baseline;
    baseline.recorded = "2026-12-15 10:41:53";
    baseline.recordedFor = "Press3.Prf";
    ProgramBlock ob1 = Answered(kOb, 1);
    ob1.language = 2;
    ProgramBlock fc12;
    fc12.key = {kFc, 12};
    fc12.listFlags = 0x22;
    fc12.language = 1;
    // A refused block keeps its list fields, while flags and fingerprint stay at their defaults,
    // because its line has room only for the refusal text.
    fc12.refusal = "error 0xD209";
    ProgramBlock sdb0 = Answered(kSdb, 0);
    sdb0.language = 7;
    sdb0.flags = 0x02;
    // The file shows this as security=80000000, the 32-bit pattern in hex without a sign.
    sdb0.security = INT32_MIN;  // 0x80000000, as real SDBs send it
    // The two trailing blanks must come back, so a reader that trims values would fail the
    // comparison with this sample.
    sdb0.fingerprint.author = "STEP 7  ";
    ProgramBlock sfc102;
    sfc102.key = {kSfc, 102};
    sfc102.listFlags = 0x42;
    sfc102.language = 1;
    // Ordered by type, then number. Blocks compare in sequence, so the parser has to deliver this
    // order even when the lines of the file are shuffled.
    baseline.blocks = {ob1, fc12, sdb0, sfc102};
    return baseline;
}

// List flags, flags, checksum and security are written in hex without a prefix (0x22 becomes 22),
// while the sizes are decimal (332 stays 332). The end line counts the block lines alone, here 4,
// and not the comments or header lines.
const std::string kSampleText =
    "# Program baseline of vondrik --program: the blocks changes are compared with.\r\n"
    "# Delete this file, or run the sensor with --program --accept, to record a new one.\r\n"
    "format=2\r\n"
    "recorded=2026-12-15 10:41:53\r\n"
    "recorded-for=Press3.Prf\r\n"
    "OB 1 list-flags=22 language=2 flags=01 checksum=5935 load-size=332 mc7-size=212 code-date=\"2016/02/08\" "
    "interface-date=\"2007/08/03\" security=0 version=\"0.1\" author=\"\" family=\"\" header=\"\"\r\n"
    "FC 12 list-flags=22 language=1 refused=\"error 0xD209\"\r\n"
    "SDB 0 list-flags=22 language=7 flags=02 checksum=5935 load-size=332 mc7-size=212 code-date=\"2016/02/08\" "
    "interface-date=\"2007/08/03\" security=80000000 version=\"0.1\" author=\"STEP 7  \" family=\"\" header=\"\"\r\n"
    "SFC 102 list-flags=42 language=1\r\n"
    "end=4\r\n";

// kSampleText as the sensor wrote it before files had a format and an end.
std::string WithoutFormatAndEnd() {
    // The lengths cover the line ends: "format=2" is 8 characters plus CR and LF, so 10, and
    // "end=4" is 5 plus 2, so 7. If a line were renamed in the sample, find would give npos and
    // erase would throw instead of returning the text unchanged.
    std::string text = kSampleText;
    text.erase(text.find("format=2\r\n"), 10);
    text.erase(text.find("end=4\r\n"), 7);
    return text;
}

// Each direction is held against the fixed text and not against the other one, so a mistake that
// writer and reader share still shows up.
TEST(ProgramBaseline, TextBothWays) {
    EXPECT_EQ(FormatProgramBaseline(Sample()), kSampleText);
    std::string problem;
    EXPECT_EQ(ParseProgramBaseline(kSampleText, problem), Sample()) << problem;
}

// A file written before the format line existed is read as it is; one with
// it must end with its end line, which counts the blocks: a file cut at a
// line end is no baseline that lost blocks.
TEST(ProgramBaseline, FormatAndEndLines) {
    std::string problem;
    EXPECT_EQ(ParseProgramBaseline(WithoutFormatAndEnd(), problem), Sample()) << problem;
    // Both cuts fall exactly on a line end, so each line left is valid by itself and only the
    // absent end line gives the loss away.
    const std::string withoutEnd = kSampleText.substr(0, kSampleText.find("end=4"));
    const std::string cutAtLineEnd = kSampleText.substr(0, kSampleText.find("SFC 102"));
    const struct {
        std::string text;
        std::string problem;
    } cases[] = {
        {withoutEnd, "no end line (the file was cut short)"},
        {cutAtLineEnd, "no end line (the file was cut short)"},
        {withoutEnd + "end=5\r\n", "the end line counts 5 blocks, the file holds 4 (the file was cut short or edited)"},
        {withoutEnd + "end=x\r\n", "line 10: invalid end"},
        {kSampleText + "SFC 103 list-flags=42 language=1\r\n", "line 11 follows the end line"},
        {WithoutFormatAndEnd() + "end=4\r\n", "line 9: invalid end"},
        {"format=4\r\n" + WithoutFormatAndEnd(), "line 1: unknown format (written by a newer sensor?)"},
        {"format=2\r\nformat=2\r\n", "line 2: \"format\" must come once, before the other lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same string serves all cases, so a failed parse has to replace the text left by the
        // one before; the exact comparison below would notice a stale one.
        EXPECT_FALSE(ParseProgramBaseline(c.text, problem));
        EXPECT_EQ(problem, c.problem);
    }
}

// The largest program the controller named: 65535 blocks whose texts
// are all escaped (about 19 MB). Written and read back, and the reader's
// limit covers every program the lists can name.
TEST(ProgramBaseline, LargestBaselineWrittenAndReadBack) {
    ProgramBaseline baseline;
    baseline.recorded = "2026-12-15 10:41:53";
    baseline.recordedFor = "Press3.Prf";
    // Numbers run from 0 to 65534, already in key order, so the blocks read back can be compared
    // with this list directly.
    for (std::uint32_t number = 0; number < 65535; ++number) {
        ProgramBlock block = Answered(3, static_cast<std::uint16_t>(number));
        // Eight bytes, each a control character, a backslash or a quote, so each needs an escape
        // in the file. The dates below get ten such bytes.
        block.fingerprint.author = block.fingerprint.family = block.fingerprint.header = "\x01\\\"\x02\x03\x04\x05\x06";
        block.fingerprint.codeDate = block.fingerprint.interfaceDate = "\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C";
        baseline.blocks.push_back(block);
    }
    const test::ScratchDir dir;
    const std::string path = (dir / "Press3.Program.Baseline").string();
    // The writer returns nothing on success and a problem text on failure. Reading on after a
    // failed write would only produce misleading results, hence the ASSERT.
    ASSERT_EQ(WriteProgramBaselineFile(path, baseline), std::nullopt);
    // Makes sure the test really handles a file above 16 MiB; if the lines became shorter, the
    // round trip below would prove less than it claims.
    EXPECT_GT(std::filesystem::file_size(path), 16u * 1024 * 1024);
    const ProgramBaselineFile read = ReadProgramBaselineFile(path);
    ASSERT_EQ(read.status, ProgramBaselineFile::Status::Read) << read.problem;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both baselines, with all
    // their blocks, when they differ.
    EXPECT_TRUE(read.contents == baseline);
    // Seven types of 65536 blocks, each line at its longest.
    EXPECT_GT(LongestProgramBaseline(), 7u * 65536 * 200);
    // The limit itself is still accepted and one byte more is not. The filler is no valid
    // baseline, so this check looks at the length and leaves the contents to the parser.
    EXPECT_EQ(ProgramBaselineTextProblem(std::string(LongestProgramBaseline(), 'x')), std::nullopt);
    EXPECT_TRUE(ProgramBaselineTextProblem(std::string(LongestProgramBaseline() + 1, 'x')));
}

// Texts from the controller may hold any byte: blanks, quotes, backslashes,
// "=", control characters, bytes above 0x7F. Numbers at their extremes.
TEST(ProgramBaseline, EveryValueSurvivesTheFile) {
    ProgramBaseline baseline;
    baseline.recorded = "2026-12-15 10:41:53";
    ProgramBlock block = Answered(kFc, 65535);
    block.listFlags = 0xFF;
    block.language = 255;
    // A negative value, so the hex text must be read back into the sign bit as well.
    block.flags = -1;
    block.security = 3;
    block.fingerprint.checksum = 0xFFFFFFFF;
    block.fingerprint.loadSize = INT32_MIN;
    block.fingerprint.mc7Size = INT32_MAX;
    block.fingerprint.author = std::string("a \"b\" c", 7);
    // The explicit length is needed because of the NUL byte: without it the string would end after
    // "x=\y", and neither the NUL, the line feed nor the 0x7F would be tested.
    block.fingerprint.family = std::string("x=\\y\x00\n\x7F", 7);
    block.fingerprint.header = "\xC3\xA4\xFF \"";
    // An empty date is still an answered block's field, and has to come back as empty and not as a
    // missing field.
    block.fingerprint.codeDate = "";
    ProgramBlock refused = Answered(kOb, 0);
    refused.refusal = "return code 0x0A \"odd\"";
    // Answered filled in the fingerprint and flags, but the line of a refused block carries
    // neither. Left in place, they would be lost in the file and the comparison would fail.
    refused.fingerprint = {};
    refused.flags = 0;
    baseline.blocks = {refused, block};
    const std::string text = FormatProgramBaseline(baseline);
    std::string problem;
    EXPECT_EQ(ParseProgramBaseline(text, problem), baseline) << problem << "\n" << text;
    // Two comments, format, recorded, two blocks and end make 7. No recorded-for line is written
    // since that field is empty, and the line feed inside the family text must be escaped, or
    // there would be an eighth.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << "one line per block";
}

// The text has no format line, so it needs no end line. The header values may follow the blocks,
// and the parser puts the blocks into key order itself, otherwise this could not equal Sample().
TEST(ProgramBaseline, LinesInAnyOrderLineFeedsAloneAndComments) {
    const std::string text =
        "SFC 102 list-flags=42 language=1\n"
        "# a note\n"
        "\n"
        "FC 12 list-flags=22 language=1 refused=\"error 0xD209\"\n"
        "recorded-for=Press3.Prf\n"
        "SDB 0 list-flags=22 language=7 flags=02 checksum=5935 load-size=332 mc7-size=212 code-date=\"2016/02/08\" "
        "interface-date=\"2007/08/03\" security=80000000 version=\"0.1\" author=\"STEP 7  \" family=\"\" header=\"\"\n"
        "recorded=2026-12-15 10:41:53\n"
        "OB 1 list-flags=22 language=2 flags=01 checksum=5935 load-size=332 mc7-size=212 code-date=\"2016/02/08\" "
        "interface-date=\"2007/08/03\" security=0 version=\"0.1\" author=\"\" family=\"\" header=\"\"\n";
    std::string problem;
    EXPECT_EQ(ParseProgramBaseline(text, problem), Sample()) << problem;
}

TEST(ProgramBaseline, DamagedTextsNameTheirProblem) {
    const std::string recorded = "recorded=2026-12-15 10:41:53\n";
    // Starts with a blank so that it can follow "FC 1" directly. The cases that damage one value
    // replace a part of this text by its length, 13 for "checksum=5935" and 10 for "security=0",
    // so those numbers must follow any change made here.
    const std::string answered =
        " list-flags=22 language=1 flags=01 checksum=5935 load-size=332 mc7-size=212 code-date=\"2016/02/08\" "
        "interface-date=\"2007/08/03\" security=0 version=\"0.1\" author=\"\" family=\"\" header=\"\"";
    const struct {
        std::string text;
        const char* problem;
    } cases[] = {
        {"", "no recorded"},
        {"FC 1 list-flags=22 language=1 refused=\"x\"\n", "no recorded"},
        {recorded + recorded, "line 2: \"recorded\" given twice"},
        {recorded + "recorded-for=a\nrecorded-for=b\n", "line 3: \"recorded-for\" given twice"},
        {recorded + "blocks=3\n", "line 2: unknown key"},
        {recorded + "FC 1\n", "line 2: no list-flags"},
        {recorded + "garbage\n", "line 2 has no \"=\""},
        {recorded + "recorded-for=a\\x1\n", "line 2: invalid recorded-for"},
        {recorded + "FC x list-flags=22 language=1 refused=\"x\"\n", "line 2: invalid block number"},
        {recorded + "FC 65536 list-flags=22 language=1 refused=\"x\"\n", "line 2: invalid block number"},
        {recorded + "FC 1 list-flags=22 language=1\n", "line 2: no flags"},
        {recorded + "FC 1 list-flags=22 language=1 refused=\"\"\n", "line 2: invalid refused"},
        {recorded + "FC 1 list-flags=22 language=1 refused=\"x\" checksum=1\n",
         "line 2: \"checksum\" does not belong to this block"},
        {recorded + "SFC 1 list-flags=42 language=1 flags=01\n", "line 2: \"flags\" does not belong to this block"},
        {recorded + "SFC 1 list-flags=42\n", "line 2: no language"},
        {recorded + "SFC 1 list-flags=142 language=1\n", "line 2: invalid list-flags"},
        {recorded + "SFC 1 list-flags=42 language=256\n", "line 2: invalid language"},
        {recorded + "SFC 1 list-flags=42 language=1 language=1\n", "line 2: \"language\" given twice"},
        {recorded + "SFC 1 list-flags=42 colour=1\n", "line 2: unknown field"},
        {recorded + "SFC 1 list-flags=42  language=1\n", "line 2: a field is not key=value"},
        {recorded + "SFC 1 list-flags=42 language=1 \n", "line 2: a field is not key=value"},
        {recorded + "FC 1" + answered + "\n" + "FC 1 list-flags=22 language=1 refused=\"x\"\n", "FC 1 given twice"},
        {recorded + "FC 1 list-flags=22 language=1 refused=\"x\n", "line 2: a field is not key=value"},
        {recorded + "FC 1 list-flags=22 language=1 refused=x\n", "line 2: invalid refused"},
        {recorded + "FC 1 list-flags=22 language=1 refused=\"\\q\"\n", "line 2: invalid refused"},
        {recorded + "FC 1 list-flags=22 language=1 refused=\"a\tb\"\n", "line 2: invalid refused"},
        {recorded + "FC 1" + std::string(answered).replace(answered.find("checksum=5935"), 13, "checksum=123456789") +
             "\n",
         "line 2: invalid checksum"},
        {recorded + "FC 1" + std::string(answered).replace(answered.find("security=0"), 10, "security=-3") + "\n",
         "line 2: invalid security"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string problem;
        EXPECT_FALSE(ParseProgramBaseline(c.text, problem));
        EXPECT_EQ(problem, c.problem);
    }
}

// Follows one path through its states in order: absent, replaced by a good file, cut, damaged, and
// finally taken by a directory. Each step builds on what the one before left there.
TEST(ProgramBaseline, FileMissingReadUnreadableAndReplacedWhole) {
    const test::ScratchDir dir;
    const std::string path = (dir / "Press3.Program.Baseline").string();
    // A missing file has its own status, so a caller can tell a first run from a file that exists
    // but cannot be used.
    EXPECT_EQ(ReadProgramBaselineFile(path).status, ProgramBaselineFile::Status::Missing);

    test::WriteFileBytes(dir / "Press3.Program.Baseline", "old");
    ASSERT_EQ(WriteProgramBaselineFile(path, Sample()), std::nullopt);
    EXPECT_EQ(test::ReadFileBytes(dir / "Press3.Program.Baseline"), kSampleText);
    // One entry means that the write left no temporary or backup file next to the baseline.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1);
    const ProgramBaselineFile read = ReadProgramBaselineFile(path);
    ASSERT_EQ(read.status, ProgramBaselineFile::Status::Read);
    EXPECT_EQ(read.contents, Sample());

    // Cut short in the middle of a block line: no file of ours.
    test::WriteFileBytes(dir / "Press3.Program.Baseline", kSampleText.substr(0, kSampleText.size() - 12));
    // The 12 bytes removed are the end line (7), the line end of the SFC 102 line (2) and "e=1",
    // so the text stops at "languag".
    const ProgramBaselineFile cut = ReadProgramBaselineFile(path);
    EXPECT_EQ(cut.status, ProgramBaselineFile::Status::Unreadable);
    EXPECT_EQ(cut.kind, KeptFileProblem::Contents);

    test::WriteFileBytes(dir / "Press3.Program.Baseline", "recorded=now\r\nDB 1 list-flags=22\r\n");
    const ProgramBaselineFile damaged = ReadProgramBaselineFile(path);
    EXPECT_EQ(damaged.status, ProgramBaselineFile::Status::Unreadable);
    EXPECT_EQ(damaged.kind, KeptFileProblem::Contents);
    EXPECT_EQ(damaged.problem, "line 2: no language");

    // The name has to be free before a directory can be created under it.
    std::filesystem::remove(dir / "Press3.Program.Baseline");
    std::filesystem::create_directory(dir / "Press3.Program.Baseline");
    EXPECT_EQ(ReadProgramBaselineFile(path).kind, KeptFileProblem::NotRegular);
    const std::optional<std::string> refused = WriteProgramBaselineFile(path, Sample());
    // Stops here if the write reported success, because the next line dereferences the problem
    // text.
    ASSERT_TRUE(refused);
    // The failed write must leave the directory as it was, neither removed nor replaced by a file.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Press3.Program.Baseline")) << *refused;
}

}  // namespace
}  // namespace vondrik
