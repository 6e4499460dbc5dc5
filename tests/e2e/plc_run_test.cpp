// The sensor at work as a monitor runs it: the vondrik program with the real
// ostrel library against the plcsim controller over loopback TCP. Every test
// compares the whole standard output and, for the test profile, the whole
// trace (times checked and stripped). Connection failures against a port
// where no controller listens are covered by frame_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

using Lines = std::vector<std::string>;
using Arguments = std::vector<std::string>;

// An S7-300 in rack 0, slot 2 with a fixed clock and one block of each type,
// each with flags of its own so that a mixed-up block shows in the channels.
constexpr std::string_view kPress3Plc =
    "clock 2025-03-14 10:30:15\n"
    "block DB 20 flags=0x42 lang=5 mc7=120 load=218 local=6 sbb=38 checksum=0x3A5F version=0x12 \\\n"
    "  code-date=2023-11-02 14:05:09.250 intf-date=2023-10-30 08:00:00.000 \\\n"
    "  author=ACME family=PUMPS header=DB_PUMP\n"
    "block OB 1 flags=0x85\n"
    "block FB 3 flags=0x01\n"
    "block FC 5 flags=0x09\n"
    "block SFC 46 flags=0x20\n"
    "block SFB 4 flags=0x10\n"
    "block SDB 0 flags=0x02\n";

// DB 20 with nothing but its flags: its trace has default fields and no dump.
constexpr std::string_view kPlainDb20 = "block DB 20 flags=0x42 load=0\n";
// It ends with a line feed, as the other configuration pieces do, so the tests can join them with
// "+". The trace shows this clock as "14.03.25 10:30", without the seconds.
constexpr std::string_view kFixedClock = "clock 2025-03-14 10:30:15\n";

// The description replaces the comma of the selection: "DB=20," becomes "DB=20 / Recipe data".
// Selections without a description line in the profile keep their comma.
const std::string kDb20Message = "(SPS) Press 3 - Block-Info: DB=20 / Recipe data";

