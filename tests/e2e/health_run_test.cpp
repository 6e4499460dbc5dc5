// Health runs (--health) as a monitor runs them: the vondrik program with the
// real ostrel library against plcsim over loopback TCP, the simulator's
// diagnostic buffer, LEDs, cycle times and refusals changed between runs.
// Every test compares the whole standard output; the state file and the
// trace are looked at where they are the point.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "expected_output.h"
#include "files.h"
#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

using Lines = std::vector<std::string>;
using Arguments = std::vector<std::string>;

// The controller's clock: half an hour after the newest STARTUP -> RUN entry
// of kBuffer.
constexpr std::string_view kClock = "clock 2016-02-08 23:38:10\n";

// The four newest entries of a real CPU 315-2 PN/DP, newest first: a STOP by
// the programming device and the warm restart after it.
constexpr std::string_view kBuffer =
    "diag-event 0x4302 prio=255 ob=0x68 datid=0xC700 info2=0x08147714 time=2016-02-08 23:08:10.264\n"
    "diag-event 0x1381 prio=27 ob=0x64 datid=0xC772 info1=0x4304 info2=0x08147714 time=2016-02-08 23:08:10.263\n"
    "diag-event 0x4301 prio=255 ob=0x46 datid=0xC772 info1=0x4304 info2=0x08147714 time=2016-02-08 23:08:10.166\n"
    "diag-event 0x4304 prio=255 ob=0x84 time=2016-02-08 23:08:10.031\n";

// A module fault, and the STOP before it, newer than kBuffer.
constexpr std::string_view kStopAndModuleFault =
    "diag-event 0x3942 prio=26 ob=0x52 datid=0xC4C3 info1=0x0100 time=2016-02-08 23:35:12.500\n"
    "diag-event 0x4304 prio=255 ob=0x84 time=2016-02-08 23:30:00.000\n";

// Joins the configuration in the order clock, newer, kBuffer, extra. Diagnostic entries are listed
// newest first, so entries younger than kBuffer belong in newer and older ones in extra, after
// kBuffer. With both arguments empty the controller runs with four entries in its buffer, the case
// that the defaults of HealthValues describe.
std::string Plc(std::string_view extra = "", std::string_view newer = "") {
    return std::string(kClock) + std::string(newer) + std::string(kBuffer) + std::string(extra);
}

// The state file is named after the profile's stem: Press3.Prf gives this name, and the run with
// Profiler.Prf further down gives Profiler.Diagnostics.State. Tests with a profile of another stem
// must not use this constant.
const std::string kStateName = "Press3.Diagnostics.State";
// The end of the message once kStopAndModuleFault has been put before kBuffer, newest entry first
// as in the buffer. Both entries count as new events, but the module fault alone as an error
// event, so the values beside this text are newEvents 2 and newErrors 1.
const std::string kNewEvents =
    "2 new events: 2016-02-08 23:35:12.500 module fault (16#3942), 2016-02-08 23:30:00.000 STOP: PG command or "
    "SFB 20 (16#4304)";

