// Posture runs (--posture) as a monitor runs them: the vondrik program with
// the real ostrel library against plcsim over loopback TCP, the simulator's
// mode, switch, protection levels, checksums, refusals and block changed
// between runs. Every test compares the whole standard output; the baseline
// file and the trace are compared where they are the point.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_output.h"
#include "files.h"
#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

using Lines = std::vector<std::string>;
using Arguments = std::vector<std::string>;

// An S7-300 with the real CPU's lists (the simulator's defaults: RUN, switch
// RUN-P, protection level 1, the real checksums and order number) and DB 20.
constexpr std::string_view kClock = "clock 2025-03-14 10:30:15\n";
// The doubled backslash before each newline leaves a real backslash in the text, which carries one
// block entry over three script lines. Expected readings elsewhere follow from these fields: flags
// 0x42 become 01000010, version 0x12 becomes 1.2 and checksum 0x3A5F stays the number 14943.
// Changing a field here means changing the trace and the change texts too.
constexpr std::string_view kDb20 =
    "block DB 20 flags=0x42 lang=5 mc7=120 load=218 local=6 sbb=38 checksum=0x3A5F version=0x12 \\\n"
    "  code-date=2023-11-02 14:05:09.250 intf-date=2023-10-30 08:00:00.000 \\\n"
    "  author=ACME family=PUMPS header=DB_PUMP\n";

// Builds a simulator script as clock, block, extra. Nothing is put between the pieces, so a block
// or extra passed in has to end its own lines with a newline, or the next entry would run into it.
std::string Plc(std::string_view extra = "", std::string_view block = kDb20) {
    return std::string(kClock) + std::string(block) + std::string(extra);
}

// The text after the slash comes from the profile's "* DB.20: Recipe data" line, so this constant
// and Press3Profile must change together.
const std::string kClosing = "(SPS) Press 3 - Block-Info: DB=20 / Recipe data";
const std::string kOrderNumber = "6ES7 151-8AB01-0AB0";
// Put together from two lists: the mode comes from 0x0424, the switch and the protection level
// from 0x0132. Refusing one of them therefore removes just its part of this text.
const std::string kRunState = "RUN, switch RUN-P, protection level 1";
// Formed from the profile's file name and the block argument: Press3.Prf with "DB=20," gives
// Press3.DB20.Baseline.
const std::string kBaselineName = "Press3.DB20.Baseline";

// Joins the four parts with " - ". It fits a DB 20 run in which the order number was read; tests
// where a list is missing or another block is asked spell out their text themselves.
std::string Message(const std::string& state, const std::string& ending) {
    return kClosing + " - " + kOrderNumber + " - " + state + " - " + ending;
}

