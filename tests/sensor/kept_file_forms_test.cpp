// Every form of the kept files that earlier releases wrote, as they wrote it,
// read by today's readers to the same contents; and the format line's rules
// (a later format refused, the line only first). The texts are copies of
// files the earlier writers produced: change them only by adding a form.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "checks/health_state.h"
#include "checks/posture_baseline.h"
#include "checks/program_baseline.h"
#include "files.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

// The contents that the first posture baselines held. recordedFor, protectionLevel and modeSwitch
// keep their defaults, which is how a text without those lines must read. The values mirror
// kPostureBlock and the checksum lines in the test below, so a change here needs the same change
// there.
PostureBaseline OldPosture() {
    PostureBaseline baseline;
    baseline.recorded = "2026-12-15 10:41:53";
    // The file holds the bytes in array order, two hex digits each: 84 01 D6 B2 becomes 8401D6B2.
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

// These two lines add nothing to the contents, but the reader counts comment lines when it names a
// line in a problem. The line ends are CRLF because the writer's output is compared with such a
// text byte for byte.
constexpr const char* kPostureHead =
    "# Posture baseline of vondrik --posture: the state changes are compared with.\r\n"
    "# Delete this file, or run the sensor with --posture --accept, to record a new one.\r\n";
// The nine lines that close each posture form. The checksum is hex, so 3A5F is 0x3A5F, while the
// two sizes are decimal.
constexpr const char* kPostureBlock =
    "block-checksum=3A5F\r\n"
    "code-date=2023/11/02\r\n"
    "interface-date=2023/10/30\r\n"
    "load-size=218\r\n"
    "mc7-size=120\r\n"
    "version=1.2\r\n"
    "author=ACME\r\n"
    "family=PUMPS\r\n"
    "header=DB_PUMP\r\n";

// Each text must read to exactly the contents beside it, so a field that an older form lacks must
// come out unset. The contents grow by copying: recordedFor adds the profile name to the oldest
// ones, and withLevel adds the two controller settings to that.
TEST(KeptFileForms, EveryPostureBaselineFormReads) {
    PostureBaseline recordedFor = OldPosture();
    recordedFor.recordedFor = "Press3.Prf";
    PostureBaseline withLevel = recordedFor;
    withLevel.protectionLevel = 1;
    withLevel.modeSwitch = 3;
    const std::string checksums = "program-checksums=8401D6B2\r\nhardware-checksums=BC04A3D5\r\n";
    const std::string levels = "protection-level=1\r\nmode-switch=3\r\n";
    // The current form stays at index 3, because the check after the loop compares the writer's
    // output with forms[3]. Adding a form before it means changing that index too.
    const struct {
        const char* form;
        std::string text;
        PostureBaseline contents;
    } forms[] = {
        {"the first baselines (no recorded-for, no level)",
         kPostureHead + std::string("recorded=2026-12-15 10:41:53\r\n") + checksums + kPostureBlock, OldPosture()},
        {"with recorded-for",
         kPostureHead + std::string("recorded=2026-12-15 10:41:53\r\nrecorded-for=Press3.Prf\r\n") + checksums +
             kPostureBlock,
         recordedFor},
        {"with recorded-for, protection level and mode switch",
         kPostureHead + std::string("recorded=2026-12-15 10:41:53\r\nrecorded-for=Press3.Prf\r\n") + checksums +
             levels + kPostureBlock,
         withLevel},
        {"format 2",
         "format=2\r\n" + std::string(kPostureHead) + "recorded=2026-12-15 10:41:53\r\nrecorded-for=Press3.Prf\r\n" +
             checksums + levels + kPostureBlock,
         withLevel},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        std::string problem;
        // A refused text gives no contents and so compares unequal; the message then shows the
        // reason the parser left in problem.
        EXPECT_EQ(ParseBaseline(f.text, problem), f.contents) << problem;
    }
    // Today's writer writes the last form.
    EXPECT_EQ(FormatBaseline(withLevel), forms[3].text);
}

// Copies the bytes to the front of a zero-filled entry, so a shorter list leaves zeros at its end.
// The list must not be longer than kEntryIdentitySize, as std::copy does not check the room. The
// lists below have 20 bytes each, which are 40 hex digits in the file.
std::array<std::uint8_t, kEntryIdentitySize> Entry(std::initializer_list<std::uint8_t> bytes) {
    std::array<std::uint8_t, kEntryIdentitySize> entry{};
    std::copy(bytes.begin(), bytes.end(), entry.begin());
    return entry;
}

TEST(KeptFileForms, EveryDiagnosticsStateFormReads) {
    DiagnosticsState single;
    single.recorded = "2026-12-15 10:41:53";
    single.recordedFor = "Press3.Prf";
    single.newestEntry = Entry({0x43, 0x02, 0xFF, 0x68, 0xC7, 0x00, 0x00, 0x00, 0x08, 0x14,
                                0x77, 0x14, 0x16, 0x02, 0x08, 0x23, 0x08, 0x10, 0x26, 0x42});
    // An empty buffer is still a recorded run: newestEntry stays unset, and the file says so with
    // a newest-entry line that has no value. That must read without a problem.
    DiagnosticsState empty;
    empty.recorded = "2026-12-15 10:41:53";
    DiagnosticsState older = single;
    // Both entries share one line in the file, separated by a space and in the order of this list.
    older.olderEntries = {Entry({0x13, 0x81, 0x1B, 0x64, 0xC7, 0x72, 0x43, 0x04, 0x08, 0x14,
                                 0x77, 0x14, 0x16, 0x02, 0x08, 0x23, 0x08, 0x10, 0x26, 0x32}),
                          Entry({0x43, 0x01, 0xFF, 0x46, 0xC7, 0x72, 0x43, 0x04, 0x08, 0x14,
                                 0x77, 0x14, 0x16, 0x02, 0x08, 0x23, 0x08, 0x10, 0x16, 0x62})};
    // The count has a line of its own and is not the number of entries kept: here it is 21, with
    // one newest and two older entries in the file.
    older.entryCount = 21;
    const std::string head =
        "# Diagnostics state of vondrik --health: the newest diagnostic-buffer entry the last run saw.\r\n"
        "# Each run reports the entries newer than it and records the newest; delete this file to start again.\r\n";
    // The first line is a comment for people. The reader takes the entry from the newest-entry
    // line, so the two are not checked against each other.
    const std::string newest =
        "# newest entry: 2016-02-08 23:08:10.264 STARTUP -> RUN (16#4302)\r\n"
        "recorded=2026-12-15 10:41:53\r\n"
        "recorded-for=Press3.Prf\r\n"
        "newest-entry=4302FF68C7000000081477141602082308102642\r\n";
    const std::string olderLines =
        "older-entries=13811B64C7724304081477141602082308102632 4301FF46C7724304081477141602082308101662\r\n"
        "entry-count=21\r\n";
    const struct {
        const char* form;
        std::string text;
        DiagnosticsState contents;
    } forms[] = {
        {"the newest entry only", head + newest, single},
        {"the newest entry only, the buffer empty",
         head + "# newest entry: none (the buffer was empty)\r\nrecorded=2026-12-15 10:41:53\r\nnewest-entry=\r\n",
         empty},
        {"with the older entries and the count", head + newest + olderLines, older},
        {"format 2", "format=2\r\n" + head + newest + olderLines, older},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        std::string problem;
        EXPECT_EQ(ParseDiagnosticsState(f.text, problem), f.contents) << problem;
    }
    // The readable description is not part of the state, so the writer needs it as a second
    // argument to produce the comment line about the newest entry.
    EXPECT_EQ(FormatDiagnosticsState(older, "2016-02-08 23:08:10.264 STARTUP -> RUN (16#4302)"), forms[3].text);
}

// A block whose details the controller gave. Security, author, family and header keep their
// defaults, which the file shows as security=0 and empty quoted texts. Callers change what differs
// for their block, such as the language.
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

TEST(KeptFileForms, EveryProgramBaselineFormReads) {
    // Type indexes as the controller lists the types.
    constexpr std::uint8_t kOb = 0, kFc = 2, kSdb = 4, kSfc = 5;
    ProgramBaseline baseline;
    baseline.recorded = "2026-12-15 10:41:53";
    baseline.recordedFor = "Press3.Prf";
    ProgramBlock ob1 = Answered(kOb, 1);
    ob1.language = 2;
    // A refused block keeps what the block list said about it, the flags and the language, and has
    // the refusal in place of the fingerprint. Its line in the file therefore ends with refused.
    ProgramBlock fc12;
    fc12.key = {kFc, 12};
    fc12.listFlags = 0x22;
    fc12.language = 1;
    fc12.refusal = "error 0xD209";
    ProgramBlock sdb0 = Answered(kSdb, 0);
    sdb0.language = 7;
    sdb0.flags = 0x02;
    // The smallest 32-bit value checks the sign bit: the file shows the bit pattern in hex,
    // 80000000, and reading it must give the negative number back.
    sdb0.security = INT32_MIN;
    // The two spaces at the end must survive writing and reading, which the quotes around the
    // value make possible.
    sdb0.fingerprint.author = "STEP 7  ";
    // Neither details nor a refusal: the line stops after the language, and the reader must accept
    // that as a complete block.
    ProgramBlock sfc102;
    sfc102.key = {kSfc, 102};
    sfc102.listFlags = 0x42;
    sfc102.language = 1;
    // The order matters for the comparison with the written text. It follows the type indexes 0,
    // 2, 4 and 5 and matches the lines in blocks below.
    baseline.blocks = {ob1, fc12, sdb0, sfc102};
    ProgramBaseline unnamed = baseline;
    unnamed.recordedFor.reset();

    const std::string head =
        "# Program baseline of vondrik --program: the blocks changes are compared with.\r\n"
        "# Delete this file, or run the sensor with --program --accept, to record a new one.\r\n";
    const std::string blocks =
        "OB 1 list-flags=22 language=2 flags=01 checksum=5935 load-size=332 mc7-size=212 code-date=\"2016/02/08\" "
        "interface-date=\"2007/08/03\" security=0 version=\"0.1\" author=\"\" family=\"\" header=\"\"\r\n"
        "FC 12 list-flags=22 language=1 refused=\"error 0xD209\"\r\n"
        "SDB 0 list-flags=22 language=7 flags=02 checksum=5935 load-size=332 mc7-size=212 code-date=\"2016/02/08\" "
        "interface-date=\"2007/08/03\" security=80000000 version=\"0.1\" author=\"STEP 7  \" family=\"\" "
        "header=\"\"\r\n"
        "SFC 102 list-flags=42 language=1\r\n";
    // Here the format line follows the two comment lines, while the posture and diagnostics texts
    // begin with it. The end line of format 2 gives 4, matching the four block lines. Index 2 is
    // used again below for the writer's output.
    const struct {
        const char* form;
        std::string text;
        ProgramBaseline contents;
    } forms[] = {
        {"no format line, no end line", head + "recorded=2026-12-15 10:41:53\r\nrecorded-for=Press3.Prf\r\n" + blocks,
         baseline},
        {"no format line, no recorded-for", head + "recorded=2026-12-15 10:41:53\r\n" + blocks, unnamed},
        {"format 2",
         head + "format=2\r\nrecorded=2026-12-15 10:41:53\r\nrecorded-for=Press3.Prf\r\n" + blocks + "end=4\r\n",
         baseline},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        std::string problem;
        EXPECT_EQ(ParseProgramBaseline(f.text, problem), f.contents) << problem;
    }
    // Without a content hash the writer still produces format 2. The same baseline with one hash
    // gives format 3 below, so the contents decide which format is written.
    EXPECT_EQ(FormatProgramBaseline(baseline), forms[2].text);

    // Format 3 (--program --content): answered blocks may carry their
    // content hash; a block without one reads as in format 2.
    ProgramBaseline hashed = baseline;
    // The digest is assigned before it is filled, because the arrow on the next line needs a value
    // to work on.
    hashed.blocks[0].contentHash = Sha256Digest{};
    hashed.blocks[0].contentHash->fill(0xAB);
    std::string hashedBlocks = blocks;
    // The first line end in blocks closes the OB 1 line, so the insertion makes content the last
    // field of that block.
    const std::size_t obEnd = hashedBlocks.find("\r\n");
    std::string abHex;
    // 32 digest bytes of 0xAB give 64 lower-case hex digits.
    for (int i = 0; i < 32; ++i) abHex += "ab";
    hashedBlocks.insert(obEnd, " content=" + abHex);
    const std::string format3 =
        head + "format=3\r\nrecorded=2026-12-15 10:41:53\r\nrecorded-for=Press3.Prf\r\n" + hashedBlocks + "end=4\r\n";
    std::string problem;
    EXPECT_EQ(ParseProgramBaseline(format3, problem), hashed) << problem;
    EXPECT_EQ(FormatProgramBaseline(hashed), format3);
    // A hash is no field of format 2, nor of a refused block.
    std::string format2WithHash = format3;
    format2WithHash.replace(format2WithHash.find("format=3"), 8, "format=2");
    EXPECT_FALSE(ParseProgramBaseline(format2WithHash, problem));
    EXPECT_EQ(problem, "line 6: \"content\" is not in format 2");
    std::string refusedWithHash = format3;
    refusedWithHash.replace(refusedWithHash.find("refused=\"error 0xD209\""), 22,
                            "refused=\"error 0xD209\" content=" + abHex);
    EXPECT_FALSE(ParseProgramBaseline(refusedWithHash, problem));
    EXPECT_EQ(problem, "line 7: \"content\" does not belong to this block");
    std::string shortHash = format3;
    // Skips the 8 characters of the field name and equals sign, then puts 4 digits in place of 64.
    // The name stays, so the problem is about the value.
    shortHash.replace(shortHash.find("content=") + 8, 64, "abab");
    EXPECT_FALSE(ParseProgramBaseline(shortHash, problem));
    EXPECT_EQ(problem, "line 6: invalid content");
}

// The format line of the posture baseline and the diagnostics state: a later
// format is refused by name (the file is left as it is for the newer sensor),
// and the line comes once, first.
TEST(KeptFileForms, FormatLineRules) {
    const std::string posture = FormatBaseline(OldPosture());
    const std::string body = posture.substr(posture.find("\r\n") + 2);
    DiagnosticsState state;
    // Any text will do, as the parse below is refused at the format line.
    state.recorded = "x";
    const std::string stateText = FormatDiagnosticsState(state, "");
    const std::string stateBody = stateText.substr(stateText.find("\r\n") + 2);
    const struct {
        std::string text;
        const char* problem;
    } cases[] = {
        {"format=3\r\n" + body, "line 1: unknown format 3 (written by a newer sensor? this one reads up to format 2)"},
        {"# a note\r\nformat=17\r\n" + body,
         "line 2: unknown format 17 (written by a newer sensor? this one reads up to format 2)"},
        {"format=0\r\n" + body, "line 1: invalid format"},
        {"format=two\r\n" + body, "line 1: invalid format"},
        {"format=\r\n" + body, "line 1: invalid format"},
        {"format=2\r\nformat=2\r\n" + body, "line 2: \"format\" must come once, before the other lines"},
        {body + "format=2\r\n", "line 15: \"format\" must come once, before the other lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string problem;
        EXPECT_FALSE(ParseBaseline(c.text, problem));
        EXPECT_EQ(problem, c.problem);
    }
    std::string problem;
    EXPECT_FALSE(ParseDiagnosticsState("format=3\r\n" + stateBody, problem));
    EXPECT_EQ(problem, "line 1: unknown format 3 (written by a newer sensor? this one reads up to format 2)");
    // Format 1 written out reads like a file without the line.
    EXPECT_EQ(ParseBaseline("format=1\r\n" + body, problem), OldPosture()) << problem;
    // A required field is still required in format 2.
    const std::string noVersion = posture.substr(0, posture.find("version=")) +
                                  "author=ACME\r\nfamily=PUMPS\r\n"
                                  "header=DB_PUMP\r\n";
    EXPECT_FALSE(ParseBaseline(noVersion, problem));
    EXPECT_EQ(problem, "no version");

    // Read from disk, a later format is a problem of the contents, and the
    // reader leaves the file as it is.
    const test::ScratchDir dir;
    // The added field is unknown to this reader too, but the format must be what it reports, as
    // that tells the user why the file cannot be read.
    const std::string later = "format=3\r\n" + body + "content-hash=00\r\n";
    test::WriteFileBytes(dir / "Press3.DB20.Baseline", later);
    const BaselineFile read = ReadBaselineFile((dir / "Press3.DB20.Baseline").string());
    EXPECT_EQ(read.status, BaselineFile::Status::Unreadable);
    // Contents rather than System decides the advice the user gets from KeptFileAdvice, which
    // suggests deleting the file for the first and not for the second.
    EXPECT_EQ(read.kind, KeptFileProblem::Contents);
    EXPECT_EQ(read.problem, "line 1: unknown format 3 (written by a newer sensor? this one reads up to format 2)");
    EXPECT_EQ(test::ReadFileBytes(dir / "Press3.DB20.Baseline"), later);
}

}  // namespace
}  // namespace vondrik