// The extra lines go between the connection keys and the description; the trace test passes its
// SPS-Profile line this way. The block line DB.20 is there although health runs are expected to
// ask for no block information.
std::string Press3Profile(const std::string& address, const Lines& extra = {}) {
    Lines lines{"IP-Addr....: " + address, "SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-Type...: S7 - 300"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.insert(lines.end(), {"Description: Press 3", "* DB.20: Recipe data"});
    return CrLfLines(lines);
}

// The values of the eight health channels; nothing leaves a channel out.
struct HealthValues {
    // The defaults are what a first run against Plc() with no arguments must report, so a test
    // sets just the fields in which its controller differs, and {} stands for the quiet case.
    std::optional<long> cpuRunning = 1;
    std::optional<long> faultLeds = 0;
    std::optional<long> forceActive = 0;
    std::optional<long> cycleMax = 3;
    std::optional<long> cycleMin = 0;
    std::optional<long> newEvents = 0;
    std::optional<long> newErrors = 0;
    // The clock says 23:38:10 and the newest STARTUP -> RUN entry 23:08:10.264, which is 29
    // minutes and 59.736 seconds apart. The expected value is 30, so the milliseconds of the entry
    // must not cost a minute.
    std::optional<long> minutes = 30;
    // Set when a list was refused. It puts the warning mark on the first channel that is present,
    // and shows in the Xml dialect alone.
    bool warning = false;
};

// The kind names the side of the limit as PRTG's element does: LimitMinError 1 alarms when the
// value falls below 1, LimitMaxError 0 when it rises above 0. The message follows the limit, an
// order that counts because whole outputs are compared.
std::string Limit(const char* kind, long value, const char* message) {
    return std::string("<LimitMode>1</LimitMode>\r\n<") + kind + ">" + std::to_string(value) + "</" + kind +
           ">\r\n<LimitErrorMsg>" + message + "</LimitErrorMsg>\r\n";
}

// Builds the channel part shared by HealthDocument and StateProblemDocument. The rows of the table
// stand in the order of the output, so moving one changes the expected text of nearly all the
// tests here.
std::string ChannelsOf(Dialect dialect, const HealthValues& values) {
    const struct {
        const char* name;
        const char* unit;
        std::string limitLines;
        std::optional<long> value;
    } channels[] = {
        {"CPU Running", "Set", Limit("LimitMinError", 1, "CPU not in RUN"), values.cpuRunning},
        {"Fault LEDs", "LEDs", Limit("LimitMaxError", 0, "Fault LEDs lit"), values.faultLeds},
        {"Force Active", "Set", Limit("LimitMaxError", 0, "Values forced (FRCE lit)"), values.forceActive},
        {"Cycle Time Max", "ms", "", values.cycleMax},
        {"Cycle Time Min", "ms", "", values.cycleMin},
        {"New Diagnostic Events", "Events", "", values.newEvents},
        {"New Error Events", "Events", Limit("LimitMaxError", 0, "New error events in the diagnostic buffer"),
         values.newErrors},
        {"Minutes Since Restart", "Minutes", "", values.minutes},
    };
    std::string text;
    // A copy that is used up by the first channel written, so that the mark appears once.
    bool warning = values.warning;
    for (const auto& channel : channels) {
        // A missing value drops the whole channel instead of writing 0. The jump also passes over
        // the reset of warning below, so the mark moves on to the next channel that has a value.
        if (!channel.value) continue;
        const std::string name = channel.name;
        std::string key = name;
        // The line dialects use the name as a key without blanks: "Cycle Time Max" becomes
        // "Cycle_Time_Max". The readable name is still written beside it.
        for (char& c : key) c = c == ' ' ? '_' : c;
        const std::string v = std::to_string(*channel.value);
        // A dialect that has no case here adds no text. The tests of the plugin line and of the
        // JSON document therefore compare with literals and not with this function.
        switch (dialect) {
            case Dialect::Xml:
                // The limits come before the mark and the mark directly before the value. Channels
                // without an alarm have an empty limitLines and go straight from the unit to the
                // value.
                text += "\r\n<Result><Channel>" + name + "</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit>" +
                        channel.unit + "</CustomUnit>\r\n" + channel.limitLines +
                        (warning ? "<Warning>1</Warning>\r\n" : "") + "<Value>" + v + "</Value></Result>\r\n";
                break;
            case Dialect::Statistic:
                text += "Message." + key + ": " + name + " (" + channel.unit + ")\r\nStatistic." + key + ": " + v +
                        "\r\n\r\n";
                break;
            case Dialect::Context:
                text += "ConText." + key + " " + v + ", <" + name + " (" + channel.unit + ")>\r\n";
                break;
        }
        // Reached only after a channel was written. With cpuRunning unset and a warning due, Fault
        // LEDs carries the mark and Force Active no longer does.
        warning = false;
    }
    return text;
}

// The message is given unescaped, in the form the line dialects print it, so one text serves all
// three dialects.
std::string HealthDocument(Dialect dialect, const HealthValues& values, std::string_view message) {
    std::string m(message);
    if (dialect == Dialect::Xml) {
        // Replaces ">" alone, so a message passed in must hold no "&" or "<". The search resumes
        // at the place of the replacement, which is safe from looping because "&gt;" holds no ">"
        // itself: "a -> b" becomes "a -&gt; b" in one step.
        for (std::size_t at = m.find('>'); at != std::string::npos; at = m.find('>', at)) m.replace(at, 1, "&gt;");
        return "\r\n<Prtg>\r\n" + ChannelsOf(dialect, values) + "\r\n<Text>" + m + "</Text>\r\n\r\n</Prtg>\r\n\r\n";
    }
    // Statistic and Context end alike, with the message as a "# " line and a blank line after it.
    return ChannelsOf(dialect, values) + "# " + m + "\r\n\r\n";
}

// A run whose reading stands beside a kept-file problem: the problem's error
// entry, then the channels (without the new events when they could not be
// told).
std::string StateProblemDocument(Dialect dialect, const HealthValues& values, std::string_view error) {
    // There is no ordinary message in this document: the error text takes its place and stands
    // before the channels, where HealthDocument has its text after them. The error goes into the
    // Xml unescaped, so it must hold no markup characters.
    const std::string e(error);
    if (dialect == Dialect::Xml) {
        return "\r\n<Prtg>\r\n<Error>1</Error>\r\n<Text>" + e + "</Text>\r\n\r\n" + ChannelsOf(dialect, values) +
               "\r\n</Prtg>\r\n\r\n";
    }
    return "# Error: " + e + "\r\n" + ChannelsOf(dialect, values) + "\r\n";
}

// Unsets the minutes since restart along with the two event counts, so a run with a problem in its
// state file is expected to show five of the eight channels: CPU mode, fault LEDs, force and the
// two cycle times.
HealthValues WithoutNewEvents() {
    HealthValues values;
    values.newEvents = values.newErrors = values.minutes = std::nullopt;
    return values;
}

// For the Xml, Statistic and Context dialects, where the exit code is 0 even if the document
// reports an alarm or an error entry. Runs in the plugin dialect put their state into the exit
// code and are checked by hand in the tests.
void ExpectOrderly(const ProcessResult& result, const std::string& out) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, out);
}

// The lists asked (after the first skipped ones), as "ID/index" with "+"
// for a request for a further part.
std::string ListsAsked(const SimulatedPlc& plc, std::size_t skipped = 0) {
    std::string text;
    // The simulator's record covers all runs since it was started, also across Reconfigure. A test
    // that wants the requests of one run takes the count before it and passes that as skipped; a
    // count equal to the size gives an empty text.
    const std::vector<plcsim::RequestRecord> requests = plc.SzlRequests();
    for (std::size_t i = skipped; i < requests.size(); ++i) {
        const plcsim::RequestRecord& request = requests[i];
        char item[32];
        // List 0x00A0 with index 0 becomes "00A0/0". %X writes at most eight digits for a 32-bit
        // value, so the longest item is 17 characters and the end mark, well inside the 32 bytes.
        std::snprintf(item, sizeof item, "%04X/%X", request.szl_id, request.szl_index);
        text += std::string(text.empty() ? "" : " ") + (request.szl_follow_up ? "+" : item);
    }
    return text;
}

// For plugin output, whose first line holds the state and the performance data. Without a line
// end, find gives npos and the whole text is returned.
std::string FirstLine(const std::string& out) { return out.substr(0, out.find('\n')); }

// Read as bytes, so the CR LF line ends are kept and the tests can search for them.
std::string StateText(const SensorBase& base) { return ReadFileBytes(base.Dir() / kStateName); }

// ---- New events -------------------------------------------------------------

