// A posture run's channels, alarms, changes and closing message, computed
// from what the controller gave and the baseline.
#include "checks/posture_reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plc/s7/s7_failure.h"

namespace vondrik {
namespace {

// Checks what a posture run reports, given made-up controller answers and block data.
// EvaluatePosture turns a ControllerPosture, a BlockInformation and a baseline pointer into a
// PostureReading; the channels, the alarm state, the change list and the closing message are then
// derived from that reading. A null baseline stands for a run with nothing to compare with. The
// tests mostly start from the two sample objects, alter the few members in question and compare
// the results.
BlockInformation SampleBlock() {
    BlockInformation block;
    block.checksum = 0x3A5F;
    block.loadSize = 218;
    block.mc7Size = 120;
    // The two hex digits are the two parts of the version: 0x12 is shown as 1.2 and 0x13 as 1.3.
    block.version = 0x12;
    block.codeDate = "2023/11/02";
    block.interfaceDate = "2023/10/30";
    block.author = "ACME";
    block.family = "PUMPS";
    block.header = "DB_PUMP";
    return block;
}

// A controller in RUN that answered everything, from which tests remove or change single answers.
// Its modeSwitch 2 is what the message calls RUN-P.
ControllerPosture SampleController() {
    ControllerPosture controller;
    controller.mode = CpuModeRecord{kCpuModeRun, 0};
    ProtectionRecord protection;
    protection.keyLevel = 1;
    protection.validLevel = 1;
    protection.modeSwitch = 2;
    protection.hardwareChecksums = {0xBC, 0x04, 0xA3, 0xD5};
    protection.programChecksums = {0x84, 0x01, 0xD6, 0xB2};
    controller.protection = protection;
    controller.orderNumber = "6ES7 151-8AB01-0AB0";
    return controller;
}

// A channel reduced to name, value and alarm. The name is a copy, so it stays valid after the
// channels it came from are gone, and the defaulted comparison lets whole vectors be checked at
// once.
struct ChannelValue {
    std::string name;
    long value;
    bool alarm;
    bool operator==(const ChannelValue&) const = default;
};

// Keeps the order of PostureChannels, which the tests rely on: expected lists are compared in
// order, and one test picks the three Changed channels by position. Units and limits are left out
// here and have their own test.
std::vector<ChannelValue> Values(const PostureReading& reading) {
    std::vector<ChannelValue> values;
    for (const PostureChannel& channel : PostureChannels(reading)) {
        values.push_back({std::string(channel.name), channel.value, channel.alarm});
    }
    return values;
}

const std::string kClosing = "(SPS) Press 3 - Block-Info: DB=20 / Recipe data";

TEST(PostureReading, RecordingRunReportsNoChange) {
    // Without a baseline the Changed and Lowered channels are still there and read 0, so a
    // recording run has the same nine channels as a comparing one.
    const PostureReading reading = EvaluatePosture(SampleController(), SampleBlock(), nullptr);
    EXPECT_EQ(Values(reading), (std::vector<ChannelValue>{{"CPU Running", 1, false},
                                                          {"Mode Switch", 2, false},
                                                          {"Protection Level", 1, false},
                                                          {"Program Changed", 0, false},
                                                          {"Hardware Changed", 0, false},
                                                          {"Block Changed", 0, false},
                                                          {"Block Know-How Protected", 0, false},
                                                          {"Block Checksum", 0x3A5F, false},
                                                          {"Protection Lowered", 0, false}}));
    EXPECT_FALSE(AnyAlarm(reading));
    // The first flag makes the message end in "baseline recorded" in place of a comparison; the
    // second marks a LOGO!.
    EXPECT_EQ(PostureMessage(kClosing, SampleController(), reading, true, false),
              kClosing + " - 6ES7 151-8AB01-0AB0 - RUN, switch RUN-P, protection level 1 - baseline recorded");
}

TEST(PostureReading, UnitsAndLimitsOfTheChannels) {
    const std::vector<PostureChannel> channels =
        PostureChannels(EvaluatePosture(SampleController(), SampleBlock(), nullptr));
    // The loop below indexes expected with the channel's position, so a different count has to
    // stop the test here.
    ASSERT_EQ(channels.size(), 9u);
    // A limit is broken by going past it: CPU Running has the lower limit 1, so 0 is an alarm,
    // while Program Changed has the upper limit 0, so 1 is. Channels without limits carry an empty
    // message.
    const struct {
        const char* unit;
        std::optional<long> minError;
        std::optional<long> maxError;
        const char* message;
    } expected[] = {
        {"Set", 1, std::nullopt, "CPU not in RUN"},
        {"Position", std::nullopt, std::nullopt, ""},
        {"Level", std::nullopt, std::nullopt, ""},
        {"Set", std::nullopt, 0, "Program changed since baseline"},
        {"Set", std::nullopt, 0, "Hardware changed since baseline"},
        {"Set", std::nullopt, 0, "Block changed since baseline"},
        {"Set", std::nullopt, std::nullopt, ""},
        {"", std::nullopt, std::nullopt, ""},
        {"Set", std::nullopt, 0, "Protection level lowered since baseline"},
    };
    for (std::size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(std::string(channels[i].name));
        EXPECT_EQ(channels[i].unit, expected[i].unit);
        EXPECT_EQ(channels[i].limits.minError, expected[i].minError);
        EXPECT_EQ(channels[i].limits.maxError, expected[i].maxError);
        EXPECT_EQ(channels[i].limits.message, expected[i].message);
    }
}

TEST(PostureReading, EachChangeAgainstTheBaseline) {
    const PostureBaseline baseline = BaselineOf(SampleController(), SampleBlock(), "2026-12-15 10:41:53");
    const struct {
        const char* name;
        void (*change)(ControllerPosture&, BlockInformation&);
        std::vector<ChannelValue> changedChannels;  // Program, Hardware, Block Changed
        std::string changes;
    } cases[] = {
        {"nothing",
         [](ControllerPosture&, BlockInformation&) {},
         {{"Program Changed", 0, false}, {"Hardware Changed", 0, false}, {"Block Changed", 0, false}},
         ""},
        {"program",
         [](ControllerPosture& c, BlockInformation&) { c.protection->programChecksums[3] = 0xC3; },
         {{"Program Changed", 1, true}, {"Hardware Changed", 0, false}, {"Block Changed", 0, false}},
         "program checksum 8401D6B2 -> 8401D6C3"},
        {"hardware",
         [](ControllerPosture& c, BlockInformation&) { c.protection->hardwareChecksums[0] = 0x00; },
         {{"Program Changed", 0, false}, {"Hardware Changed", 1, true}, {"Block Changed", 0, false}},
         "hardware checksum BC04A3D5 -> 0004A3D5"},
        {"block checksum and size",
         [](ControllerPosture&, BlockInformation& b) {
             // Two differing fields of the block give two entries in the text, but Block Changed
             // is a flag and reads 1, not 2.
             b.checksum = 0x3A60;
             b.loadSize = 220;
         },
         {{"Program Changed", 0, false}, {"Hardware Changed", 0, false}, {"Block Changed", 1, true}},
         "block checksum 3A5F -> 3A60, block load size 218 -> 220"},
        {"block texts",
         [](ControllerPosture&, BlockInformation& b) {
             // The line feed in the author is shown as \x0A, which keeps the text on one line, and
             // the emptied family leaves nothing after its arrow.
             b.codeDate = "2024/01/05";
             b.interfaceDate = "2024/01/06";
             b.mc7Size = 1;
             b.version = 0x13;
             b.author = "X\n";
             b.family = "";
             b.header = "DB_PUMP2";
         },
         {{"Program Changed", 0, false}, {"Hardware Changed", 0, false}, {"Block Changed", 1, true}},
         "block code date 2023/11/02 -> 2024/01/05, block interface date 2023/10/30 -> 2024/01/06, "
         "block MC7 size 120 -> 1, block version 1.2 -> 1.3, block author ACME -> X\\x0A, "
         "block family PUMPS -> , block header DB_PUMP -> DB_PUMP2"},
        {"all three",
         [](ControllerPosture& c, BlockInformation& b) {
             // Changes are listed program first, then hardware, then block. A block checksum is
             // padded to four digits, so 0 reads 0000.
             c.protection->programChecksums[0] = 0;
             c.protection->hardwareChecksums[0] = 0;
             b.checksum = 0;
         },
         {{"Program Changed", 1, true}, {"Hardware Changed", 1, true}, {"Block Changed", 1, true}},
         "program checksum 8401D6B2 -> 0001D6B2, hardware checksum BC04A3D5 -> 0004A3D5, block checksum 3A5F "
         "-> 0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerPosture controller = SampleController();
        BlockInformation block = SampleBlock();
        c.change(controller, block);
        const PostureReading reading = EvaluatePosture(controller, block, &baseline);
        const std::vector<ChannelValue> values = Values(reading);
        // Must hold before the slice below: positions 3 to 5 are the three Changed channels, and
        // iterators past the end of a shorter vector would be invalid.
        ASSERT_EQ(values.size(), 9u);
        EXPECT_EQ(std::vector<ChannelValue>(values.begin() + 3, values.begin() + 6), c.changedChannels);
        EXPECT_EQ(ChangesText(reading.changes), c.changes);
        // One finding per change, its line a part of the message, its
        // fields the change's.
        const std::vector<Finding> findings = ChangeFindings(reading.changes);
        ASSERT_EQ(findings.size(), reading.changes.size());
        for (std::size_t i = 0; i < findings.size(); ++i) {
            const PostureChange& change = reading.changes[i];
            EXPECT_EQ(findings[i], PostureChangedFinding(change.what + " " + change.before + " -> " + change.after,
                                                         {change.what, change.before, change.after}));
            EXPECT_NE(c.changes.find(findings[i].text), std::string::npos);
        }
        // The CPU stays in RUN in these cases, so an alarm can come from a change alone.
        EXPECT_EQ(AnyAlarm(reading), !c.changes.empty());
        const std::string ending = c.changes.empty() ? "no changes" : "changed: " + c.changes;
        EXPECT_EQ(PostureMessage(kClosing, controller, reading, false, false),
                  kClosing + " - 6ES7 151-8AB01-0AB0 - RUN, switch RUN-P, protection level 1 - " + ending);
    }
}

// A protection level lower than the baseline's is an alarm with its change;
// a higher one protects more and is none; a baseline without a level (written
// before levels were recorded) raises none.
TEST(PostureReading, ProtectionLoweredAgainstTheBaseline) {
    ControllerPosture protectedController = SampleController();
    // keyLevel stays 1, so the 3 expected in the baseline has to come from validLevel.
    protectedController.protection->validLevel = 3;
    const PostureBaseline atThree = BaselineOf(protectedController, SampleBlock(), "then");
    EXPECT_EQ(atThree.protectionLevel, std::optional<std::uint16_t>(3));
    EXPECT_EQ(atThree.modeSwitch, std::optional<std::uint16_t>(2));

    // From 3 to 1: the lowering has its own channel and its own change, and leaves Program Changed
    // at 0 although both come from the same protection record.
    const PostureReading lowered = EvaluatePosture(SampleController(), SampleBlock(), &atThree);
    EXPECT_EQ(lowered.protectionLowered, 1);
    EXPECT_EQ(lowered.programChanged, 0);
    EXPECT_TRUE(AnyAlarm(lowered));
    EXPECT_EQ(ChangesText(lowered.changes), "protection level 3 -> 1");

    const PostureBaseline atOne = BaselineOf(SampleController(), SampleBlock(), "then");
    EXPECT_EQ(EvaluatePosture(protectedController, SampleBlock(), &atOne).protectionLowered, 0);

    PostureBaseline unrecorded = atThree;
    unrecorded.protectionLevel.reset();
    const PostureReading old = EvaluatePosture(SampleController(), SampleBlock(), &unrecorded);
    EXPECT_EQ(old.protectionLowered, 0);
    EXPECT_FALSE(AnyAlarm(old));
}

TEST(PostureReading, ChecksumsMissingFromTheBaselineCountAsChanged) {
    ControllerPosture refused = SampleController();
    refused.protection.reset();
    const PostureBaseline baseline = BaselineOf(refused, SampleBlock(), "then");
    // A checksum missing from the baseline counts as a change and prints as (none), unlike a
    // missing protection level, which adds no entry to the text.
    const PostureReading reading = EvaluatePosture(SampleController(), SampleBlock(), &baseline);
    EXPECT_EQ(ChangesText(reading.changes),
              "program checksum (none) -> 8401D6B2, hardware checksum (none) -> BC04A3D5");
}

TEST(PostureReading, ModesAndSecurity) {
    // Mode 8 alone of these counts as running. Security 3 marks the block as know-how protected; 0
    // and the lowest 32-bit value, which is negative after the cast, do not.
    const struct {
        std::uint8_t mode;
        std::int32_t security;
        long running;
        long knowHow;
        const char* modeName;
    } cases[] = {
        {8, 3, 1, 1, "RUN"},
        {4, 0, 0, 0, "STOP (internal)"},
        {5, 3, 0, 1, "STARTUP (complete restart)"},
        {10, static_cast<std::int32_t>(0x80000000u), 0, 0, "HOLD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modeName);
        ControllerPosture controller = SampleController();
        controller.mode->mode = c.mode;
        BlockInformation block = SampleBlock();
        block.security = c.security;
        const PostureReading reading = EvaluatePosture(controller, block, nullptr);
        EXPECT_EQ(reading.cpuRunning, c.running);
        EXPECT_EQ(reading.blockKnowHowProtected, c.knowHow);
        // Know-how protection raises no alarm: the first case has it and stays quiet, so the alarm
        // follows cpuRunning.
        EXPECT_EQ(AnyAlarm(reading), c.running == 0);
        EXPECT_EQ(PostureMessage(kClosing, controller, reading, true, false),
                  kClosing + " - 6ES7 151-8AB01-0AB0 - " + c.modeName +
                      ", switch RUN-P, protection level 1 - baseline recorded");
    }
}

TEST(PostureReading, ListsNotGivenLeaveTheirChannelsOut) {
    ControllerPosture controller;
    // An outcome that was filled in supplies the reason shown in parentheses. The mode and the
    // protection record themselves stay empty, and that is enough to remove their channels.
    controller.modeOutcome = {true, S7Failure(0x0010D402), "error 0xD402"};
    controller.protectionOutcome = {true, S7Failure(0x00108104), "error 0x8104"};
    controller.orderNumber = "6ES7 315-2EH14-0AB0";
    PostureReading reading = EvaluatePosture(controller, SampleBlock(), nullptr);
    // Six of the nine channels go: CPU Running with the mode, and Mode Switch, Protection Level,
    // Program Changed, Hardware Changed and Protection Lowered with the protection record. The
    // three about the block depend on neither.
    EXPECT_EQ(Values(reading), (std::vector<ChannelValue>{{"Block Changed", 0, false},
                                                          {"Block Know-How Protected", 0, false},
                                                          {"Block Checksum", 0x3A5F, false}}));
    // The ending names what was compared, "unchanged: block", because a bare "no changes" would
    // seem to cover the parts that were not.
    EXPECT_EQ(PostureMessage(kClosing, controller, reading, false, false),
              kClosing +
                  " - 6ES7 315-2EH14-0AB0 - not given by the controller: CPU mode (error 0xD402), "
                  "protection and checksums (error 0x8104) - CPU mode not checked; program, hardware and protection "
                  "level not "
                  "compared; unchanged: block");
    EXPECT_EQ(
        NotCheckedParts(controller, false),
        (std::vector<std::string>{"CPU mode not checked", "program, hardware and protection level not compared"}));
    EXPECT_TRUE(NotCheckedParts(controller, true).empty());

    // The connection lost on the first list: the others were never asked.
    ControllerPosture lost;
    lost.modeOutcome = {true, S7Failure(0x0108), "TCP : connection closed by the peer"};
    reading = EvaluatePosture(lost, SampleBlock(), nullptr);
    // Lists without an outcome of their own are given as (not read), and the order number joins
    // them because it is empty too.
    EXPECT_EQ(PostureMessage(kClosing, lost, reading, true, false),
              kClosing +
                  " - not given by the controller: CPU mode (TCP : connection closed by the peer), "
                  "protection and checksums (not read), order number (not read) - CPU mode not checked; program, "
                  "hardware and protection level not compared; baseline recorded");

    // Only the order number refused: every channel stays.
    ControllerPosture noIdentity = SampleController();
    // The order number leaves its usual place after the closing message and turns up among the
    // parts not given. No check depends on it, so no "not checked" text follows.
    noIdentity.orderNumber.reset();
    noIdentity.identificationOutcome = {true, S7Failure(0x0010D402), "error 0xD402"};
    reading = EvaluatePosture(noIdentity, SampleBlock(), nullptr);
    EXPECT_EQ(Values(reading).size(), 9u);
    EXPECT_EQ(PostureMessage(kClosing, noIdentity, reading, true, false),
              kClosing +
                  " - RUN, switch RUN-P, protection level 1 - not given by the controller: order number "
                  "(error 0xD402) - baseline recorded");
}

TEST(PostureReading, LogoIsAskedNothing) {
    const ControllerPosture none;
    const PostureReading reading = EvaluatePosture(none, SampleBlock(), nullptr);
    EXPECT_EQ(Values(reading).size(), 3u);
    // As little is filled in as after a lost connection, but the LOGO! flag turns the gaps into a
    // plain list, without reasons and without a word on checks left out.
    EXPECT_EQ(PostureMessage("(SPS) Pump house - Block-Info: DB=1 / VM memory", none, reading, true, true),
              "(SPS) Pump house - Block-Info: DB=1 / VM memory - not read from a LOGO!: CPU mode, protection and "
              "checksums, order number - baseline recorded");
}

TEST(PostureReading, MessageIsOneLineOfAtMost2000Characters) {
    ControllerPosture controller = SampleController();
    // The length passed covers both line end characters. They have to come out escaped, or the
    // message would break into several lines.
    controller.orderNumber = std::string("6ES7\r\n", 6);
    const std::string longClosing(1990, 'x');
    const PostureReading reading = EvaluatePosture(controller, SampleBlock(), nullptr);
    const std::string message = PostureMessage(longClosing, controller, reading, true, false);
    EXPECT_EQ(message.size(), 2000u);
    EXPECT_TRUE(message.ends_with("..."));
    EXPECT_EQ(PostureMessage(kClosing, controller, reading, true, false),
              kClosing + " - 6ES7\\x0D\\x0A - RUN, switch RUN-P, protection level 1 - baseline recorded");
}

// At the limit: 2000 characters stay whole, 2001 are cut to 2000 ending "...".
TEST(PostureReading, MessageCutExactlyAtTheLimit) {
    const ControllerPosture controller = SampleController();
    const PostureReading reading = EvaluatePosture(controller, SampleBlock(), nullptr);
    // What follows the closing message and its " - ".
    const std::size_t rest = PostureMessage("", controller, reading, true, false).size() + 3;
    const std::string exactly = PostureMessage(std::string(2000 - rest, 'x'), controller, reading, true, false);
    EXPECT_EQ(exactly.size(), 2000u);
    EXPECT_TRUE(exactly.ends_with("baseline recorded"));
    const std::string over = PostureMessage(std::string(2001 - rest, 'x'), controller, reading, true, false);
    EXPECT_EQ(over.size(), 2000u);
    // The longer text has one more x in front and is otherwise the same, so putting an x before
    // the shorter one must give the same first 1997 characters.
    EXPECT_EQ(over.substr(0, 1997), ("x" + exactly).substr(0, 1997));
    // Of 2001 characters 1997 stay, so the last four, "rded", give way to the three dots.
    EXPECT_TRUE(over.ends_with("baseline reco...")) << over.substr(1980);
}

}  // namespace
}  // namespace vondrik
