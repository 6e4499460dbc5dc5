// The baseline file of a posture run: its name, its text both ways, what a
// damaged file gives, and that it is replaced whole.
#include "checks/posture_baseline.h"
#include "checks/baseline_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

// Checks how a posture baseline becomes a file and comes back, and how unusable files are
// reported. Sample() and kSampleText state the same baseline as an object and as text, so a test
// can start from either side and compare with the other. The text tests use FormatBaseline and
// ParseBaseline alone; the file tests put the same data through WriteBaselineFile and
// ReadBaselineFile in a scratch directory. A value changed on one side has to change on the other.
PostureBaseline Sample() {
    PostureBaseline baseline;
    baseline.recorded = "2026-12-15 10:41:53";
    // Four bytes are written as eight upper-case hex digits in array order, so this one reads
    // 8401D6B2 in the text.
    baseline.programChecksums = std::array<std::uint8_t, 4>{0x84, 0x01, 0xD6, 0xB2};
    baseline.hardwareChecksums = std::array<std::uint8_t, 4>{0xBC, 0x04, 0xA3, 0xD5};
    baseline.block.checksum = 0x3A5F;
    baseline.block.codeDate = "2023/11/02";
    baseline.block.interfaceDate = "2023/10/30";
    baseline.block.loadSize = 218;
    baseline.block.mc7Size = 120;
    baseline.block.version = "1.2";
    baseline.block.author = "ACME";
    baseline.block.family = "PUMPS";
    baseline.block.header = "DB_PUMP";
    return baseline;
}

const std::string kSampleText =
    "# Posture baseline of vondrik --posture: the state changes are compared with.\r\n"
    "# Delete this file, or run the sensor with --posture --accept, to record a new one.\r\n"
    "recorded=2026-12-15 10:41:53\r\n"
    "program-checksums=8401D6B2\r\n"
    "hardware-checksums=BC04A3D5\r\n"
    "block-checksum=3A5F\r\n"
    "code-date=2023/11/02\r\n"
    "interface-date=2023/10/30\r\n"
    "load-size=218\r\n"
    "mc7-size=120\r\n"
    "version=1.2\r\n"
    "author=ACME\r\n"
    "family=PUMPS\r\n"
    "header=DB_PUMP\r\n";
// What today's writer writes: the format line first, then the same lines.
const std::string kWrittenText = "format=2\r\n" + kSampleText;

TEST(PostureBaseline, FileName) {
    const struct {
        const char* profile;
        const char* type;
        std::int32_t number;
        const char* name;
    } cases[] = {
        {"Press3.Prf", "DB", 20, "Press3.DB20.Baseline"},
        {"Profiler.Prf", "SDB", 0, "Profiler.SDB0.Baseline"},
        {"Press3", "FB", 3, "Press3.FB3.Baseline"},
        {"line.b.Prf", "OB", 1, "line.b.OB1.Baseline"},
        {"dir.x/Press3", "OB", 1, "dir.x/Press3.OB1.Baseline"},
        {"dir.x\\Press3", "OB", 1, "dir.x\\Press3.OB1.Baseline"},
    };
    // A final .Prf goes but earlier dots stay: line.b.Prf becomes line.b. A dot in a directory
    // name is no extension, whether the separator is a slash or a backslash.
    for (const auto& c : cases) EXPECT_EQ(BaselineFileName(c.profile, c.type, c.number), c.name) << c.profile;
}

TEST(PostureBaseline, TextBothWays) {
    EXPECT_EQ(FormatBaseline(Sample()), kWrittenText);
    std::string problem;
    EXPECT_EQ(ParseBaseline(kWrittenText, problem), Sample()) << problem;
    // A text without the format line still has to parse to the same baseline, so files that lack
    // it stay usable.
    EXPECT_EQ(ParseBaseline(kSampleText, problem), Sample()) << problem;
}

TEST(PostureBaseline, EveryValueSurvivesTheFile) {
    PostureBaseline odd = Sample();
    odd.programChecksums.reset();  // the controller gave none
    odd.hardwareChecksums = std::array<std::uint8_t, 4>{0, 0, 0, 0};
    odd.block.checksum = 0xFFFFFFFF;
    odd.block.loadSize = -5;
    odd.block.mc7Size = 2147483647;
    odd.block.author = "STEP 7  ";  // trailing spaces are part of the value
    // The length covers the eight bytes of the text. The = among them is written as it is, so the
    // parser must split a line at its first =.
    odd.block.family = std::string("a\\b\r\n=\x7F\x01", 8);
    odd.block.header = "\xC4\xD6\xDC";  // bytes of the system's code page stay as they are
    // An empty value keeps its line; a text without the line is refused with "no version".
    odd.block.version = "";
    std::string problem;
    const std::string text = FormatBaseline(odd);
    EXPECT_NE(text.find("family=a\\\\b\\x0D\\x0A=\\x7F\\x01\r\n"), std::string::npos) << text;
    // A checksum that was not given is a key with nothing after the =, which is how reading tells
    // it from the four zero bytes set above.
    EXPECT_NE(text.find("program-checksums=\r\n"), std::string::npos) << text;
    EXPECT_EQ(ParseBaseline(text, problem), odd) << problem;
}

TEST(PostureBaseline, LineFeedsAloneAndCommentsAreFine) {
    std::string text;
    for (char c : kSampleText) {
        if (c != '\r') text += c;
    }
    text = "\n# a note\n\n" + text;
    std::string problem;
    EXPECT_EQ(ParseBaseline(text, problem), Sample()) << problem;
}