TEST(HealthRunTest, FirstRunRecordsThenNewEventsAreReportedOnce) {
    // One simulator and one directory serve the whole test, because it is the state file left by
    // one run that decides what the next one calls new.
    SimulatedPlc plc(Plc());
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    const Arguments health{"--health", "Press3.Prf"};
    // The buffer already holds four entries, yet the expected event counts are 0: without a state
    // file there is nothing to compare with, and the run just records where the buffer stands.
    ExpectOrderly(base.Run(health), HealthDocument(Dialect::Xml, {}, "(SPS) Press 3 - RUN - state recorded"));
    // The lists are asked in a fixed order: CPU mode, LEDs, cycle time, diagnostic buffer. The
    // clock is no such list, which is why it is looked for separately on the next line.
    EXPECT_EQ(ListsAsked(plc), "0424/0 0074/0 0222/1 00A0/0");
    EXPECT_TRUE(plc.ReceivedClockRequest());
    // The profile names DB.20, but a health run must leave the blocks alone.
    EXPECT_TRUE(plc.BlockInfoRequests().empty());
    EXPECT_FALSE(base.TraceExists());
    // Kept to be written back later, which makes the same two events new again for the second
    // dialect.
    const std::string recorded = StateText(base);
    // The entry is kept as its 20 raw bytes in hex. Read against the first line of kBuffer: 4302
    // the event, FF the priority 255, 68 the OB, C700 the DatID, 0000 info1, 08147714 info2, then
    // the time 16-02-08 23:08:10.264 digit by digit, and a last digit 2 for the weekday.
    EXPECT_NE(recorded.find("\r\nrecorded-for=Press3.Prf\r\nnewest-entry=4302FF68C7000000081477141602082308102642\r\n"),
              std::string::npos);
    EXPECT_NE(recorded.find("\r\n# newest entry: 2016-02-08 23:08:10.264 STARTUP -> RUN (16#4302)\r\n"),
              std::string::npos);

    // Nothing new: the file is left as it is.
    const auto written = std::filesystem::last_write_time(base.Dir() / kStateName);
    ExpectOrderly(base.Run(health), HealthDocument(Dialect::Xml, {}, "(SPS) Press 3 - RUN - no new events"));
    EXPECT_EQ(std::filesystem::last_write_time(base.Dir() / kStateName), written);

    // A STOP and a module fault, SF lit, the CPU in STOP.
    plc.Reconfigure(Plc("cpu-mode stop previous=run\nled SF on\n", kStopAndModuleFault));
    // The minutes stay at the default 30: the newest STARTUP -> RUN entry is still the one in
    // kBuffer, even though the CPU has stopped since.
    HealthValues red;
    red.cpuRunning = 0;
    red.faultLeds = 1;
    red.newEvents = 2;
    // The STOP is an event but no error; the module fault is both.
    red.newErrors = 1;
    for (const Dialect dialect : {Dialect::Xml, Dialect::Context}) {
        SCOPED_TRACE(DialectOption(dialect));
        // Once only: the second run sees nothing new.
        ExpectOrderly(base.Run({DialectOption(dialect), "--health", "Press3.Prf"}),
                      HealthDocument(dialect, red, "(SPS) Press 3 - STOP (internal), LEDs lit: SF - " + kNewEvents));
        // What lasts is reported again, the CPU in STOP and the lit SF; the events are not, as the
        // run before has moved the recorded entry forward.
        HealthValues quiet = red;
        quiet.newEvents = 0;
        quiet.newErrors = 0;
        ExpectOrderly(base.Run({DialectOption(dialect), "--health", "Press3.Prf"}),
                      HealthDocument(dialect, quiet, "(SPS) Press 3 - STOP (internal), LEDs lit: SF - no new events"));
        // Back to the state before the two events for the next dialect.
        base.WriteFile(kStateName, recorded);
    }
    EXPECT_NE(StateText(base), "");
}