// The profile of press 3 pointing at address; extra lines stand before the
// description. The test profile adds "SPS-Profile: Press3.Prf".
std::string Press3Profile(const std::string& address, const Lines& extra = {}) {
    // The type is written "S7 - 300" here and appears as "S7-300" in the trace, which is the
    // default of TraceOpening. The connection type "P" is traced as "PG".
    Lines lines{"; Press 3, hall B", "IP-Addr....: " + address, "SPS-Rack...: 0",
                "SPS-Slot...: 2",    "SPS-Type...: S7 - 300",   "SPS-ConTyp.: P"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.insert(lines.end(), {"Description: Press 3", "* DB.20: Recipe data", "* FB.3: Clamp control"});
    return CrLfLines(lines);
}

std::string TestProfile(const std::string& address, const Lines& extra = {}) {
    // The name given here replaces the real profile name in the trace: a run with Profiler.Prf and
    // DB=20, is traced as "ZRN Params: Press3.Prf DB=20,". Without this line the name is empty and
    // the text starts with a blank, as the test of the connection types expects.
    Lines lines{"SPS-Profile: Press3.Prf"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return Press3Profile(address, lines);
}

// ---- Trace lines, written out as the sensor's trace shows them --------------

Lines Concat(std::initializer_list<Lines> parts) {
    // The parts are joined in the order given, and that order is the order of the steps in the
    // trace. A single line is passed as a list of one in its own braces.
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// params is the text after "ZRN Params: ", already in the form the sensor shows. The connection
// type is not part of the opening, because a LOGO! run has no such line.
Lines TraceOpening(const std::string& params, const std::string& address,
                   const std::string& controllerType = "S7-300") {
    return {"ZRN Vondrik Ver 3.2 / 18.01.22", "ZRN Params: " + params, "ZRN IP=" + address + ",SPS=" + controllerType,
            "SPS Starting Connection..."};
}

// connectedText starts with the address, followed by rack and slot or by the two TSAPs. The sensor
// asks for 480 bytes and the simulator grants 240 in these tests, for S7 and LOGO! alike.
Lines TraceConnected(const std::string& connectedText) {
    return {"SPS Unit Connection: OK", "SPS Connected: " + connectedText, "PDU Requested = 480",
            "PDU Negotiated = 240"};
}

// A PG connection to rack 0, slot 2 and the clock line.
Lines TraceRackSlotConnection(const std::string& address, const std::string& clock = "14.03.25 10:30") {
    // The clock is read after the connection stands and before the block is queried, so its line
    // closes this group. Its text has day, month, two-digit year, hour and minute.
    return Concat(
        {{"SPS Connection-Type: PG"}, TraceConnected(address + " Rack=0, Slot=2"), {"PDU Date/Time: " + clock}});
}

// The fields of a block configured with its flags alone: every other field
// has the simulator's default, and a load size of 0 dumps nothing.
Lines TracePlainBlock(const std::string& type, const std::string& number, const std::string& language,
                      const std::string& flags) {
    // The labels have uneven numbers of dots and are compared to the character, so they must not
    // be lined up. Author, family and header are empty but keep the blank after their colon. A
    // zero block date appears as 1984/01/01, the day from which S7 counts.
    return {"SPS Block-Info: OK",
            "Block Type......: " + type,
            "Block Number.: " + number,
            "Block Lang.....: " + language,
            "Block Flags.....: " + flags,
            "MC7 Size........: 0",
            "Load Size.......: 0",
            "Local Data.....: 0",
            "SBB Length...: 0",
            "CheckSum.....: $0000",
            "Version..........: 0.0",
            "Code Date.....: 1984/01/01",
            "Intf.Date........: 1984/01/01",
            "Author...........: ",
            "Family............: ",
            "Header..........: "};
}

// The fields of kPlainDb20.
Lines TracePlainDb20() { return TracePlainBlock("DB", "20", "DB", "01000010"); }

// This line marks an orderly end, also after an error that the sensor reports in its document. A
// run that ends with an uncaught failure lacks it, see BlockNumberWithoutCommaFailsAfterTheClock.
const Lines kTraceEnding{"SPS Ending Connection..."};

// ---- Checks ----------------------------------------------------------------

// An orderly end: exit code 0, nothing on standard error, this output.
void ExpectOrderly(const ProcessResult& result, const std::string& out) {
    // Exit code 0 also holds for a refused connection or block query: outside the Nagios dialect
    // the error is part of the document, and the process itself ends normally.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, out);
}

// The controller receives the type as two characters and the number as five decimal digits, so DB
// 20 arrives as "0A" and "00020".
void ExpectBlockRequests(const SimulatedPlc& plc, const std::string& typeChars, const std::string& numberChars) {
    const std::vector<plcsim::RequestRecord> requests = plc.BlockInfoRequests();
    // The size is asserted because requests[0] is read next. The assertion leaves just this
    // helper; the calling test goes on with its remaining checks.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].block_type_chars, typeChars);
    EXPECT_EQ(requests[0].block_number_chars, numberChars);
}

// ---- Normal runs -----------------------------------------------------------

TEST(PlcRunTest, EachBlockTypeInEachDialect) {
    // Each row follows one block from the command line to the request and back to the channels.
    // For "SFC=46," the controller must receive "0D" and "00046", and the configured flags=0x20
    // must come out as "00100000".
    const struct {
        Dialect dialect;
        const char* block;
        const char* typeChars;  // as the controller receives them
        const char* numberChars;
        const char* flags;
        std::string message;
    } cases[] = {
        {Dialect::Xml, "DB=20,", "0A", "00020", "01000010", kDb20Message},
        {Dialect::Statistic, "FB=3,", "0E", "00003", "00000001", "(SPS) Press 3 - Block-Info: FB=3 / Clamp control"},
        {Dialect::Context, "OB=1,", "08", "00001", "10000101", "(SPS) Press 3 - Block-Info: OB=1,"},
        {Dialect::Xml, "FC=5,", "0C", "00005", "00001001", "(SPS) Press 3 - Block-Info: FC=5,"},
        {Dialect::Statistic, "SFC=46,", "0D", "00046", "00100000", "(SPS) Press 3 - Block-Info: SFC=46,"},
        {Dialect::Context, "SFB=4,", "0F", "00004", "00010000", "(SPS) Press 3 - Block-Info: SFB=4,"},
        {Dialect::Xml, "SDB=0,", "0B", "00000", "00000010", "(SPS) Press 3 - Block-Info: SDB=0,"},
        // Any case and any integer form; the profile's "* DB.20:" line does
        // not describe "db.0x14", so the selection stands as written.
        {Dialect::Statistic, "db=0x14,", "0A", "00020", "01000010", "(SPS) Press 3 - Block-Info: db=0x14,"},
        {Dialect::Context, "OB=1,extra", "08", "00001", "10000101", "(SPS) Press 3 - Block-Info: OB=1,extra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + DialectOption(c.dialect));
        // Controller and directory are new for each case. ExpectBlockRequests demands exactly one
        // request, and the check for a missing trace needs a directory without earlier runs.
        SimulatedPlc plc(kPress3Plc);
        SensorBase base;
        base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
        ExpectOrderly(base.Run({DialectOption(c.dialect), "Press3.Prf", c.block}),
                      MeasuredDocument(c.dialect, c.flags, c.message));
        ExpectBlockRequests(plc, c.typeChars, c.numberChars);
        // The clock is read even though this profile writes no trace in which it could appear.
        EXPECT_TRUE(plc.ReceivedClockRequest());
        // Press3.Prf is an ordinary profile. The runs that trace use the file name Profiler.Prf.
        EXPECT_FALSE(base.TraceExists());
    }
}

TEST(PlcRunTest, TestProfileTracesEveryStepAndTheRecord) {
    SimulatedPlc plc(kPress3Plc);
    SensorBase base;
    base.WriteFile("Profiler.Prf", TestProfile(plc.Address()));
    // The "#" and the remark behind it must not disturb the block selection, and neither shows up
    // in the traced parameters below.
    ExpectOrderly(base.Run({"Profiler.Prf", "DB=20,", "#", "after the update"}),
                  MeasuredDocument(Dialect::Xml, "01000010", kDb20Message));
    const std::string address = plc.Address();
    // The dump shows the record in little-endian order: number 20 is 14 00 00 00, flags 0x42 are
    // 42 00 00 00, MC7 size 120 is 78, load size 218 is DA and the checksum 0x3A5F is 5F 3A. The
    // version byte 0x12 is traced as 1.2. Five lines of 16 bytes and one of 9 make the 89 bytes.
    // In the text column "&" (26), "/" (2F) and ":" (3A) appear as dots, while "_" (5F) is shown.
    EXPECT_EQ(base.StrippedTrace(), CrLfLines({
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
                                        // The load size (218) exceeds the record: all 89 bytes.
                                        "DMP 0A 00 00 00 14 00 00 00 05 00 00 00 42 00 00 00   ............B...",
                                        "DMP 78 00 00 00 DA 00 00 00 06 00 00 00 26 00 00 00   x...............",
                                        "DMP 5F 3A 00 00 12 00 00 00 32 30 32 33 2F 31 31 2F   _.......2023.11.",
                                        "DMP 30 32 00 32 30 32 33 2F 31 30 2F 33 30 00 41 43   02.2023.10.30.AC",
                                        "DMP 4D 45 00 00 00 00 00 50 55 4D 50 53 00 00 00 00   ME.....PUMPS....",
                                        "DMP 44 42 5F 50 55 4D 50 00 00  .. .. .. .. ..",
                                        "SPS Ending Connection...",
                                    }));
    ExpectBlockRequests(plc, "0A", "00020");
}

TEST(PlcRunTest, ConnectionTypeRackAndSlotFromTheProfile) {
    // The called TSAP is checked because it carries the connection type, the rack and the slot
    // together. For "S" with rack 1 and slot 3 that is 3 << 8 = 0x0300, plus 1 << 5 = 0x20, plus
    // 3, which gives 0x0323. For "O" with rack 0 and slot 2 it is 0x0202.
    const struct {
        const char* controllerType;
        const char* letter;
        const char* typeName;
        const char* rack;
        const char* slot;
        const char* connected;  // after the address in "SPS Connected: "
        std::string plcConfig;
        uint16_t calledTsap;  // (type << 8) | rack << 5 | slot
    } cases[] = {
        {"S7-400", "O", "OP", "0", "02", " Rack=0, Slot=2", "rack 0\nslot 2\n", 0x0202},
        {"S7-400", "S", "S7 Basic", "1", "3", " Rack=1, Slot=3", "rack 1\nslot 3\n", 0x0323},
        // Only upper-case letters name a type: "p" is type 0, which the
        // controller must accept explicitly.
        {"S7-400", "p", "Unknown", "0", "2", " Rack=0, Slot=2", "rack 0\nslot 2\nconnection-types PG OP S7Basic 0\n",
         0x0002},
        // Only exactly "LOGO!" connects by TSAPs.
        {"LOGO! ", "P", "PG", "0", "2", " Rack=0, Slot=2", "rack 0\nslot 2\n", 0x0102},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.controllerType) + " " + c.letter);
        // Rack, slot and accepted connection types come from the row, so the simulator accepts the
        // connection if the sensor reads these profile lines correctly.
        SimulatedPlc plc(c.plcConfig + std::string(kFixedClock) + std::string(kPlainDb20));
        SensorBase base;
        const std::string address = plc.Address();
        // The profile is built here and not by TestProfile, because controller type, rack, slot
        // and letter vary. It has no "SPS-Profile: " line, so the traced parameters begin with a
        // blank.
        base.WriteFile(
            "Profiler.Prf",
            CrLfLines({"IP-Addr....: " + address, std::string("SPS-Rack...: ") + c.rack,
                       std::string("SPS-Slot...: ") + c.slot, std::string("SPS-Type...: ") + c.controllerType,
                       std::string("SPS-ConTyp.: ") + c.letter, "Description: Press 3", "* DB.20: Recipe data"}));
        ExpectOrderly(base.Run({"--dialect=context", "Profiler.Prf", "DB=20,"}),
                      MeasuredDocument(Dialect::Context, "01000010", kDb20Message));
        // The controller type is traced as it stands in the profile, for the last case with the
        // blank at its end. That blank is what makes "LOGO! " connect by rack and slot.
        EXPECT_EQ(base.StrippedTrace(), CrLfLines(Concat({TraceOpening(" DB=20,", address, c.controllerType),
                                                          {std::string("SPS Connection-Type: ") + c.typeName},
                                                          TraceConnected(address + c.connected),
                                                          {"PDU Date/Time: 14.03.25 10:30"},
                                                          TracePlainDb20(),
                                                          kTraceEnding})));
        // The record is optional, so its presence is asserted before it is dereferenced. It exists
        // once the run above has connected.
        ASSERT_TRUE(plc.Server().LastConnectionRequest());
        EXPECT_EQ(plc.Server().LastConnectionRequest()->CalledTsap(), c.calledTsap);
    }
}

// ---- Connecting ------------------------------------------------------------

TEST(PlcRunTest, RetryAfterTheFirstAttemptIsRefused) {
    // The simulator turns away the first connection attempt and accepts the second, so the sensor
    // has to get through on its own retry.
    SimulatedPlc plc("refuse-first 1\n" + std::string(kPress3Plc));
    SensorBase base;
    base.WriteFile("Profiler.Prf", TestProfile(plc.Address()));
    const ProcessResult result = base.Run({"--dialect=statistic", "Profiler.Prf", "FB=3,"});
    ExpectOrderly(result,
                  MeasuredDocument(Dialect::Statistic, "00000001", "(SPS) Press 3 - Block-Info: FB=3 / Clamp control"));
    // The retry waits 2000 ms; the bound allows for a slow machine.
    EXPECT_GE(result.wallTime.count(), 2000);
    // The upper bound catches a sensor that waits several times or runs into a long timeout
    // although the second attempt would succeed.
    EXPECT_LT(result.wallTime.count(), 8000);
    const std::string address = plc.Address();
    // The connection type is traced once, before the first attempt, and not again for the retry.
    // After the retry line the trace continues like that of a run that connected at once.
    EXPECT_EQ(base.StrippedTrace(), CrLfLines(Concat({TraceOpening("Press3.Prf FB=3,", address),
                                                      {"SPS Connection-Type: PG", "SPS Connection failed - Retry"},
                                                      TraceConnected(address + " Rack=0, Slot=2"),
                                                      {"PDU Date/Time: 14.03.25 10:30"},
                                                      TracePlainBlock("FB", "3", "AWL", "00000001"),
                                                      kTraceEnding})));
    // The counters confirm from the controller's side what the trace claims: two TCP connections,
    // one refused and one accepted, with no further attempt.
    const plcsim::Counters counters = plc.Server().GetCounters();
    EXPECT_EQ(counters.tcp_connections, 2);
    EXPECT_EQ(counters.connections_refused, 1);
    EXPECT_EQ(counters.connections_accepted, 1);
}

// The simulator accepts a connection if the calling TSAP is 0x1000 and the called TSAP is 0x2000,
// and refuses other pairs. The load size of 40 is smaller than the record, so a traced run cuts
// its dump short.
constexpr std::string_view kLogoPlc =
    "tsap local=0x1000 remote=0x2000\n"
    "model logo\n"
    "refuse-with dr\n"
    "clock 2025-03-14 10:30:15\n"
    "block DB 1 flags=0x01 lang=5 mc7=850 load=40 sbb=30 checksum=0x4C1D version=0x10 \\\n"
    "  code-date=2024-05-21 09:12:44.000 intf-date=2024-05-21 09:12:44.000 header=LOGO_VM\n";

// The TSAPs are passed as text so that malformed ones can be tried too. The "SPS-Profile: " line
// sets the name shown in the trace; whether a trace is written depends on the file name under
// which the caller stores the profile.
std::string LogoProfile(const std::string& address, const std::string& localTsap, const std::string& remoteTsap) {
    return CrLfLines({"IP-Addr....: " + address, "SPS-Rack...: 0", "SPS-Slot...: 0", "SPS-Type...: LOGO!",
                      "SPS-Local..: " + localTsap, "SPS-Remote.: " + remoteTsap, "SPS-Profile: Logo.Prf",
                      "Description: Pump house", "* DB.1: VM memory"});
}

// The same library text is expected in two places: in the document after "Unit Connection: " and
// in the trace after "SPS Unit Connection --> ".
const std::string kLogoRefused = "SPS ISO : connection refused by the controller, check rack/slot/TSAP";

TEST(PlcRunTest, LogoConnectsByTsapsAndReadsNoClock) {
    SimulatedPlc plc(kLogoPlc);
    SensorBase base;
    const std::string address = plc.Address();
    // "10.00" and "20.00" have to arrive as 0x1000 and 0x2000: the hex digits left of the dot form
    // the high byte, those right of it the low byte.
    base.WriteFile("Profiler.Prf", LogoProfile(address, "10.00", "20.00"));
    ExpectOrderly(base.Run({"Profiler.Prf", "DB=1,"}),
                  MeasuredDocument(Dialect::Xml, "00000001", "(SPS) Pump house - Block-Info: DB=1 / VM memory"));
    // Compared with a rack and slot connection, the trace has neither a "SPS Connection-Type" nor
    // a "PDU Date/Time" line. The numbers can be followed into the dump: MC7 size 850 is 0x0352
    // and appears as 52 03, load size 40 as 28, SBB length 30 as 1E.
    EXPECT_EQ(base.StrippedTrace(),
              CrLfLines(Concat({TraceOpening("Logo.Prf DB=1,", address, "LOGO!"),
                                TraceConnected(address + ", LTsap=10.00, RTsap=20.00"),
                                {
                                    "SPS Block-Info: OK",
                                    "Block Type......: DB",
                                    "Block Number.: 1",
                                    "Block Lang.....: DB",
                                    "Block Flags.....: 00000001",
                                    "MC7 Size........: 850",
                                    "Load Size.......: 40",
                                    "Local Data.....: 0",
                                    "SBB Length...: 30",
                                    "CheckSum.....: $4C1D",
                                    "Version..........: 1.0",
                                    "Code Date.....: 2024/05/21",
                                    "Intf.Date........: 2024/05/21",
                                    "Author...........: ",
                                    "Family............: ",
                                    "Header..........: LOGO_VM",
                                    // Load size 40: two full lines and eight bytes.
                                    "DMP 0A 00 00 00 01 00 00 00 05 00 00 00 01 00 00 00   ................",
                                    "DMP 52 03 00 00 28 00 00 00 00 00 00 00 1E 00 00 00   R...............",
                                    "DMP 1D 4C 00 00 10 00 00 00  .. .. .. .. .. ..",
                                },
                                kTraceEnding})));
    const std::optional<plcsim::ConnectionRequestRecord> request = plc.Server().LastConnectionRequest();
    ASSERT_TRUE(request);
    // The profile's local TSAP is the calling one and the remote TSAP the called one. Swapped
    // values would fail both comparisons.
    EXPECT_EQ(request->CallingTsap(), 0x1000);
    EXPECT_EQ(request->CalledTsap(), 0x2000);
    EXPECT_TRUE(request->accepted);
    // The simulator has a clock configured, so a clock request would have been possible. That none
    // arrived shows that the sensor leaves the step out for a LOGO!.
    EXPECT_FALSE(plc.ReceivedClockRequest());
    ExpectBlockRequests(plc, "0A", "00001");
}

TEST(PlcRunTest, RefusedLogoConnectionIsNotRetried) {
    SimulatedPlc plc(kLogoPlc);
    SensorBase base;
    const std::string address = plc.Address();
    // The remote TSAP 21.00 becomes 0x2100, which is not the 0x2000 the simulator accepts; the
    // local one is right. So a single wrong value is enough for the refusal.
    base.WriteFile("Profiler.Prf", LogoProfile(address, "10.00", "21.00"));
    // The refused connection is reported as an error entry in the document, and the process still
    // ends with exit code 0.
    ExpectOrderly(base.Run({"--dialect=context", "Profiler.Prf", "DB=1,"}),
                  ErrorEntryDocument(Dialect::Context, "Unit Connection: " + kLogoRefused));
    // The trace goes from the refusal straight to the ending line. There is no retry line, unlike
    // in the S7 run whose first attempt is refused.
    EXPECT_EQ(base.StrippedTrace(), CrLfLines(Concat({TraceOpening("Logo.Prf DB=1,", address, "LOGO!"),
                                                      {"SPS Unit Connection --> " + kLogoRefused},
                                                      kTraceEnding})));
    // One TCP connection proves the missing retry at the controller, independently of what the
    // trace says.
    EXPECT_EQ(plc.Server().GetCounters().tcp_connections, 1);
    ASSERT_TRUE(plc.Server().LastConnectionRequest());
    EXPECT_EQ(plc.Server().LastConnectionRequest()->CalledTsap(), 0x2100);
}

// A LOGO! TSAP text is two hex digits, one character that is skipped and two
// more hex digits; what the controller receives shows how each text reads.
TEST(PlcRunTest, LogoTsapTextsAsTheControllerReceivesThem) {
    // The local text varies while the remote one stays "20.00". That way a wrong calling TSAP can
    // be put down to the reading of one text.
    const struct {
        const char* localText;
        uint16_t callingTsap;
    } cases[] = {
        {"10-00", 0x1000},  {"10.00xyz", 0x1000},  // any separator, nothing after the fifth character
        {"1G.00", 0x1000},                         // no hex digit: 0
        {"1a.0b", 0x1A0B},  {"1000", 0x0000},      // without separator only three characters remain
        {"$10.00", 0x0000}, {"", 0x0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localText);
        SimulatedPlc plc(kLogoPlc);
        SensorBase base;
        base.WriteFile("Logo.Prf", LogoProfile(plc.Address(), c.localText, "20.00"));
        const ProcessResult result = base.Run({"--dialect=context", "Logo.Prf", "DB=1,"});
        // The simulator also records requests it refuses, so the TSAP can be compared for the
        // texts that lead to a wrong pair. Without a record there would be nothing to dereference,
        // hence the assertion.
        ASSERT_TRUE(plc.Server().LastConnectionRequest());
        EXPECT_EQ(plc.Server().LastConnectionRequest()->CallingTsap(), c.callingTsap);
        EXPECT_EQ(plc.Server().LastConnectionRequest()->CalledTsap(), 0x2000);
        // The simulator accepts only the pair 0x1000 / 0x2000.
        ExpectOrderly(result, c.callingTsap == 0x1000
                                  ? MeasuredDocument(Dialect::Context, "00000001",
                                                     "(SPS) Pump house - Block-Info: DB=1 / VM memory")
                                  : ErrorEntryDocument(Dialect::Context, "Unit Connection: " + kLogoRefused));
    }
}

// ---- The controller's clock ------------------------------------------------

TEST(PlcRunTest, ControllerClockInTheTrace) {
    // The first row shows that a leap day is valid and that seconds are dropped, not rounded:
    // 23:59:59 is traced as 23:59. The following rows have a day, an hour and a second just
    // outside their range.
    const struct {
        const char* plcConfig;
        const char* traced;
    } cases[] = {
        {"clock 2024-02-29 23:59:59\n", "29.02.24 23:59"},
        // An invalid date or time reads as the zero date-time.
        {"clock 2025-02-31 10:30:15\n", "30.12.99 00:00"},
        {"clock 2025-03-14 24:00:00\n", "30.12.99 00:00"},
        {"clock 2025-03-14 10:30:60\n", "30.12.99 00:00"},
        // A refused read leaves the zero date-time, and the run goes on.
        {"fault clock s7-error 0xDC01\n", "30.12.99 00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plcConfig);
        // The row supplies the clock line or the fault in place of kFixedClock. Configuring both
        // would leave open which of them the trace shows.
        SimulatedPlc plc(c.plcConfig + std::string(kPlainDb20));
        SensorBase base;
        const std::string address = plc.Address();
        base.WriteFile("Profiler.Prf", TestProfile(address));
        // The document is the same for each clock, the invalid and the refused ones included,
        // because the clock appears in the trace alone and its failure is no error of the run.
        ExpectOrderly(base.Run({"Profiler.Prf", "DB=20,"}), MeasuredDocument(Dialect::Xml, "01000010", kDb20Message));
        EXPECT_EQ(base.StrippedTrace(),
                  CrLfLines(Concat({TraceOpening("Press3.Prf DB=20,", address),
                                    TraceRackSlotConnection(address, c.traced), TracePlainDb20(), kTraceEnding})));
    }
}

// ---- A block query the controller refuses ----------------------------------

TEST(PlcRunTest, RefusedBlockQueryShowsTheLibrarysText) {
    // params is the traced form of the arguments: the two arguments "OB" and "FB=3," are joined by
    // a blank. An empty plcConfig leaves the simulator's default model, and DB=99 fails there
    // because only DB 20 is configured.
    const struct {
        const char* plcConfig;
        Dialect dialect;
        Arguments blockArguments;
        const char* params;
        std::string error;
    } cases[] = {
        {"",
         Dialect::Xml,
         {"DB=99,"},
         "Press3.Prf DB=99,",
         "SPS CPU : Error 0xD209 (At least) one of the given blocks not found on the module"},
        {"model s7-1500\n",
         Dialect::Statistic,
         {"DB=20,"},
         "Press3.Prf DB=20,",
         "SPS CPU : Error 0x8104 This service is not implemented on the module or a frame error was "
         "reported (function not available, e.g. block functions on S7-1200/1500)"},
        {"fault blockinfo s7-error 0xD241\n",
         Dialect::Context,
         {"DB=20,"},
         "Press3.Prf DB=20,",
         "SPS CPU : Error 0xD241 The function is not permitted in the current protection level (access "
         "denied)"},
        // "OB FB" passes the block type check but names no block type the
        // library knows; nothing reaches the controller.
        {"", Dialect::Xml, {"OB", "FB=3,"}, "Press3.Prf OB FB=3,", "SPS CLI : invalid block type code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        SimulatedPlc plc(c.plcConfig + std::string(kFixedClock) + std::string(kPlainDb20));
        SensorBase base;
        const std::string address = plc.Address();
        base.WriteFile("Profiler.Prf", TestProfile(address));
        Arguments arguments{DialectOption(c.dialect), "Profiler.Prf"};
        // The block arguments are a list because the last case needs two of them; the shell-like
        // splitting is part of what it tests.
        arguments.insert(arguments.end(), c.blockArguments.begin(), c.blockArguments.end());
        // A refused query gives an error entry and a normal exit. The text after "Block-Info: "
        // must be the library's, unchanged, in the document as well as in the trace.
        ExpectOrderly(base.Run(arguments), ErrorEntryDocument(c.dialect, "Block-Info: " + c.error));
        EXPECT_EQ(base.StrippedTrace(), CrLfLines(Concat({TraceOpening(c.params, address),
                                                          TraceRackSlotConnection(address),
                                                          {"SPS Block-Info --> " + c.error},
                                                          kTraceEnding})));
    }
}

// A CPU 314C-2 PN/DP answers for some system data blocks with 14 more bytes of
// information before its trailer; the simulator sends that answer as the CPU
// sent it, and the run reads every field where it stands.
TEST(PlcRunTest, LongerBlockInformationOfARealS7300) {
    // extra-data holds the 14 additional bytes as 28 hex digits. If the reader took the trailer at
    // its usual distance, the fields behind the insertion would be read from the wrong place.
    SimulatedPlc plc(std::string(kFixedClock) +
                     "block SDB 1000 flags=0x02 lang=7 load=402 security=0x80000000 byte8=3 mc7=330 "
                     "code-date=2021-03-25 21:48:41.000 intf-date=1996-09-26 23:00:00.000 author=\"STEP 7 #\" "
                     "family=\"        \" header=\"        \" checksum=0x225A reserved1=0x31464804 "
                     "extra-data=0e0ca7c4100003010202fe000000\n");
    SensorBase base;
    const std::string address = plc.Address();
    base.WriteFile("Profiler.Prf", TestProfile(address));
    ExpectOrderly(base.Run({"Profiler.Prf", "SDB=1000,"}),
                  MeasuredDocument(Dialect::Xml, "00000010", "(SPS) Press 3 - Block-Info: SDB=1000,"));
    ExpectBlockRequests(plc, "0B", "01000");
    // This is the part of the trace before the dump. The language code 7 has no name and is shown
    // as "Unknown", and a family and header of blanks are traced with their blanks, not trimmed to
    // nothing.
    const std::string fields = CrLfLines(
        Concat({TraceOpening("Press3.Prf SDB=1000,", address),
                TraceRackSlotConnection(address),
                {"SPS Block-Info: OK", "Block Type......: SDB", "Block Number.: 1000", "Block Lang.....: Unknown",
                 "Block Flags.....: 00000010", "MC7 Size........: 330", "Load Size.......: 402", "Local Data.....: 0",
                 "SBB Length...: 0", "CheckSum.....: $225A", "Version..........: 0.0", "Code Date.....: 2021/03/25",
                 "Intf.Date........: 1996/09/26", "Author...........: STEP 7 #",
                 "Family............:         ", "Header..........:         "}}));
    const std::string trace = base.StrippedTrace();
    // The assertion also protects the next step: substr throws if its start lies beyond the end,
    // so a trace shorter than the expected fields has to stop the test here.
    ASSERT_EQ(trace.substr(0, fields.size()), fields);
    // The whole 89-byte record is dumped (the load size reaches past it): five
    // full lines and one of 9 bytes, then the end.
    const std::string rest = trace.substr(fields.size());
    std::size_t dumpLines = 0;
    // The search resumes one character after the last hit, so each dump line is counted once. The
    // bytes themselves are not compared in this test, just the number of lines and the ending.
    for (std::size_t at = rest.find("DMP "); at != std::string::npos; at = rest.find("DMP ", at + 1)) ++dumpLines;
    EXPECT_EQ(dumpLines, 6u);
    EXPECT_TRUE(rest.ends_with("\r\nSPS Ending Connection...\r\n")) << rest;
}

// ---- The block selection ---------------------------------------------------

TEST(PlcRunTest, BadBlockTypeAbortsAfterConnecting) {
    // The type is shown in upper case, so "xx=5," is reported as XX. With no selection at all the
    // type is empty, and the message reads "Wrong Block-Type ..." with the blank directly before
    // the dots.
    const struct {
        Dialect dialect;
        Arguments blockArguments;
        const char* params;
        const char* shownType;
    } cases[] = {
        {Dialect::Xml, {"xx=5,"}, "Press3.Prf xx=5,", "XX"},
        {Dialect::Context, {}, "Press3.Prf", ""},  // no block selection at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        SimulatedPlc plc(std::string(kFixedClock) + std::string(kPlainDb20));
        SensorBase base;
        const std::string address = plc.Address();
        base.WriteFile("Profiler.Prf", TestProfile(address));
        Arguments arguments{DialectOption(c.dialect), "Profiler.Prf"};
        arguments.insert(arguments.end(), c.blockArguments.begin(), c.blockArguments.end());
        const std::string error = std::string("Error 1007: Wrong Block-Type ") + c.shownType + "...";
        // A wrong type gives the document of an aborted run, not the error entry that a refused
        // connection or query produces. The exit code is 0 here too.
        ExpectOrderly(base.Run(arguments), AbortedDocument(c.dialect, error));
        EXPECT_EQ(
            base.StrippedTrace(),
            CrLfLines(Concat(
                {TraceOpening(c.params, address), TraceRackSlotConnection(address), {"SPS " + error}, kTraceEnding})));
        // The type is checked before anything is asked about a block, so the controller has seen
        // the connection and the clock request but no block query.
        EXPECT_TRUE(plc.BlockInfoRequests().empty());
    }
}

TEST(PlcRunTest, BlockNumberWithoutCommaFailsAfterTheClock) {
    SimulatedPlc plc(std::string(kFixedClock) + std::string(kPlainDb20));
    SensorBase base;
    const std::string address = plc.Address();
    base.WriteFile("Profiler.Prf", TestProfile(address));
    const ProcessResult result = base.Run({"Profiler.Prf", "DB=20"});
    EXPECT_EQ(result.exitCode, 1);
    // The header has already been written when the selection is parsed, so it stands alone on
    // standard output. The reason goes to standard error, with exit code 1.
    EXPECT_EQ(result.out, HeaderOnly(Dialect::Xml));
    EXPECT_EQ(result.err,
              "vondrik: the block selection \"DB=20\" has no \",\" after its number (use the form TYPE=NUMBER, "
              "such as DB=20,)\r\n");
    // The expected trace stops after the clock line, without kTraceEnding: the failure ends the
    // process before the step that would write it.
    EXPECT_EQ(base.StrippedTrace(),
              CrLfLines(Concat({TraceOpening("Press3.Prf DB=20", address), TraceRackSlotConnection(address)})));
    EXPECT_TRUE(plc.BlockInfoRequests().empty());
}

// ---- Bytes that would break the document or the trace ----------------------

void ExpectWellFormedXml(const std::string& document) {
    const std::optional<std::string> problems = XmlProblems(document);
    // No result means that the checker is not installed, which is different from an empty text,
    // the result for a well-formed document. The test then passes with a note, so such a run
    // proves nothing about well-formedness.
    if (!problems) {
        std::cout << "xmllint (Debian package libxml2-utils) not installed: well-formedness not checked\n";
        return;
    }
    EXPECT_EQ(*problems, "") << document;
}

// Control characters in the profile's descriptions and in an argument that
// ends up in an error text: the Xml document stays well-formed (an XML parser
// accepts it), the line dialects keep their lines, the trace its lines.
TEST(PlcRunTest, ControlCharactersKeepDocumentAndTraceWellFormed) {
    SimulatedPlc plc(kPress3Plc);
    SensorBase base;
    const std::string address = plc.Address();
    // The explicit length 22 is needed because the text contains a zero byte, at which a plain C
    // string would end: 13 characters for "Description: ", 5 for "Press", then the zero byte, a
    // blank, "3" and \x01. Whoever changes the text has to adjust the number.
    base.WriteFile("Profiler.Prf",
                   CrLfLines({"IP-Addr....: " + address, "SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-Type...: S7 - 300",
                              "SPS-Profile: Press3.Prf", std::string("Description: Press\0 3\x01", 22),
                              "* DB.20: Recipe\x1B data\x0B"}));
    const ProcessResult measured = base.Run({"Profiler.Prf", "DB=20,"});
    // In the Xml document the zero byte, \x01 and \x1B each become a question mark. The \x0B at
    // the end of the description is gone altogether, as trailing blanks would be.
    ExpectOrderly(measured,
                  MeasuredDocument(Dialect::Xml, "01000010", "(SPS) Press? 3? - Block-Info: DB=20 / Recipe? data"));
    ExpectWellFormedXml(measured.out);
    // The line dialect is less strict: the zero byte is still replaced, but \x01 and \x1B pass
    // through, since they do not break a line.
    ExpectOrderly(
        base.Run({"--dialect=statistic", "Profiler.Prf", "DB=20,"}),
        MeasuredDocument(Dialect::Statistic, "01000010", "(SPS) Press? 3\x01 - Block-Info: DB=20 / Recipe\x1B data"));

    // The argument has a control character and a line feed inside the block type. It is converted
    // to upper case and, being no known type, ends up in the error text.
    const ProcessResult aborted = base.Run({"Profiler.Prf", "x\x01\ny=5,"});
    ExpectOrderly(aborted, AbortedDocument(Dialect::Xml, "Error 1007: Wrong Block-Type X??Y..."));
    ExpectWellFormedXml(aborted.out);
    // The comparison covers the third run alone although two earlier runs used the same profile,
    // so a new run replaces the old trace. Both the parameters and the error line show question
    // marks, and no extra line has appeared.
    EXPECT_EQ(base.StrippedTrace(), CrLfLines(Concat({TraceOpening("Press3.Prf x??y=5,", address, "S7-300"),
                                                      TraceRackSlotConnection(address),
                                                      {"SPS Error 1007: Wrong Block-Type X??Y..."},
                                                      kTraceEnding})));
    // In this dialect \x01 stays and just the line feed is replaced, because a line feed would
    // split the entry.
    ExpectOrderly(base.Run({"--dialect=context", "Profiler.Prf", "x\x01\ny=5,"}),
                  AbortedDocument(Dialect::Context, "Error 1007: Wrong Block-Type X\x01?Y..."));
}

// The block's texts come from the controller: an author "X\r\n11:11" must not
// start a trace line that looks like a step of its own. The dump shows the
// bytes as sent.
TEST(PlcRunTest, ControllerTextsCannotWriteTraceLines) {
    std::istringstream text("clock 2025-03-14 10:30:15\nblock DB 20 flags=0x42 load=89\n");
    std::string error;
    std::optional<plcsim::Config> config = plcsim::ParseConfig(text, error);
    ASSERT_TRUE(config) << error;
    ASSERT_EQ(config->blocks.size(), 1u);
    // The texts are set in the parsed configuration, past the text format. The author has 8
    // characters and so fits its field of 9 bytes with the closing zero byte; nothing is cut off
    // that the dump below should show.
    config->blocks[0].author = "X\r\n11:11";
    config->blocks[0].family =
        "F\x1B"
        "G";
    SimulatedPlc plc(*config);
    SensorBase base;
    const std::string address = plc.Address();
    base.WriteFile("Profiler.Prf", TestProfile(address));
    ExpectOrderly(base.Run({"Profiler.Prf", "DB=20,"}), MeasuredDocument(Dialect::Xml, "01000010", kDb20Message));
    EXPECT_EQ(base.StrippedTrace(),
              CrLfLines(Concat({TraceOpening("Press3.Prf DB=20,", address),
                                TraceRackSlotConnection(address),
                                {
                                    "SPS Block-Info: OK",
                                    "Block Type......: DB",
                                    "Block Number.: 20",
                                    "Block Lang.....: DB",
                                    "Block Flags.....: 01000010",
                                    "MC7 Size........: 0",
                                    "Load Size.......: 89",
                                    "Local Data.....: 0",
                                    "SBB Length...: 0",
                                    "CheckSum.....: $0000",
                                    "Version..........: 0.0",
                                    "Code Date.....: 1984/01/01",
                                    "Intf.Date........: 1984/01/01",
                                    "Author...........: X??11:11",
                                    "Family............: F?G",
                                    "Header..........: ",
                                    "DMP 0A 00 00 00 14 00 00 00 05 00 00 00 42 00 00 00   ............B...",
                                    "DMP 00 00 00 00 59 00 00 00 00 00 00 00 00 00 00 00   ....Y...........",
                                    "DMP 00 00 00 00 00 00 00 00 31 39 38 34 2F 30 31 2F   ........1984.01.",
                                    "DMP 30 31 00 31 39 38 34 2F 30 31 2F 30 31 00 58 0D   01.1984.01.01.X.",
                                    "DMP 0A 31 31 3A 31 31 00 46 1B 47 00 00 00 00 00 00   .11.11.F.G......",
                                    "DMP 00 00 00 00 00 00 00 00 00  .. .. .. .. ..",
                                },
                                kTraceEnding})));
}

TEST(PlcRunTest, NoDisconnectRequestFollowsAnUncaughtFailure) {
    // The failure ends the process on the spot: the operating system closes the
    // connection, and the controller hears no goodbye. An orderly end says it.
    const struct {
        // The two selections differ by the comma alone: without it the parser fails after the
        // connection stands, with it the run ends in order.
        const char* block;
        int exitCode;
        int disconnectRequests;
    } cases[] = {{"DB=20", 1, 0}, {"DB=20,", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        SimulatedPlc plc(std::string(kFixedClock) + std::string(kPlainDb20));
        SensorBase base;
        base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
        EXPECT_EQ(base.Run({"Press3.Prf", c.block}).exitCode, c.exitCode);
        // The counters are taken once the connections have ended. Right after the process exit the
        // controller might not have noticed the close yet, and the numbers would depend on timing.
        const plcsim::Counters counters = plc.CountersAfterConnectionsEnded();
        EXPECT_EQ(counters.tcp_connections, 1);
        EXPECT_EQ(counters.connections_ended, 1);
        // The connection ends in both cases, so the count of ended connections cannot tell them
        // apart. The disconnect request is what separates a goodbye from a dropped connection.
        EXPECT_EQ(counters.disconnect_requests, c.disconnectRequests);
    }
}

TEST(PlcRunTest, LongBlockSelectionIsLeftOutOfTheMessage) {
    // The text is filled with "x" up to the total length, so length counts the type, the number
    // and the comma too. The filling stands after the comma and does not alter the block number.
    const auto padded = [](std::string selection, std::size_t length) {
        selection.resize(length, 'x');
        return selection;
    };
    // The limit lies between 98 and 99 characters: with 98 the whole selection is in the message,
    // with 99 nothing of it. For DB 20 the description still follows, so the blanks on both sides
    // of the missing selection remain.
    const struct {
        std::string block;
        const char* flags;
        std::string message;
    } cases[] = {
        {padded("OB=1,", 98), "10000101", "(SPS) Press 3 - Block-Info: " + padded("OB=1,", 98)},
        // From 99 characters on the selection has no end within reach: the
        // message keeps only what precedes it, trimmed.
        {padded("OB=1,", 99), "10000101", "(SPS) Press 3 - Block-Info:"},
        {padded("OB=1,", 150), "10000101", "(SPS) Press 3 - Block-Info:"},
        {padded("DB=20,", 99), "01000010", "(SPS) Press 3 - Block-Info:  / Recipe data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block.size());
        SimulatedPlc plc(kPress3Plc);
        SensorBase base;
        base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
        ExpectOrderly(base.Run({"Press3.Prf", c.block}), MeasuredDocument(Dialect::Xml, c.flags, c.message));
        // The controller still receives one block query, and the flags above are those of the
        // selected block. The length affects the message, not the measurement.
        ASSERT_EQ(plc.BlockInfoRequests().size(), 1u);
    }
}

}  // namespace
}  // namespace vondrik::test