// The extra lines go in after the SPS entries and before the description. The trace test uses this
// place for its SPS-Profile line.
std::string Press3Profile(const std::string& address, const Lines& extra = {}) {
    Lines lines{"IP-Addr....: " + address, "SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-Type...: S7 - 300"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.insert(lines.end(), {"Description: Press 3", "* DB.20: Recipe data"});
    return CrLfLines(lines);
}

// DB 20 of kDb20 in a run that recorded or matched its baseline.
PostureValues Unchanged(long cpuRunning = 1, long modeSwitch = 2, long protectionLevel = 1) {
    // The three arguments are the plain readings of mode, switch and level. The comparison flags
    // are 0 both for a first run that records and for a later run that finds no difference, so one
    // set of values serves both; tests then alter or reset single members.
    PostureValues values;
    values.cpuRunning = cpuRunning;
    values.modeSwitch = modeSwitch;
    values.protectionLevel = protectionLevel;
    values.programChanged = 0;
    values.hardwareChanged = 0;
    values.blockChanged = 0;
    values.knowHowProtected = 0;
    values.blockChecksum = 0x3A5F;
    values.protectionLowered = 0;
    return values;
}

void ExpectOrderly(const ProcessResult& result, const std::string& out) {
    // Exit code 0 is also expected when the document is an error entry, such as an unreadable
    // baseline or a refused block: the failure is told in the output, not by the exit code.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, out);
}

// The three lists, in order, each asked once.
void ExpectTheThreeLists(const SimulatedPlc& plc) {
    const std::vector<plcsim::RequestRecord> requests = plc.SzlRequests();
    // A fatal check, because the lines below index three elements. It leaves this helper alone;
    // the calling test goes on.
    ASSERT_EQ(requests.size(), 3u);
    // In order these are the CPU mode, then protection and checksums, then the order number. The
    // order matters to the test with the silent controller, where the first list fails and the
    // other two are given as not read.
    EXPECT_EQ(requests[0].szl_id, 0x0424);
    EXPECT_EQ(requests[0].szl_index, 0);
    EXPECT_EQ(requests[1].szl_id, 0x0132);
    EXPECT_EQ(requests[1].szl_index, 4);
    EXPECT_EQ(requests[2].szl_id, 0x0111);
    EXPECT_EQ(requests[2].szl_index, 1);
}

// Reads the file's bytes as they are, so comparing two results also notices a changed line ending.
// The name is fixed, so it serves tests that use Press3.Prf and DB 20.
std::string BaselineText(const SensorBase& base) { return ReadFileBytes(base.Dir() / kBaselineName); }

// ---- Channels --------------------------------------------------------------

TEST(PostureRunTest, EveryChannelInRunAndStopInEachDialect) {
    // The CPU channel is 1 in RUN and 0 in both STOP and STARTUP, while the message keeps the
    // exact mode. Mode and switch are separate readings: in the fifth row the CPU is stopped and
    // the switch still stands at RUN-P, so the channels are 0 and 2.
    const struct {
        Dialect dialect;
        const char* plcExtra;
        const char* block;
        PostureValues values;
        std::string state;
    } cases[] = {
        {Dialect::Xml, "", "", Unchanged(), kRunState},
        {Dialect::Statistic, "", "", Unchanged(), kRunState},
        {Dialect::Context, "", "", Unchanged(), kRunState},
        {Dialect::Xml, "cpu-mode stop\nmode-switch stop\n", "", Unchanged(0, 3),
         "STOP (internal), switch STOP, protection level 1"},
        {Dialect::Statistic, "cpu-mode stop previous=run\n", "", Unchanged(0),
         "STOP (internal), switch RUN-P, protection level 1"},
        {Dialect::Context, "cpu-mode startup\n", "", Unchanged(0),
         "STARTUP (complete restart), switch RUN-P, protection level 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DialectOption(c.dialect) + " " + c.plcExtra);
        // Simulator and directory are new for each row. With no baseline left from the row before,
        // each run ends in "baseline recorded".
        SimulatedPlc plc(Plc(c.plcExtra));
        SensorBase base;
        // The simulator has to exist first, because the profile carries its address.
        base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
        ExpectOrderly(base.Run({DialectOption(c.dialect), "--posture", "Press3.Prf", "DB=20,"}),
                      PostureDocument(c.dialect, c.values, Message(c.state, "baseline recorded")));
        ExpectTheThreeLists(plc);
        // The block is asked for once per run; the posture reading adds its lists to that one
        // query and does not repeat it.
        EXPECT_EQ(plc.BlockInfoRequests().size(), 1u);
        EXPECT_TRUE(plc.ReceivedClockRequest());
        EXPECT_FALSE(base.TraceExists());
    }
}

TEST(PostureRunTest, KnowHowProtectionAndChecksumOfTheBlock) {
    // The second argument replaces DB 20, so this controller script holds FB 3 alone. security=3
    // is what sets the know-how channel to 1; DB 20 names no security and is expected to give 0.
    SimulatedPlc plc(Plc("", "block FB 3 flags=0x01 security=3 checksum=0xFFFF\n"));
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    PostureValues values = Unchanged();
    values.knowHowProtected = 1;
    // 0xFFFF is the largest 16-bit checksum. Expecting 65535 makes sure it is not taken for a
    // signed value, which would come out as -1.
    values.blockChecksum = 65535;
    // The profile has a name for DB 20 but none for FB 3, so the message shows the argument as
    // given, with its comma, and no slash and name after it.
    ExpectOrderly(base.Run({"--posture", "--dialect=context", "Press3.Prf", "FB=3,"}),
                  PostureDocument(Dialect::Context, values,
                                  "(SPS) Press 3 - Block-Info: FB=3, - " + kOrderNumber + " - " + kRunState +
                                      " - baseline recorded"));
    EXPECT_TRUE(std::filesystem::exists(base.Dir() / "Press3.FB3.Baseline"));
}

TEST(PostureRunTest, EachProtectionLevelAndSwitchPosition) {
    // The expected level equals the valid= value in each row, not key= or param=: key=1 param=3
    // valid=3 gives 3. The switch positions count from 0 for undefined through run, run-p and stop
    // to 4 for mres. The CPU stays in RUN throughout, so a switch at STOP does not change the mode
    // reading.
    const struct {
        const char* plcExtra;
        long modeSwitch;
        long level;
        const char* state;
    } cases[] = {
        {"mode-switch undefined\nprotection key=1 param=0 valid=1\n", 0, 1,
         "RUN, switch undefined, protection level 1"},
        {"mode-switch run\nprotection key=2 param=0 valid=2\n", 1, 2, "RUN, switch RUN, protection level 2"},
        {"mode-switch run-p\nprotection key=1 param=3 valid=3\n", 2, 3, "RUN, switch RUN-P, protection level 3"},
        {"mode-switch stop\nprotection key=3 param=2 valid=3\n", 3, 3, "RUN, switch STOP, protection level 3"},
        {"mode-switch mres\nprotection valid=2\n", 4, 2, "RUN, switch MRES, protection level 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plcExtra);
        SimulatedPlc plc(Plc(c.plcExtra));
        SensorBase base;
        base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
        ExpectOrderly(base.Run({"--posture", "--dialect=context", "Press3.Prf", "DB=20,"}),
                      PostureDocument(Dialect::Context, Unchanged(1, c.modeSwitch, c.level),
                                      Message(c.state, "baseline recorded")));
    }
}

// ---- Changes against the baseline ------------------------------------------

TEST(PostureRunTest, ChangeGoesRedStaysRedAndReturnsToZeroAfterAccept) {
    // A pointer to member picks the flag that a row expects to turn to 1. The block row has none
    // because it alters two values, the flag and the checksum itself. Its change text names the
    // fields that differ; the interface date, author, family and header are the same in both
    // versions and must not show up.
    const struct {
        const char* name;
        std::string changedPlc;
        std::optional<long> PostureValues::*channel;  // nothing: the block
        std::string change;
    } cases[] = {
        {"program", Plc("checksums program=8401D6C3\n"), &PostureValues::programChanged,
         "program checksum 8401D6B2 -> 8401D6C3"},
        {"hardware", Plc("checksums hardware=BC04A3D6\n"), &PostureValues::hardwareChanged,
         "hardware checksum BC04A3D5 -> BC04A3D6"},
        {"block",
         Plc("",
             "block DB 20 flags=0x42 lang=5 mc7=122 load=220 local=6 sbb=38 checksum=0x3A60 version=0x13 \\\n"
             "  code-date=2024-01-05 07:00:00.000 intf-date=2023-10-30 08:00:00.000 \\\n"
             "  author=ACME family=PUMPS header=DB_PUMP\n"),
         nullptr,
         "block checksum 3A5F -> 3A60, block code date 2023/11/02 -> 2024/01/05, block load size 218 -> 220, "
         "block MC7 size 120 -> 122, block version 1.2 -> 1.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPlc plc(Plc());
        SensorBase base;
        base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
        // No dialect is given here, and the XML document is expected, which pins XML as the
        // default.
        const Arguments posture{"--posture", "Press3.Prf", "DB=20,"};
        ExpectOrderly(base.Run(posture),
                      PostureDocument(Dialect::Xml, Unchanged(), Message(kRunState, "baseline recorded")));
        // Kept to prove later that runs which find a change leave the file byte for byte as it
        // was.
        const std::string recorded = BaselineText(base);
        // An unchanged second run has to come before the change. It shows that the recorded file
        // can be read back and matches, so the red result below is due to the new configuration.
        ExpectOrderly(base.Run(posture), PostureDocument(Dialect::Xml, Unchanged(), Message(kRunState, "no changes")));

        // Alters the running simulator. The profile is not written again, so it must keep its
        // address.
        plc.Reconfigure(c.changedPlc);
        PostureValues changed = Unchanged();
        if (c.channel) {
            changed.*c.channel = 1;
        } else {
            // The checksum channel carries the current reading, not the recorded one, so it moves
            // to 0x3A60 while the flag goes to 1.
            changed.blockChanged = 1;
            changed.blockChecksum = 0x3A60;
        }
        const std::string red = PostureDocument(Dialect::Xml, changed, Message(kRunState, "changed: " + c.change));
        ExpectOrderly(base.Run(posture), red);
        // Never rewritten on its own: the next run is still red.
        ExpectOrderly(base.Run(posture), red);
        EXPECT_EQ(BaselineText(base), recorded);

        // Accepting puts the flags back to 0, but the checksum stays at what the controller has
        // now: 0x3A60 in the block row, 0x3A5F in the other two.
        PostureValues accepted = Unchanged();
        accepted.blockChecksum = changed.blockChecksum;
        ExpectOrderly(base.Run({"--posture", "--accept", "Press3.Prf", "DB=20,"}),
                      PostureDocument(Dialect::Xml, accepted, Message(kRunState, "baseline recorded")));
        EXPECT_NE(BaselineText(base), recorded);
        // Run without --accept, so "no changes" can come only from a comparison with the newly
        // written baseline.
        ExpectOrderly(base.Run(posture), PostureDocument(Dialect::Xml, accepted, Message(kRunState, "no changes")));
    }
}

// A protection level lower than the baseline's is an alarm until accepted;
// a baseline written before levels were recorded raises none.
TEST(PostureRunTest, LoweredProtectionIsAnAlarmUntilAccepted) {
    SimulatedPlc plc(Plc("protection key=3 param=3 valid=3\n"));
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    const Arguments posture{"--posture", "Press3.Prf", "DB=20,"};
    ExpectOrderly(base.Run(posture),
                  PostureDocument(Dialect::Xml, Unchanged(1, 2, 3),
                                  Message("RUN, switch RUN-P, protection level 3", "baseline recorded")));
    const std::string atThree = BaselineText(base);
    // Pins the line's spelling, its line ending and its place before the mode switch. The removal
    // further down searches for the same text.
    EXPECT_NE(atThree.find("\r\nprotection-level=3\r\nmode-switch=2\r\n"), std::string::npos) << atThree;

    // The default script has protection level 1, so the level drops from 3 to 1 while the
    // checksums and the block stay equal. The lowered flag alone turns to 1, and the level channel
    // shows the new 1.
    plc.Reconfigure(Plc());
    PostureValues lowered = Unchanged();
    lowered.protectionLowered = 1;
    ExpectOrderly(base.Run(posture),
                  PostureDocument(Dialect::Xml, lowered, Message(kRunState, "changed: protection level 3 -> 1")));
    ExpectOrderly(base.Run({"--posture", "--accept", "Press3.Prf", "DB=20,"}),
                  PostureDocument(Dialect::Xml, Unchanged(), Message(kRunState, "baseline recorded")));
    ExpectOrderly(base.Run(posture), PostureDocument(Dialect::Xml, Unchanged(), Message(kRunState, "no changes")));

    // The same drop against a baseline without the level: no alarm.
    std::string old = atThree;
    // Cuts the whole line, line ending included, so that no empty line is left behind. The text
    // has to be present: erase throws std::out_of_range when find returns npos.
    old.erase(old.find("protection-level=3\r\n"), std::string("protection-level=3\r\n").size());
    // Puts the level 3 baseline back, now without its level. The file accepted a moment ago holds
    // level 1 and would match anyway, which would prove nothing. The lowered flag is then expected
    // as 0, not as a missing channel.
    base.WriteFile(kBaselineName, old);
    ExpectOrderly(base.Run(posture), PostureDocument(Dialect::Xml, Unchanged(), Message(kRunState, "no changes")));
}

// Both blocks share one profile and one directory, so the block part of the file name is all that
// keeps their baselines apart.
TEST(PostureRunTest, BaselinePerBlockAndOtherBlocksLeaveItAlone) {
    SimulatedPlc plc(Plc("", std::string(kDb20) + "block FB 3 flags=0x01\n"));
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    ASSERT_EQ(base.Run({"--posture", "Press3.Prf", "DB=20,"}).exitCode, 0);
    const std::string db20 = BaselineText(base);
    // Uses --accept on purpose: even a run told to replace its baseline must write FB 3's file and
    // leave DB 20's bytes alone.
    ASSERT_EQ(base.Run({"--posture", "--accept", "Press3.Prf", "FB=3,"}).exitCode, 0);
    EXPECT_EQ(BaselineText(base), db20);
    EXPECT_TRUE(std::filesystem::exists(base.Dir() / "Press3.FB3.Baseline"));
    // A run without --posture reads no list and writes no baseline.
    SensorBase plain;
    // A second directory, because the first already holds a DB 20 baseline and the check for a
    // missing file would fail there.
    plain.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    // The simulator is shared with the two posture runs above and still counts their lists, so the
    // test compares the count before and after instead of expecting zero.
    const std::size_t listsBefore = plc.SzlRequests().size();
    // The normal run's value is the block's flags byte as eight binary digits: 0x42 is 0100 0010.
    ExpectOrderly(plain.Run({"Press3.Prf", "DB=20,"}), MeasuredDocument(Dialect::Xml, "01000010", kClosing));
    EXPECT_EQ(plc.SzlRequests().size(), listsBefore);
    EXPECT_FALSE(std::filesystem::exists(plain.Dir() / kBaselineName));
}

TEST(PostureRunTest, UnreadableBaselineIsReportedAndKept) {
    const std::string damaged = "recorded=yesterday\r\nprogram-checksums=84 01\r\n";
    SimulatedPlc plc(Plc());
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    base.WriteFile(kBaselineName, damaged);
    const std::string path = SensorPath(SensorBase::Sensor(), base.Dir().Path(), kBaselineName);
    // The reading stands without the comparison's channels.
    PostureValues uncompared = Unchanged();
    // Four channels need a baseline and drop out. Mode, switch, level, know-how protection and
    // checksum come from the controller and are still reported beside the error text.
    uncompared.programChanged.reset();
    uncompared.hardwareChanged.reset();
    uncompared.blockChanged.reset();
    uncompared.protectionLowered.reset();
    for (const Dialect dialect : {Dialect::Xml, Dialect::Context}) {
        ExpectOrderly(base.Run({DialectOption(dialect), "--posture", "Press3.Prf", "DB=20,"}),
                      ErrorEntryDocument(dialect,
                                         "Posture baseline " + path +
                                             " unreadable: line 2: invalid program-checksums (delete it or "
                                             "run with --accept)",
                                         PostureChannels(dialect, uncompared)));
        // Checked after each run, since a run that replaced the damaged file would let the next
        // dialect find a good baseline.
        EXPECT_EQ(BaselineText(base), damaged);
    }
    // Only --accept replaces it.
    ExpectOrderly(base.Run({"--posture", "--accept", "Press3.Prf", "DB=20,"}),
                  PostureDocument(Dialect::Xml, Unchanged(), Message(kRunState, "baseline recorded")));
    // Shows that the replacement is readable and matches, not merely that a file was written.
    ExpectOrderly(base.Run({"--posture", "Press3.Prf", "DB=20,"}),
                  PostureDocument(Dialect::Xml, Unchanged(), Message(kRunState, "no changes")));
}

// ---- Lists the controller does not give ------------------------------------

TEST(PostureRunTest, RefusedListLeavesItsChannelsOut) {
    // Starts from the defaults of PostureValues and adds the checksum. The block query is separate
    // from the lists, so this reading survives even when all three are refused.
    PostureValues blockOnly;
    blockOnly.blockChecksum = 0x3A5F;
    // Without the mode list one channel goes. The switch, level and checksum comparisons rest on
    // list 0x0132 and stay.
    PostureValues withoutMode = Unchanged();
    withoutMode.cpuRunning.reset();
    PostureValues withoutProtection = blockOnly;
    withoutProtection.cpuRunning = 1;
    // A refused list is named with its error code in the message, and what depended on it is given
    // as not checked or not compared. Refusing 0x0111 costs text alone, because no channel holds
    // the order number. The baseline is recorded in each row from what could be read.
    const struct {
        const char* plcExtra;
        PostureValues values;
        std::string message;
    } cases[] = {
        {"szl-error 0x0132 0xD402\n", withoutProtection,
         kClosing + " - " + kOrderNumber +
             " - RUN - not given by the controller: protection and checksums "
             "(error 0xD402) - program, hardware and protection level not compared; baseline recorded"},
        {"szl-error 0x0424 0x8104\n", withoutMode,
         kClosing + " - " + kOrderNumber +
             " - switch RUN-P, protection level 1 - not given by the controller: "
             "CPU mode (error 0x8104) - CPU mode not checked; baseline recorded"},
        {"szl-error 0x0111 0xD402\n", Unchanged(),
         kClosing + " - " + kRunState +
             " - not given by the controller: order number (error 0xD402) - "
             "baseline recorded"},
        {"szl-error 0x0424 0xD402\nszl-error 0x0132 0xD402\nszl-error 0x0111 0xD402\n", blockOnly,
         kClosing + " - not given by the controller: CPU mode (error 0xD402), protection and checksums "
                    "(error 0xD402), order number (error 0xD402) - CPU mode not checked; program, hardware and "
                    "protection level not "
                    "compared; baseline recorded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plcExtra);
        SimulatedPlc plc(Plc(c.plcExtra));
        SensorBase base;
        base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
        ExpectOrderly(base.Run({"--posture", "--dialect=statistic", "Press3.Prf", "DB=20,"}),
                      PostureDocument(Dialect::Statistic, c.values, c.message));
        // A refusal is an answer, so the connection goes on and the remaining lists are still
        // asked, even in the row where all three are refused.
        ExpectTheThreeLists(plc);
    }
}

// A controller that stops answering on a list costs one request bound: the
// client closes the connection, and the lists after it are not asked.
TEST(PostureRunTest, SilentListEndsTheListsWithinOneRequestBound) {
    SimulatedPlc plc(Plc("fault szl silent\n"));
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    PostureValues blockOnly;
    blockOnly.blockChecksum = 0x3A5F;
    // The result is kept because its run time is checked below as well as its output.
    const ProcessResult result = base.Run({"--posture", "--dialect=context", "Press3.Prf", "DB=20,"});
    ExpectOrderly(
        result, PostureDocument(Dialect::Context, blockOnly,
                                kClosing + " - not given by the controller: CPU mode (TCP : no complete "
                                           "answer within the request time bound of 3000 ms), protection "
                                           "and checksums (not read), order number (not read) - CPU mode "
                                           "not checked; program, hardware and protection level not compared; baseline "
                                           "recorded"));
    EXPECT_EQ(plc.SzlRequests().size(), 1u);
    // One wait takes at least the 3000 ms of the request bound. If each of the three lists were
    // waited for, the run would need 9000 ms, so the limit of 8000 ms tells the two apart and
    // leaves 5000 ms for starting, connecting and the block query.
    EXPECT_GE(result.wallTime.count(), 3000);
    EXPECT_LT(result.wallTime.count(), 8000);
}

TEST(PostureRunTest, LogoGetsNoSzlRead) {
    // Written out without Plc because this script needs its own addressing and model entries. The
    // profile must match it: local 0x1000 is 10.00 there and remote 0x2000 is 20.00.
    SimulatedPlc plc("tsap local=0x1000 remote=0x2000\nmodel logo\n" + std::string(kClock) +
                     "block DB 1 flags=0x01 lang=5 mc7=850 load=40 sbb=30 checksum=0x4C1D version=0x10\n");
    SensorBase base;
    base.WriteFile("Logo.Prf", CrLfLines({"IP-Addr....: " + plc.Address(), "SPS-Rack...: 0", "SPS-Slot...: 0",
                                          "SPS-Type...: LOGO!", "SPS-Local..: 10.00", "SPS-Remote.: 20.00",
                                          "Description: Pump house", "* DB.1: VM memory"}));
    PostureValues values;
    values.blockChecksum = 0x4C1D;
    // Both runs share one directory: the first records the baseline and the second compares with
    // it. The block alone is enough for a baseline, and the channels are the same both times.
    for (const char* ending : {"baseline recorded", "no changes"}) {
        ExpectOrderly(base.Run({"--posture", "Logo.Prf", "DB=1,"}),
                      PostureDocument(Dialect::Xml, values,
                                      std::string("(SPS) Pump house - Block-Info: DB=1 / VM memory - not read from a "
                                                  "LOGO!: CPU mode, protection and checksums, order number - ") +
                                          ending));
    }
    EXPECT_TRUE(plc.SzlRequests().empty());
    // An S7-300 posture run does ask for the clock, so this is a second request that a LOGO! is
    // spared.
    EXPECT_FALSE(plc.ReceivedClockRequest());
    EXPECT_TRUE(std::filesystem::exists(base.Dir() / "Logo.DB1.Baseline"));
}

// The block query comes before the lists. When it is refused the run ends with its error entry, so
// no list is asked and no baseline appears for a block that was never read.
TEST(PostureRunTest, RefusedBlockQueryAsInANormalRun) {
    SimulatedPlc plc(Plc());
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    ExpectOrderly(base.Run({"--posture", "Press3.Prf", "DB=99,"}),
                  ErrorEntryDocument(Dialect::Xml,
                                     "Block-Info: SPS CPU : Error 0xD209 (At least) one of the given "
                                     "blocks not found on the module"));
    EXPECT_TRUE(plc.SzlRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(base.Dir() / "Press3.DB99.Baseline"));
}

// ---- Trace -----------------------------------------------------------------

TEST(PostureRunTest, TestProfileTracesEveryListAndTheBaseline) {
    // Refusing one of the three lists lets a single trace show both forms: decoded fields with a
    // dump for an answer, and one error line for a refusal.
    SimulatedPlc plc(Plc("szl-error 0x0111 0xD402\n"));
    SensorBase base;
    const std::string address = plc.Address();
    base.WriteFile("Profiler.Prf", Press3Profile(address, {"SPS-Profile: Press3.Prf"}));
    ExpectOrderly(
        base.Run({"--posture", "--dialect=context", "Profiler.Prf", "DB=20,"}),
        PostureDocument(Dialect::Context, Unchanged(),
                        kClosing + " - " + kRunState +
                            " - not given by the controller: order number (error 0xD402) - baseline recorded"));
    // The baseline takes the name of the profile given on the command line, Profiler.Prf, although
    // the trace shows the parameters with Press3.Prf from the SPS-Profile line.
    const std::string baselinePath = SensorPath(SensorBase::Sensor(), base.Dir().Path(), "Profiler.DB20.Baseline");
    // Everything up to the end of the block query. The dump holds the block's numbers with the low
    // byte first: 78 00 00 00 is the MC7 size 120, DA 00 00 00 the load size 218 and 5F 3A the
    // checksum 3A5F.
    const Lines opening{
        "ZRN Vondrik Ver 3.2 / 18.01.22",
        "ZRN Params: Press3.Prf DB=20,",
        "ZRN IP=" + address + ",SPS=S7-300",
        "SPS Starting Connection...",
        "SPS Connection-Type: PG",
        "SPS Unit Connection: OK",
        "SPS Connected: " + address + " Rack=0, Slot=2",
        "PDU Requested = 480",
        "PDU Negotiated = 240",
        "PDU Date/Time: 14.03.25 10:30",
        "SPS Block-Info: OK",
        "Block Type......: DB",
        "Block Number.: 20",
        "Block Lang.....: DB",
        "Block Flags.....: 01000010",
        "MC7 Size........: 120",
        "Load Size.......: 218",
        "Local Data.....: 6",
        "SBB Length...: 38",
        "CheckSum.....: $3A5F",
        "Version..........: 1.2",
        "Code Date.....: 2023/11/02",
        "Intf.Date........: 2023/10/30",
        "Author...........: ACME",
        "Family............: PUMPS",
        "Header..........: DB_PUMP",
        "DMP 0A 00 00 00 14 00 00 00 05 00 00 00 42 00 00 00   ............B...",
        "DMP 78 00 00 00 DA 00 00 00 06 00 00 00 26 00 00 00   x...............",
        "DMP 5F 3A 00 00 12 00 00 00 32 30 32 33 2F 31 31 2F   _.......2023.11.",
        "DMP 30 32 00 32 30 32 33 2F 31 30 2F 33 30 00 41 43   02.2023.10.30.AC",
        "DMP 4D 45 00 00 00 00 00 50 55 4D 50 53 00 00 00 00   ME.....PUMPS....",
        "DMP 44 42 5F 50 55 4D 50 00 00  .. .. .. .. ..",
        "Block Security..: 0",
    };
    // These dumps have the high byte first, unlike the block's. Eight header bytes give ID, index,
    // record length and count, then the record follows: 00 14 is 20, so the first dump has 8 + 20
    // = 28 bytes, and 00 28 is 40, so the second has 48. In the second, the values after the index
    // 00 04 are key level, parameter level, valid level and switch.
    const Lines lists{
        "SPS SZL 0424 Index 0000: OK",
        "SZL-ID.........: 0424",
        "SZL Index......: 0000",
        "Record Length..: 20",
        "Record Count...: 1",
        "CPU Mode.......: 8 (RUN)",
        "Previous Mode..: 0",
        // The record's time stamp is the simulator's clock in BCD.
        "DMP 04 24 00 00 00 14 00 01 51 42 FF 08 00 00 00 00   .$......QB......",
        "DMP 00 00 00 00 25 03 14 10 30 15 00 06  .. ..",
        "SPS SZL 0132 Index 0004: OK",
        "SZL-ID.........: 0132",
        "SZL Index......: 0004",
        "Record Length..: 40",
        "Record Count...: 1",
        "Key Level......: 1",
        "Param Level....: 0",
        "Valid Level....: 1",
        "Mode Switch....: 2 (RUN-P)",
        "HW Checksums...: BC04A3D5",
        "Prog Checksums.: 8401D6B2",
        "DMP 01 32 00 04 00 28 00 01 00 04 00 01 00 00 00 01   .2..............",
        "DMP 00 02 00 00 00 00 56 56 BC 04 A3 D5 84 01 D6 B2   ......VV........",
        "DMP 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   ................",
        "SPS SZL 0111 Index 0001 --> SPS CPU : Error 0xD402 Information function unavailable",
    };
    // The baseline is dealt with before the connection is ended, and the trace has to show that
    // order.
    const Lines ending{"ZRN Baseline: " + baselinePath, "ZRN Baseline recorded", "SPS Ending Connection..."};
    Lines all = opening;
    all.insert(all.end(), lists.begin(), lists.end());
    all.insert(all.end(), ending.begin(), ending.end());
    // One comparison over the joined text, so a line that is added, missing or out of place fails
    // too.
    EXPECT_EQ(base.StrippedTrace(), CrLfLines(all));

    // The next run compares: unchanged, then changed.
    ASSERT_EQ(base.Run({"--posture", "Profiler.Prf", "DB=20,"}).exitCode, 0);
    // The search text stops after "(recorded " because the time that follows depends on when the
    // test runs.
    EXPECT_NE(base.StrippedTrace().find("ZRN Baseline: " + baselinePath + "\r\nZRN Baseline unchanged (recorded "),
              std::string::npos);
    plc.Reconfigure(Plc("checksums program=8401D6C3\n"));
    ASSERT_EQ(base.Run({"--posture", "Profiler.Prf", "DB=20,"}).exitCode, 0);
    EXPECT_NE(base.StrippedTrace().find("ZRN Baseline changed: program checksum 8401D6B2 -> 8401D6C3\r\n"),
              std::string::npos);
    // A damaged one.
    base.WriteFile("Profiler.DB20.Baseline", "x\r\n");
    // This damage is of another kind than a bad value: the line has no "=" at all. The run must
    // still exit with 0.
    ASSERT_EQ(base.Run({"--posture", "Profiler.Prf", "DB=20,"}).exitCode, 0);
    EXPECT_NE(base.StrippedTrace().find("ZRN Baseline unreadable: line 1 has no \"=\"\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vondrik::test