TEST(PostureBaseline, DamagedTextsNameTheirProblem) {
    // The text in from must occur in kSampleText: find would otherwise give npos and replace would
    // throw. Just the first occurrence is changed.
    const auto replaced = [](const std::string& from, const std::string& to) {
        std::string text = kSampleText;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Problems in a line carry its number; a key that never came is named without one. Several
    // values sit just past a limit: nine hex digits are too many for the 32-bit checksum, and
    // 2147483648 is one above the largest mc7-size. A trailing space, a raw tab or an unfinished
    // escape spoils a value too.
    const struct {
        std::string text;
        const char* problem;
    } cases[] = {
        {"", "no recorded"},
        {replaced("version=1.2\r\n", ""), "no version"},
        {replaced("author=ACME", "author=ACME\r\nauthor=X"), "line 13: \"author\" given twice"},
        {replaced("author=ACME", "owner=ACME"), "line 12: unknown key"},
        {replaced("author=ACME", "author ACME"), "line 12 has no \"=\""},
        {replaced("8401D6B2", "8401D6B"), "line 4: invalid program-checksums"},
        {replaced("8401D6B2", "8401D6BZ"), "line 4: invalid program-checksums"},
        {replaced("BC04A3D5", "BC04A3D5 "), "line 5: invalid hardware-checksums"},
        {replaced("block-checksum=3A5F", "block-checksum=123456789"), "line 6: invalid block-checksum"},
        {replaced("load-size=218", "load-size=21x"), "line 9: invalid load-size"},
        {replaced("load-size=218", "load-size=+218"), "line 9: invalid load-size"},
        {replaced("mc7-size=120", "mc7-size=2147483648"), "line 10: invalid mc7-size"},
        {replaced("ACME", "AC\\ME"), "line 12: invalid author"},
        {replaced("ACME", "AC\\x4"), "line 12: invalid author"},
        {replaced("ACME", "AC\tME"), "line 12: invalid author"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(ParseBaseline(c.text, problem)) << c.problem;
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(PostureBaseline, FileMissingReadUnreadable) {
    const test::ScratchDir dir;
    const std::string path = (dir / "Press3.DB20.Baseline").string();
    EXPECT_EQ(ReadBaselineFile(path).status, BaselineFile::Status::Missing);

    ASSERT_EQ(WriteBaselineFile(path, Sample()), std::nullopt);
    EXPECT_EQ(test::ReadFileBytes(dir / "Press3.DB20.Baseline"), kWrittenText);
    const BaselineFile read = ReadBaselineFile(path);
    ASSERT_EQ(read.status, BaselineFile::Status::Read);
    EXPECT_EQ(read.contents, Sample());

    test::WriteFileBytes(dir / "Press3.DB20.Baseline", "garbage\r\n");
    const BaselineFile damaged = ReadBaselineFile(path);
    EXPECT_EQ(damaged.status, BaselineFile::Status::Unreadable);
    EXPECT_EQ(damaged.problem, "line 1 has no \"=\"");

    // Taken as text this is one long comment line, which would be skipped and end as "no
    // recorded"; the problem expected here shows that the size stopped it.
    test::WriteFileBytes(dir / "Press3.DB20.Baseline", std::string(70000, '#'));
    EXPECT_EQ(ReadBaselineFile(path).problem, "larger than 65536 bytes");

    // The file has to go before a directory can take its name. A path that exists but cannot be
    // read is Unreadable, not Missing.
    std::filesystem::remove(dir / "Press3.DB20.Baseline");
    std::filesystem::create_directory(dir / "Press3.DB20.Baseline");
    EXPECT_EQ(ReadBaselineFile(path).status, BaselineFile::Status::Unreadable);
}

TEST(PostureBaseline, ReplacedWholeAndNoTemporaryFileLeft) {
    const test::ScratchDir dir;
    const std::string path = (dir / "Press3.DB20.Baseline").string();
    test::WriteFileBytes(dir / "Press3.DB20.Baseline", "old");
    ASSERT_EQ(WriteBaselineFile(path, Sample()), std::nullopt);
    EXPECT_EQ(test::ReadFileBytes(dir / "Press3.DB20.Baseline"), kWrittenText);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1);

    // A directory that does not exist: the failure is named, nothing is written.
    const std::string nowhere = (dir / "missing" / "Press3.DB20.Baseline").string();
    const std::optional<std::string> failure = WriteBaselineFile(nowhere, Sample());
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("cannot create"), std::string::npos) << *failure;
}

TEST(PostureBaseline, EscapesBothWays) {
    EXPECT_EQ(EscapedText("plain text"), "plain text");
    // The length 5 is needed because a plain literal would end at the zero byte. The byte 0x80
    // passes through unescaped, as code page bytes must.
    EXPECT_EQ(EscapedText(std::string("\\\x00\x1F\x7F\x80", 5)), std::string("\\\\\\x00\\x1F\\x7F\x80"));
    // Hex digits are read in either case, though EscapedText writes them in upper case.
    EXPECT_EQ(UnescapedText("\\\\\\x00\\x1f\\x7F"), std::string("\\\x00\x1F\x7F", 4));
    // Four ways to fail: a backslash at the end, an unknown letter after it, one digit instead of
    // two, and a digit that is not hex.
    EXPECT_FALSE(UnescapedText("\\"));
    EXPECT_FALSE(UnescapedText("\\y00"));
    EXPECT_FALSE(UnescapedText("\\x0"));
    EXPECT_FALSE(UnescapedText("\\x0G"));
}

}  // namespace
}  // namespace vondrik