// Seconds since 1970 pass 2^31 on 2038-01-19 at 03:14:08 UTC: the minutes
// since a restart before that, read after it, and those of a restart a
// century back (more seconds than 31 bits hold), come out right on every
// platform (the Windows build runs this under Wine).
TEST(HealthRunTest, MinutesSinceRestartIn2038AndACenturyOn) {
    const struct {
        const char* clock;
        const char* restart;
        // Worked out by hand: from 02:00 on one day to 10:00 on the next are 32 hours, 1920
        // minutes. From 1990-01-01 to 2038-01-20 are 17551 days, and 10 hours more. The last case
        // gives 52595999 minutes, one below the maximum of 52596000 that the performance data
        // names for this channel.
        long minutes;
    } cases[] = {
        {"clock 2038-01-20 10:00:00\n", "2038-01-19 02:00:00.000", 32 * 60},
        {"clock 2038-01-20 10:00:00\n", "1990-01-01 00:00:00.000", (17551L * 24 + 10) * 60},
        {"clock 2089-12-31 23:59:00\n", "1990-01-01 00:00:00.000", 36524L * 24 * 60 + 23 * 60 + 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        // The restart is the sole entry in the buffer, so no other entry can supply the time.
        SimulatedPlc plc(std::string(c.clock) + "diag-event 0x4302 prio=255 ob=0x68 datid=0xC700 time=" + c.restart +
                         "\n");
        SensorBase base;
        base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
        // The plugin dialect is used because its performance data gives the number in a form that
        // can be searched for without the rest of the document.
        const ProcessResult result = base.Run({"--dialect=nagios", "--health", "Press3.Prf"});
        // The blank before the label and the semicolon after the number pin the whole item down:
        // 1920 would not be found in 19200.
        EXPECT_NE(result.out.find(" minutes_since_restart=" + std::to_string(c.minutes) + ";"), std::string::npos)
            << result.out;
    }
}

TEST(HealthRunTest, BufferTurnedOverSinceTheLastRun) {
    SimulatedPlc plc(Plc());
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    // This run records the newest entry of kBuffer. The next one has to miss exactly that entry to
    // know that the buffer has turned over.
    ASSERT_EQ(base.Run({"--health", "Press3.Prf"}).exitCode, 0);
    // A buffer of two entries: the two new ones push out every entry the
    // last run saw.
    plc.Reconfigure(Plc("diag-buffer-size 2\n", kStopAndModuleFault));
    // The counts cover what is still in the buffer, two entries. What was pushed out cannot be
    // counted, so the message says that events may have been lost.
    HealthValues values;
    values.newEvents = 2;
    values.newErrors = 1;
    values.minutes.reset();  // the STARTUP -> RUN entry is gone too
    ExpectOrderly(base.Run({"--health", "--dialect=statistic", "Press3.Prf"}),
                  HealthDocument(Dialect::Statistic, values,
                                 "(SPS) Press 3 - RUN - buffer turned over since the last run: events may have been "
                                 "lost; " +
                                     kNewEvents));
    // The next run compares with the new newest entry.
    values.newEvents = 0;
    // The minutes stay unset in this run as well, since the two entries in the buffer are still a
    // STOP and a module fault.
    values.newErrors = 0;
    ExpectOrderly(base.Run({"--health", "--dialect=statistic", "Press3.Prf"}),
                  HealthDocument(Dialect::Statistic, values, "(SPS) Press 3 - RUN - no new events"));
}

// An S7-400's 21 entries at PDU 240: 428 bytes of list in two parts.
TEST(HealthRunTest, TwentyOneEntriesInTwoParts) {
    // The 17 entries and the four of kBuffer fill the ring of 21. With the header of 8 bytes and
    // 20 bytes an entry this is 8 + 21 * 20 = 428 bytes, more than a PDU of 240 can carry at once.
    // The seconds run from 59 down to 43, so no two entries are the same.
    std::string older;
    for (int i = 0; i < 17; ++i) {
        // Newest first, as controllers send the buffer.
        older += "diag-event 0x3821 prio=26 ob=0x51 time=2016-02-0" + std::to_string(7 - i % 7) +
                 " 10:00:" + std::to_string(59 - i) + ".000\n";
    }
    // The slot is the one that Press3Profile names, so the same profile can reach this controller
    // too.
    const std::string s7400 = "model s7-400\npdu 240\nslot 2\n";
    SimulatedPlc plc(Plc(s7400 + older));
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    ExpectOrderly(base.Run({"--health", "--dialect=context", "Press3.Prf"}),
                  HealthDocument(Dialect::Context, {}, "(SPS) Press 3 - RUN - state recorded"));
    // Three new entries push three old ones out of the ring of 21.
    plc.Reconfigure(Plc(s7400 + older, "diag-event 0x3821 prio=26 ob=0x51 time=2016-02-08 23:36:00.000\n" +
                                           std::string(kStopAndModuleFault)));
    // The entry recorded by the first run is now the fourth in the ring and still there, so the
    // message must not speak of a buffer turned over. The restart entry is the same one, which
    // leaves the minutes at 30.
    HealthValues values;
    values.newEvents = 3;
    values.newErrors = 2;  // the module fault, and the battery fixed with its external error bit
    ExpectOrderly(base.Run({"--health", "--dialect=context", "Press3.Prf"}),
                  HealthDocument(Dialect::Context, values,
                                 "(SPS) Press 3 - RUN - 3 new events: 2016-02-08 23:36:00.000 central rack backup "
                                 "battery fixed (16#3821), " +
                                     kNewEvents.substr(std::string("2 new events: ").size())));
    const std::string asked = ListsAsked(plc);
    // One "+" in each run: the first request brings the first part of the list, one follow-up the
    // rest.
    EXPECT_EQ(asked, "0424/0 0074/0 0222/1 00A0/0 + 0424/0 0074/0 0222/1 00A0/0 +");
}

TEST(HealthRunTest, UnreadableStateIsReportedAndKept) {
    SimulatedPlc plc(Plc());
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    // The path in the form the sensor itself prints, which on Windows differs from the one the
    // test uses for the same file.
    const std::string path = SensorPath(SensorBase::Sensor(), base.Dir().Path(), kStateName);
    const struct {
        // The first text has an entry of 4 digits where a whole one has 40. The second is refused
        // for the profile it names, and its empty newest-entry brings no complaint of its own.
        std::string text;
        std::string error;
    } cases[] = {
        {"recorded=yesterday\r\nnewest-entry=4302\r\n",
         "Diagnostics state " + path + " unreadable: line 2: invalid newest-entry (delete it)"},
        {"recorded=x\r\nrecorded-for=Other.Prf\r\nnewest-entry=\r\n",
         "Diagnostics state " + path +
             " was recorded for Other.Prf, not for Press3.Prf (two profiles or controllers share this file: give one "
             "profile another name, or delete it)"},
    };
    for (const auto& c : cases) {
        // Written anew for each case but not for each dialect: the second run must meet the same
        // bad file and give the same error, which shows that the first did not repair or replace
        // it.
        base.WriteFile(kStateName, c.text);
        for (const Dialect dialect : {Dialect::Xml, Dialect::Statistic}) {
            // The reading stands: only the new events cannot be told.
            ExpectOrderly(base.Run({DialectOption(dialect), "--health", "Press3.Prf"}),
                          StateProblemDocument(dialect, WithoutNewEvents(), c.error));
            EXPECT_EQ(StateText(base), c.text);
        }
    }
    // Deleted, it is recorded again.
    std::filesystem::remove(base.Dir() / kStateName);
    // With the file gone the run is a first run again: no error entry, and all eight channels are
    // back.
    ExpectOrderly(base.Run({"--health", "Press3.Prf"}),
                  HealthDocument(Dialect::Xml, {}, "(SPS) Press 3 - RUN - state recorded"));
}

// ---- LEDs ---------------------------------------------------------------------

TEST(HealthRunTest, FaultAndForceLeds) {
    const struct {
        const char* plcExtra;
        // Not the number of LEDs named in the message. FRCE has a channel of its own and MAINT is
        // listed without being counted, so "SF, FRCE" and "BUS1F (flashing), MAINT" both give 1. A
        // flashing fault LED counts like a steady one.
        long faultLeds;
        // Zero means that the CPU has the LED and it is dark; no value means that its list has no
        // such LED, and the channel is then left out. The CPU with ten fault LEDs has FRCE in its
        // list, hence 0 there.
        std::optional<long> force;
        const char* state;
    } cases[] = {
        {"led SF on\nled FRCE on\n", 1, 1, "RUN, LEDs lit: SF, FRCE"},
        {"led BUS1F flashing\nled MAINT on\n", 1, 0, "RUN, LEDs lit: BUS1F (flashing), MAINT"},
        {"leds SF INTF EXTF BAF BUS1F BUS2F BUS3F IFM1F IFM2F REDF RUN STOP FRCE\nled SF on\nled INTF on\n"
         "led EXTF flashing-slow\nled BAF on\nled BUS1F on\nled BUS2F on\nled BUS3F on\nled IFM1F on\nled IFM2F on\n"
         "led REDF flashing\n",
         10, 0, "RUN, LEDs lit: SF, INTF, EXTF (flashing), BAF, BUS1F, BUS2F, BUS3F, IFM1F, IFM2F, REDF (flashing)"},
        // A CPU without FRCE: no force channel.
        {"leds SF RUN STOP\n", 0, std::nullopt, "RUN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plcExtra);
        SimulatedPlc plc(Plc(c.plcExtra));
        SensorBase base;
        base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
        HealthValues values;
        values.faultLeds = c.faultLeds;
        values.forceActive = c.force;
        ExpectOrderly(
            base.Run({"--health", "Press3.Prf"}),
            HealthDocument(Dialect::Xml, values, std::string("(SPS) Press 3 - ") + c.state + " - state recorded"));
    }
}

TEST(HealthRunTest, RefusedLedListFallsBackToTheOlderList) {
    // Different numbers for the shortest and the longest cycle, so that the two cannot be mixed up
    // unseen.
    SimulatedPlc plc(Plc("szl-error 0x0074 0xD402\nled SF on\ncycle-time min=2 max=12\n"));
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    // No warning is expected: the older list supplies the same LEDs, FRCE included, so nothing is
    // missing from the result.
    HealthValues values;
    values.faultLeds = 1;
    values.cycleMin = 2;
    values.cycleMax = 12;
    ExpectOrderly(base.Run({"--health", "Press3.Prf"}),
                  HealthDocument(Dialect::Xml, values, "(SPS) Press 3 - RUN, LEDs lit: SF - state recorded"));
    // 0019 follows directly on the refused 0074, before the run goes on to the cycle time. It is
    // not asked when 0074 is answered, as the other tests show.
    EXPECT_EQ(ListsAsked(plc), "0424/0 0074/0 0019/0 0222/1 00A0/0");
}

// ---- Lists the controller does not give ---------------------------------------

TEST(HealthRunTest, EachRefusedListLeavesItsChannelsOutAndWarns) {
    HealthValues noMode;
    noMode.cpuRunning.reset();
    HealthValues noLeds;
    noLeds.faultLeds.reset();
    // Both LED channels come from one list and are lost together. This needs the older list 0x0019
    // refused as well, since it would otherwise stand in.
    noLeds.forceActive.reset();
    HealthValues noCycle;
    noCycle.cycleMax.reset();
    noCycle.cycleMin.reset();
    HealthValues noBuffer;
    noBuffer.newEvents.reset();
    noBuffer.newErrors.reset();
    // The minutes are counted from a buffer entry, so they go with the buffer although the clock
    // can still be read.
    noBuffer.minutes.reset();
    const struct {
        const char* plcExtra;
        HealthValues values;
        const char* message;
        // A refusal does not end the run: the remaining lists are still asked, and the sequence
        // differs from the usual one only by the second try for the LEDs.
        const char* asked;
    } cases[] = {
        {"szl-error 0x0424 0xD402\n", noMode,
         "(SPS) Press 3 - not given by the controller: CPU mode (error 0xD402) - state recorded",
         "0424/0 0074/0 0222/1 00A0/0"},
        {"szl-error 0x0074 0xD402\nszl-error 0x0019 0x8104\n", noLeds,
         "(SPS) Press 3 - RUN - not given by the controller: LEDs (error 0xD402; 0x0019: error 0x8104) - state "
         "recorded",
         "0424/0 0074/0 0019/0 0222/1 00A0/0"},
        {"szl-error 0x0222 0xD402\n", noCycle,
         "(SPS) Press 3 - RUN - not given by the controller: cycle time (error 0xD402) - state recorded",
         "0424/0 0074/0 0222/1 00A0/0"},
        {"szl-error 0x00A0 0xD402\n", noBuffer,
         "(SPS) Press 3 - RUN - not given by the controller: diagnostic buffer (error 0xD402)",
         "0424/0 0074/0 0222/1 00A0/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plcExtra);
        SimulatedPlc plc(Plc(c.plcExtra));
        SensorBase base;
        base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
        HealthValues values = c.values;
        // Without the CPU mode the mark stands on Fault LEDs, in the other three cases on CPU
        // Running, because ChannelsOf gives it to the first channel present.
        values.warning = true;
        ExpectOrderly(base.Run({"--health", "Press3.Prf"}), HealthDocument(Dialect::Xml, values, c.message));
        // Checked before the plugin run below, which would add its own requests to the record.
        EXPECT_EQ(ListsAsked(plc), c.asked);
        // Never OK in the plugin dialect.
        const ProcessResult nagios = base.Run({"--health", "--dialect=nagios", "Press3.Prf"});
        EXPECT_EQ(nagios.exitCode, 1) << nagios.out;
        EXPECT_EQ(nagios.out.rfind("VONDRIK WARNING - ", 0), 0u) << nagios.out;
        // The state moves on only with a buffer read.
        EXPECT_EQ(std::filesystem::exists(base.Dir() / kStateName),
                  std::string(c.plcExtra).find("00A0") == std::string::npos);
    }
}

TEST(HealthRunTest, EveryListRefusedOrALogoCannotBeChecked) {
    // 0x0019 has to be refused too, or the LEDs would still be read and the run would be one with
    // a warning. The cycle time gets another error code, so that the message must pair each list
    // with its own.
    SimulatedPlc plc(
        Plc("szl-error 0x0424 0xD402\nszl-error 0x0074 0xD402\nszl-error 0x0019 0xD402\n"
            "szl-error 0x0222 0x8104\nszl-error 0x00A0 0xD402\n"));
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    const std::string refused =
        "Health: the controller refuses every health list: CPU mode (error 0xD402), LEDs (error 0xD402; 0x0019: "
        "error 0xD402), cycle time (error 0x8104), diagnostic buffer (error 0xD402)";
    // With no list at all there is nothing to show: an error entry takes the place of channels
    // with a warning, and the plugin dialect says UNKNOWN (3) and not WARNING (1).
    ExpectOrderly(base.Run({"--health", "Press3.Prf"}), ErrorEntryDocument(Dialect::Xml, refused));
    EXPECT_FALSE(std::filesystem::exists(base.Dir() / kStateName));
    ProcessResult nagios = base.Run({"--health", "--dialect=nagios", "Press3.Prf"});
    EXPECT_EQ(nagios.exitCode, 3);
    EXPECT_EQ(nagios.out.rfind("VONDRIK UNKNOWN - ", 0), 0u) << nagios.out;
    EXPECT_NE(nagios.out.find(refused), std::string::npos) << nagios.out;

    // The TSAPs fit the profile below: 0x1000 is written there as 10.00 and 0x2000 as 20.00, one
    // byte on each side of the dot.
    SimulatedPlc logo("tsap local=0x1000 remote=0x2000\nmodel logo\n" + Plc());
    SensorBase logoBase;
    logoBase.WriteFile("Logo.Prf", CrLfLines({"IP-Addr....: " + logo.Address(), "SPS-Rack...: 0", "SPS-Slot...: 0",
                                              "SPS-Type...: LOGO!", "SPS-Local..: 10.00", "SPS-Remote.: 20.00",
                                              "Description: Pump house"}));
    const std::string notLogo =
        "Health: a LOGO! has no health lists (CPU mode, LEDs, cycle time, diagnostic buffer): not read";
    ExpectOrderly(logoBase.Run({"--health", "Logo.Prf"}), ErrorEntryDocument(Dialect::Xml, notLogo));
    nagios = logoBase.Run({"--health", "--dialect=nagios", "Logo.Prf"});
    EXPECT_EQ(nagios.exitCode, 3);
    EXPECT_EQ(nagios.out.rfind("VONDRIK UNKNOWN - ", 0), 0u) << nagios.out;
    EXPECT_NE(nagios.out.find(notLogo), std::string::npos) << nagios.out;
    // The answer comes from knowing the controller's type. Unlike the case above, no list was
    // asked and refused.
    EXPECT_TRUE(logo.SzlRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(logoBase.Dir() / "Logo.Diagnostics.State"));
}

TEST(HealthRunTest, PluginStates) {
    SimulatedPlc plc(Plc());
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    const Arguments nagios{"--health", "--dialect=nagios", "Press3.Prf"};
    ProcessResult result = base.Run(nagios);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("(SPS) Press 3 - RUN - state recorded"), std::string::npos) << result.out;
    plc.Reconfigure(Plc("", kStopAndModuleFault));
    result = base.Run(nagios);
    // The controller is still in RUN with no fault LED lit, so the new error event alone makes
    // this CRITICAL.
    EXPECT_EQ(result.exitCode, 2) << result.out;
    EXPECT_EQ(result.out.rfind("VONDRIK CRITICAL - ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(kNewEvents), std::string::npos) << result.out;
    // The event was reported: OK again.
    result = base.Run(nagios);
    EXPECT_EQ(result.exitCode, 0) << result.out;
}

// ---- The two parts as services of their own -----------------------------------

// The lasting part reads every list (the buffer for the restart time), keeps
// no state file and reports no events; the events part reads the buffer
// alone and reports each new event once, against the whole check's state.
TEST(HealthRunTest, LastingStatesAndEventsAsTwoServices) {
    SimulatedPlc plc(Plc());
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    const Arguments state{"--dialect=nagios", "--health=state", "Press3.Prf"};
    const Arguments events{"--dialect=nagios", "--health=events", "Press3.Prf"};
    // Performance data in the plugin order value;warning;critical;minimum;maximum. "1:" alarms
    // below 1 and "0" outside 0 to 0, the same alarms that the Xml document expresses as
    // LimitMinError and LimitMaxError. The two event channels are absent.
    const std::string lasting =
        "cpu_running=1;;1:;0;1 fault_leds=0;;0;0; force_active=0;;0;0;1 cycle_time_max=3ms;;;0;32767 "
        "cycle_time_min=0ms;;;0;32767 minutes_since_restart=30;;;0;52596000\n"
        "CPU Running: 1\nFault LEDs: 0\nForce Active: 0\nCycle Time Max: 3 ms\nCycle Time Min: 0 ms\n"
        "Minutes Since Restart: 30 Minutes\n";
    ProcessResult result = base.Run(state);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "VONDRIK OK - (SPS) Press 3 - RUN | " + lasting);
    EXPECT_EQ(ListsAsked(plc), "0424/0 0074/0 0222/1 00A0/0");
    EXPECT_FALSE(std::filesystem::exists(base.Dir() / kStateName));

    // The state run's requests are already in the record; from this count on, ListsAsked shows the
    // events run alone.
    std::size_t asked = plc.SzlRequests().size();
    result = base.Run(events);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "VONDRIK OK - (SPS) Press 3 - state recorded | new_diagnostic_events=0;;;0; new_error_events=0;;0;0;\n"
              "New Diagnostic Events: 0\nNew Error Events: 0\n");
    EXPECT_EQ(ListsAsked(plc, asked), "00A0/0");
    EXPECT_TRUE(std::filesystem::exists(base.Dir() / kStateName));

    // A module fault, SF lit: the lasting part says so at every run, the
    // events part once.
    plc.Reconfigure(Plc("led SF on\n", kStopAndModuleFault));
    // Run twice to show that the lasting part reports its alarm again and does not use up the new
    // events: the events run after it must still find both.
    for (int run = 0; run < 2; ++run) {
        result = base.Run(state);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(
            FirstLine(result.out).rfind("VONDRIK CRITICAL - fault LEDs lit - (SPS) Press 3 - RUN, LEDs lit: SF |", 0),
            0u)
            << result.out;
    }
    result = base.Run(events);
    EXPECT_EQ(result.exitCode, 2);
    // Below the channels the events are written out one to a line, newest first, without the "2
    // new events: " that introduces them in the first line.
    EXPECT_EQ(result.out, "VONDRIK CRITICAL - new error events - (SPS) Press 3 - " + kNewEvents +
                              " | new_diagnostic_events=2;;;0; new_error_events=1;;0;0;\n"
                              "New Diagnostic Events: 2\nNew Error Events: 1 (New error events in the diagnostic "
                              "buffer)\n2016-02-08 23:35:12.500 module fault (16#3942)\n"
                              "2016-02-08 23:30:00.000 STOP: PG command or SFB 20 (16#4304)\n");
    result = base.Run(events);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(FirstLine(result.out).rfind("VONDRIK OK - (SPS) Press 3 - no new events |", 0), 0u) << result.out;
}

// ---- Thresholds ------------------------------------------------------------------

// The admin's ranges stand in the performance data, replace the channel's
// fixed alarm, decide the state with the channel named, and in the XML set
// the channel's limits.
TEST(HealthRunTest, ThresholdsDecideTheStateAndStandInEveryDialect) {
    SimulatedPlc plc(Plc());
    SensorBase base;
    base.WriteFile("Press3.Prf", Press3Profile(plc.Address()));
    // A whole check that records the state. The state runs in the loop leave that file alone, so
    // the events run after them still has this point to compare with.
    ASSERT_EQ(base.Run({"--health", "Press3.Prf"}).exitCode, 0);
    const struct {
        // A range alarms outside its bounds, and a lone number N means 0 to N with both ends
        // allowed: 3 ms alarms against 2 but not against 3. "60:" alarms below 60, "~:10" has no
        // lower bound, and a leading "@" turns the range round, so that 30 inside "@~:45" alarms.
        Arguments thresholds;
        int exitCode;
        const char* first;  // the start of the plugin line
        const char* item;   // an item of its performance data
    } cases[] = {
        {{"-w", "cycle_time_max=2"},
         1,
         "VONDRIK WARNING - Cycle Time Max warning - (SPS) Press 3 - RUN",
         "cycle_time_max=3ms;2;;0;32767"},
        {{"--warning", "cycle_time_max=5", "-c", "cycle_time_max=2"},
         2,
         "VONDRIK CRITICAL - Cycle Time Max critical - (SPS) Press 3",
         "cycle_time_max=3ms;5;2;0;32767"},
        {{"-c", "cycle_time_max=3"}, 0, "VONDRIK OK - (SPS) Press 3", "cycle_time_max=3ms;;3;0;32767"},
        {{"--critical=minutes_since_restart=60:"},
         2,
         "VONDRIK CRITICAL - Minutes Since Restart critical - ",
         "minutes_since_restart=30;;60:;0;52596000"},
        {{"-w", "minutes_since_restart=@~:45", "-w", "cycle_time_min=~:10"},
         1,
         "VONDRIK WARNING - Minutes Since Restart warning - ",
         "minutes_since_restart=30;@~:45;;0;52596000"},
    };
    for (const auto& c : cases) {
        Arguments arguments{"--dialect=nagios", "--health=state", "Press3.Prf"};
        arguments.insert(arguments.end(), c.thresholds.begin(), c.thresholds.end());
        SCOPED_TRACE(c.item);
        const ProcessResult result = base.Run(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
        // The line names the channel that decided. In the last case the cycle time of 0 lies
        // within "~:10", so only the minutes are named although both have a range.
        EXPECT_EQ(result.out.rfind(c.first, 0), 0u) << result.out;
        EXPECT_NE(FirstLine(result.out).find(" " + std::string(c.item)), std::string::npos) << result.out;
    }
    // A new error event under the admin's range of 5: no longer CRITICAL.
    plc.Reconfigure(Plc("", kStopAndModuleFault));
    // One error event lies within 0 to 5 and raises nothing, while the channel's own limit of 0
    // would have made it CRITICAL. Two new events lie outside 0 to 1, which leaves WARNING.
    ProcessResult result = base.Run({"--dialect=nagios", "--health=events", "-c", "new_error_events=5", "-w",
                                     "new_diagnostic_events=1", "Press3.Prf"});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(result.out, "VONDRIK WARNING - New Diagnostic Events warning - (SPS) Press 3 - " + kNewEvents +
                              " | new_diagnostic_events=2;1;;0; new_error_events=1;;5;0;\n"
                              "New Diagnostic Events: 2 (New Diagnostic Events outside the warning range 1)\n"
                              "New Error Events: 1\n"
                              "2016-02-08 23:35:12.500 module fault (16#3942)\n"
                              "2016-02-08 23:30:00.000 STOP: PG command or SFB 20 (16#4304)\n");

    // In the JSON document (the fixture checks it against the shipped
    // schema): the warning range beside the channel's limits.
    result = base.Run({"--dialect=json", "--health=state", "-w", "cycle_time_max=2", "Press3.Prf"});
    // The warning stands in the document and not in the exit code, which is 0 here and for PRTG's
    // document below; the plugin dialect gives 1 for the same range.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("\"max_warning\":2,"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"state\":\"warning\""), std::string::npos) << result.out;

    // In PRTG's document: the limits of the admin's ranges.
    result = base.Run({"--health=state", "-w", "cycle_time_max=2", "-c", "cycle_time_max=10:400", "Press3.Prf"});
    EXPECT_EQ(result.exitCode, 0);
    // Both forms of a range appear: 10:400 sets the lower and the upper error limit, the lone 2
    // becomes a warning range from 0 to 2. Cycle Time Max has no limits of its own, so these lines
    // are there because of the two options.
    EXPECT_NE(result.out.find("<Result><Channel>Cycle Time Max</Channel>\r\n<Unit>Custom</Unit>\r\n"
                              "<CustomUnit>ms</CustomUnit>\r\n<LimitMode>1</LimitMode>\r\n"
                              "<LimitMinError>10</LimitMinError>\r\n<LimitMaxError>400</LimitMaxError>\r\n"
                              "<LimitMinWarning>0</LimitMinWarning>\r\n<LimitMaxWarning>2</LimitMaxWarning>\r\n"
                              "<LimitErrorMsg>Cycle Time Max outside the critical range 10:400</LimitErrorMsg>\r\n"
                              "<LimitWarningMsg>Cycle Time Max outside the warning range 2</LimitWarningMsg>\r\n"
                              "<Value>3</Value></Result>"),
              std::string::npos)
        << result.out;

    // A label that takes none, or a range that does not parse: UNKNOWN,
    // naming it, before anything is asked.
    const std::size_t asked = plc.SzlRequests().size();
    // The first label belongs to a real channel, but one that takes no range. The second range
    // ends in the letter O, not a zero, and must be refused as a whole, not read as 1.
    for (const Arguments& wrong : {Arguments{"-w", "cpu_running=1"}, Arguments{"-c", "cycle_time_max=1O"}}) {
        Arguments arguments{"--dialect=nagios", "--health", "Press3.Prf"};
        arguments.insert(arguments.end(), wrong.begin(), wrong.end());
        result = base.Run(arguments);
        EXPECT_EQ(result.exitCode, 3) << result.out;
        // wrong[0] is the option and wrong[1] its argument; the part before "=" is the label that
        // the message has to name.
        EXPECT_NE(result.out.find(wrong[1].substr(0, wrong[1].find('='))), std::string::npos) << result.out;
    }
    EXPECT_EQ(ListsAsked(plc, asked), "");
}

// ---- Trace ----------------------------------------------------------------------

TEST(HealthRunTest, TestProfileTracesEveryListFieldByFieldAndTheState) {
    // The refused 0x0074 brings both LED lists into one trace, one as an error and one field by
    // field.
    SimulatedPlc plc(Plc("szl-error 0x0074 0xD402\nled BUS1F flashing\n"));
    SensorBase base;
    base.WriteFile("Profiler.Prf", Press3Profile(plc.Address(), {"SPS-Profile: Press3.Prf"}));
    ASSERT_EQ(base.Run({"--health", "Profiler.Prf"}).exitCode, 0);
    // The state file follows the name of the profile that was run, Profiler, and not the
    // Press3.Prf that its SPS-Profile line names.
    const std::string statePath = SensorPath(SensorBase::Sensor(), base.Dir().Path(), "Profiler.Diagnostics.State");
    const std::string trace = base.StrippedTrace();
    // Pieces of the trace, not the whole: several stop in the middle of a dump line, after the
    // bytes that matter here. The header bytes repeat the fields above them, as in 00 14 for a
    // record length of 20 and 00 04 for four entries.
    const Lines expected{
        "SPS SZL 0424 Index 0000: OK\r\nSZL-ID.........: 0424\r\nSZL Index......: 0000\r\nRecord Length..: 20\r\n"
        "Record Count...: 1\r\nCPU Mode.......: 8 (RUN)\r\nPrevious Mode..: 0\r\nDMP 04 24 ",
        "SPS SZL 0074 Index 0000 --> SPS CPU : Error 0xD402 Information function unavailable\r\n"
        "SPS SZL 0019 Index 0000: OK\r\nSZL-ID.........: 0019\r\nSZL Index......: 0000\r\nRecord Length..: 4\r\n"
        "Record Count...: 7\r\nLED SF.........: off, steady\r\nLED RUN........: on, steady\r\n"
        "LED STOP.......: off, steady\r\nLED FRCE.......: off, steady\r\nLED BUS1F......: on, flashing 2 Hz\r\n"
        "LED BUS2F......: off, steady\r\nLED MAINT......: off, steady\r\n"
        "DMP 00 19 00 00 00 04 00 07 00 01 00 00 00 04 01 00   ................\r\n",
        "SPS SZL 0222 Index 0001: OK\r\nSZL-ID.........: 0222\r\nSZL Index......: 0001\r\nRecord Length..: 28\r\n"
        "Record Count...: 1\r\nOB 1 Scan Type.: 3\r\nLast Cycle.....: 0 ms\r\nMin Cycle......: 0 ms\r\n"
        "Max Cycle......: 3 ms\r\nDMP 02 22 00 01 00 1C 00 01 11 03 01 01 ",
        "SPS SZL 00A0 Index 0000: OK\r\nSZL-ID.........: 00A0\r\nSZL Index......: 0000\r\nRecord Length..: 20\r\n"
        "Record Count...: 4\r\n"
        "Entry 1........: 4302 Prio 255 OB 68 DatID C700 Info1 0000 Info2 08147714 2016-02-08 23:08:10.264 "
        "(weekday 2) STARTUP -> RUN [modes STARTUP (warm restart) -> RUN]\r\n"
        "Entry 2........: 1381 Prio 27 OB 64 DatID C772 Info1 4304 Info2 08147714 2016-02-08 23:08:10.263 "
        "(weekday 2) warm restart requested by operator\r\n"
        "Entry 3........: 4301 Prio 255 OB 46 DatID C772 Info1 4304 Info2 08147714 2016-02-08 23:08:10.166 "
        "(weekday 2) STOP -> STARTUP [modes STOP (internal) -> STARTUP (warm restart)]\r\n"
        "Entry 4........: 4304 Prio 255 OB 84 DatID 0000 Info1 0000 Info2 00000000 2016-02-08 23:08:10.031 "
        "(weekday 2) STOP: PG command or SFB 20 [modes RUN -> STOP (internal)]\r\n"
        "DMP 00 A0 00 00 00 14 00 04 43 02 FF 68 C7 00 00 00   ........C..h....\r\n",
        "ZRN Diagnostics state: " + statePath + "\r\nZRN Diagnostics state recorded\r\nSPS Ending Connection...\r\n",
    };
    // The pieces are searched for one by one, so their order in the trace is not checked, only the
    // order of the lines within a piece.
    for (const std::string& part : expected)
        EXPECT_NE(trace.find(part), std::string::npos) << part << "\n---\n" << trace;

    // This configuration also drops the refusal and the flashing LED. The lines looked for next
    // concern the buffer and the state file alone.
    plc.Reconfigure(Plc("", kStopAndModuleFault));
    ASSERT_EQ(base.Run({"--health", "Profiler.Prf"}).exitCode, 0);
    EXPECT_NE(base.StrippedTrace().find("ZRN Diagnostics state: " + statePath +
                                        "\r\nZRN Diagnostics state: 2 new entries\r\nSPS Ending Connection..."),
              std::string::npos)
        << base.StrippedTrace();
    ASSERT_EQ(base.Run({"--health", "Profiler.Prf"}).exitCode, 0);
    // The third run finds the entry recorded by the second still the newest, so it counts 0 and
    // says that the file was left unchanged. The search stops at "(recorded " because what follows
    // is the time of the recording run.
    EXPECT_NE(base.StrippedTrace().find("ZRN Diagnostics state: 0 new entries\r\nZRN Diagnostics state unchanged "
                                        "(recorded "),
              std::string::npos)
        << base.StrippedTrace();
}

}  // namespace
}  // namespace vondrik::test
