// Program watches (--program) as a monitor runs them: the vondrik program with
// the real ostrel library against plcsim over loopback TCP, a program of 300
// blocks (long lists in several parts) changed between runs, parallel jobs
// granted and answered out of order, refused blocks and lists, the time
// budget ending the reads, and the trace. Every test compares the whole
// standard output (the "Read Time" value masked, as it varies); the
// baseline file and the trace are compared where they are the point.
#include <gtest/gtest.h>

#include <algorithm>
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

// 300 user blocks (OB 1, FB 1-10, FC 1-200, DB 1-80, SDB 0-8), 78 SFCs and
// 15 SFBs: the FC list comes in four parts at PDU 240, the SFC list in two.
// FB 3 and FC 12 have lines of their own so that a test can drop or edit
// them; FB 7 is know-how protected.
const std::string kProgram =
    "clock 2025-03-14 10:30:15\n"
    "block OB 1 lang=2 mc7=212 load=332 checksum=0x5935 code-date=2016-02-08 22:27:40.384\n"
    "blocks FB 1-2 author=ACME family=LINE3 version=0x12 code-date=2024-01-15\n"
    "block FB 3 author=ACME family=LINE3 version=0x12 code-date=2024-01-15\n"
    "blocks FB 4-10 author=ACME family=LINE3 version=0x12 code-date=2024-01-15\n"
    "block FB 7 security=3\n"
    "blocks FC 1-200 author=ACME family=LINE3 version=0x10 code-date=2024-01-15\n"
    "block FC 12 checksum=0x3A5F\n"
    "blocks DB 1-80 author=ACME family=LINE3 code-date=2024-01-15\n"
    "blocks SDB 0-8 flags=0x02 security=0x80000000 author=\"STEP 7  \"\n"
    "blocks SFC 0-77 author=SIMATIC version=0x10\n"
    "blocks SFB 0-14 author=SIMATIC version=0x10\n";

// Swaps the first occurrence for the new text and throws when there is none, so a test whose edit
// no longer matches kProgram stops instead of running against an unchanged program. An empty
// replacement removes the line, as the FB 3 cases do.
std::string Replaced(std::string text, const std::string& line, const std::string& by) {
    const std::size_t at = text.find(line);
    if (at == std::string::npos) throw std::logic_error("no line " + line);
    return text.replace(at, line.size(), by);
}

// Every test but the trace one runs this profile. The baseline lies beside it under the profile's
// name without the extension, so renaming one constant means renaming the other; the trace test's
// Profiler.Prf likewise leads to Profiler.Program.Baseline.
const std::string kProfileName = "Line3.Prf";
const std::string kBaselineName = "Line3.Program.Baseline";
const std::string kHead = "(SPS) Line 3 - ";

// The address is known only once a simulator is up, so each test writes its profile after creating
// its SimulatedPlc. Extra lines go in front of the description.
std::string Profile(const std::string& address, const Lines& extra = {}) {
    Lines lines{"IP-Addr....: " + address, "SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-Type...: S7 - 300"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.push_back("Description: Line 3");
    return CrLfLines(lines);
}

// ---- The documents, written out independently of the sensor ----------------

struct ProgramValues {
    // The defaults describe kProgram compared with its own baseline, so `{}` is what a recording
    // run or an unchanged run should show. The sum is 1 OB + 10 FBs + 200 FCs + 80 DBs + 9 SDBs =
    // 300; SFCs and SFBs are not counted.
    long blocks = 300;
    long changed = 0;
    long added = 0;
    long removed = 0;
    // A flag, not a count: an SFC added and an SFB removed in the same run still give 1.
    long systemChanged = 0;
    // FB 7 alone. The nine SDBs carry security 0x80000000 and are not counted here.
    long knowHow = 1;
    // False: no comparison was made, and its channels (those with alarms)
    // are left out.
    bool compared = true;
};

enum class Out { Xml, Statistic, Context, Nagios };

constexpr long kMostBlocks = 327680;

// One row describes a channel for all four outputs. A non-null alarm does three things: it gives
// the channel a limit of 0, marks it as a result of the comparison (left out when none was made),
// and requires a reason, because PluginOutput builds a string from that pointer.
struct ChannelShape {
    const char* name;
    const char* key;    // the line dialects' key
    const char* label;  // the plugin output's label
    // Two units are also treated specially by their text in the plugin output: "ms" is appended to
    // the performance value, and "Set" is not printed after the value because the channel is a
    // flag.
    const char* unit;
    const char* alarm;   // the limit message; nullptr: no alarm
    const char* reason;  // the plugin output's reason for a broken limit
    // Printed as the maximum of the performance data; the other dialects have no place for it.
    long highest;
};

// The order is the order of output and also the index into ValuesOf, so a channel added or moved
// here needs its value at the same position there.
const ChannelShape kChannels[] = {
    {"Blocks", "Blocks", "blocks", "Blocks", nullptr, nullptr, kMostBlocks},
    {"Blocks Changed", "Blocks_Changed", "blocks_changed", "Blocks", "Blocks changed since baseline", "blocks changed",
     kMostBlocks},
    {"Blocks Added", "Blocks_Added", "blocks_added", "Blocks", "Blocks added since baseline", "blocks added",
     kMostBlocks},
    {"Blocks Removed", "Blocks_Removed", "blocks_removed", "Blocks", "Blocks removed since baseline", "blocks removed",
     kMostBlocks},
    {"System Blocks Changed", "System_Blocks_Changed", "system_blocks_changed", "Set",
     "System blocks changed since baseline", "system blocks changed", 1},
    {"Know-How Protected Blocks", "Know-How_Protected_Blocks", "know_how_protected_blocks", "Blocks", nullptr, nullptr,
     kMostBlocks},
    {"Read Time", "Read_Time", "read_time", "ms", nullptr, nullptr, 86400000},
};

// The value of Read Time in the expected documents, and in the actual ones
// once MaskedReadTime has replaced the number.
constexpr const char* kTime = "T";

// One text per row of kChannels, in the same order. Read Time gets the placeholder because its
// number differs from run to run; the actual output is masked to match.
std::vector<std::string> ValuesOf(const ProgramValues& v) {
    return {std::to_string(v.blocks),
            std::to_string(v.changed),
            std::to_string(v.added),
            std::to_string(v.removed),
            std::to_string(v.systemChanged),
            std::to_string(v.knowHow),
            kTime};
}

// The plugin output: the reasons for the state, the message and the
// performance data on the first line, then one line per channel and per
// finding.
std::string PluginOutput(const ProgramValues& v, const std::string& message, const Lines& findings) {
    const std::vector<std::string> values = ValuesOf(v);
    std::string reasons;
    std::string perfdata;
    std::string lines;
    for (std::size_t i = 0; i < std::size(kChannels); ++i) {
        const ChannelShape& c = kChannels[i];
        // The limit is 0, so any other value breaks it, and comparing the text is enough. Channels
        // without an alarm never give a reason, however high their value.
        const bool broken = c.alarm && values[i] != "0";
        // Reasons follow channel order: one block changed and one removed give "blocks changed,
        // blocks removed".
        if (broken) reasons += (reasons.empty() ? "" : ", ") + std::string(c.reason);
        // Durations carry their unit of measurement; counts none.
        const std::string uom = std::string(c.unit) == "ms" ? "ms" : "";
        // Performance data in the order value, warning, critical, minimum, maximum. Blocks becomes
        // "blocks=300;;;0;327680"; one changed block becomes "blocks_changed=1;;0;0;327680", where
        // the 0 after the empty warning field is the critical limit. Entries are separated by one
        // space, with none before the first.
        perfdata += std::string(i ? " " : "") + c.label + "=" + values[i] + uom + ";;" + (c.alarm ? "0" : "") + ";0;" +
                    std::to_string(c.highest);
        // Gives for example "Blocks Changed: 1 Blocks (Blocks changed since baseline)", and for
        // the flag "System Blocks Changed: 1 (System blocks changed since baseline)".
        lines += std::string(c.name) + ": " + values[i] +
                 (std::string(c.unit) == "Set" ? "" : " " + std::string(c.unit)) +
                 (broken ? " (" + std::string(c.alarm) + ")" : "") + "\n";
    }
    // The state comes from the reasons alone: none means OK, any means CRITICAL. UNKNOWN results
    // are not built here; the tests that expect one spell it out.
    std::string text = std::string("VONDRIK ") + (reasons.empty() ? "OK - " : "CRITICAL - " + reasons + " - ") +
                       message + " | " + perfdata + "\n" + lines;
    for (const std::string& finding : findings) text += finding + "\n";
    return text;
}

// The channels without the frame around them. They are separate from ProgramDocument because an
// unusable baseline still reports the channels that need no comparison, inside an error document.
std::string ProgramChannels(Out out, const ProgramValues& v) {
    const std::vector<std::string> values = ValuesOf(v);
    std::string text;
    for (std::size_t i = 0; i < std::size(kChannels); ++i) {
        const ChannelShape& c = kChannels[i];
        // Without a comparison the four alarm channels drop out and Blocks, Know-How Protected
        // Blocks and Read Time remain. A 0 in the others would claim that nothing had changed.
        if (!v.compared && c.alarm) continue;
        const std::string name = c.name;
        const std::string key = c.key;
        const std::string unit = c.unit;
        switch (out) {
            case Out::Xml:
                text += "\r\n<Result><Channel>" + name + "</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit>" + unit +
                        "</CustomUnit>\r\n";
                // The limit travels in the document itself: the XML run exits with 0 even when
                // blocks have changed, so this is what turns the channel red in the monitor.
                if (c.alarm) {
                    text += std::string("<LimitMode>1</LimitMode>\r\n<LimitMaxError>0</LimitMaxError>\r\n") +
                            "<LimitErrorMsg>" + c.alarm + "</LimitErrorMsg>\r\n";
                }
                text += "<Value>" + values[i] + "</Value></Result>\r\n";
                break;
            case Out::Statistic:
                // The key has underscores where the name has spaces, so the two cannot be derived
                // from each other by plain copying; both come from the channel's row.
                text += "Message." + key + ": " + name + " (" + unit + ")\r\nStatistic." + key + ": " + values[i] +
                        "\r\n\r\n";
                break;
            case Out::Context:
                text += "ConText." + key + " " + values[i] + ", <" + name + " (" + unit + ")>\r\n";
                break;
            case Out::Nagios: break;
        }
    }
    return text;
}

// The message is taken by value because the XML case rewrites it. Findings matter to the plugin
// output alone, so calls for the other dialects may leave them out or pass them without effect.
std::string ProgramDocument(Out out, const ProgramValues& values, std::string message, const Lines& findings = {}) {
    switch (out) {
        case Out::Xml:
            // Change texts contain "->", which XML shows as "-&gt;". The search resumes at the
            // replaced position and "&gt;" holds no ">", so the loop moves on. The messages of
            // these tests contain no other character that needs escaping.
            for (std::size_t at = message.find('>'); at != std::string::npos; at = message.find('>', at)) {
                message.replace(at, 1, "&gt;");
            }
            return "\r\n<Prtg>\r\n" + ProgramChannels(out, values) + "\r\n<Text>" + message +
                   "</Text>\r\n\r\n</Prtg>\r\n\r\n";
        case Out::Statistic:
        // Both line dialects end with the message behind a "#"; they differ only in their channel
        // lines.
        case Out::Context: return ProgramChannels(out, values) + "# " + message + "\r\n\r\n";
        case Out::Nagios: return PluginOutput(values, message, findings);
    }
    // Reached only by a value outside the enumerators, as each of those returns above.
    throw std::logic_error("unknown output");
}

// The dialect is always passed explicitly by RunProgram, XML included. The text also serves as the
// scope label of the dialect loop, so a failure names the option to rerun with.
std::string Option(Out out) {
    switch (out) {
        case Out::Xml: return "--dialect=xml";
        case Out::Statistic: return "--dialect=statistic";
        case Out::Context: return "--dialect=context";
        case Out::Nagios: return "--dialect=nagios";
    }
    throw std::logic_error("unknown output");
}

// The Read Time value after marker replaced by kTime; the number found goes
// into readTime.
std::string MaskedAfter(std::string text, const std::string& marker, long& readTime) {
    const std::size_t at = text.find(marker);
    // A missing marker leaves readTime as it was. This lets the caller try the markers of all
    // dialects in turn without losing a number already found.
    if (at == std::string::npos) return text;
    const std::size_t start = at + marker.size();
    std::size_t end = start;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    // With no digits after the marker std::stol would throw. The text stays as it is instead, and
    // the comparison with the expected placeholder fails and shows it.
    if (end == start) return text;
    readTime = std::stol(text.substr(start, end - start));
    return text.replace(start, end - start, kTime);
}

// The output with its Read Time value masked, in whichever dialect.
std::string MaskedReadTime(const std::string& out, long* readTime = nullptr) {
    // Stays -1 when the output has no Read Time, as in an error document without channels; such
    // output comes back unchanged.
    long found = -1;
    std::string masked = out;
    // "<Value>" appears in every XML channel, so the Read Time channel is located first and the
    // masking is confined to the text from its own value on. Searching the whole document would
    // mask the block count instead.
    const std::size_t xml = masked.find("<Channel>Read Time</Channel>");
    if (xml != std::string::npos) {
        const std::size_t value = masked.find("<Value>", xml);
        if (value != std::string::npos) {
            masked = masked.substr(0, value) + MaskedAfter(masked.substr(value), "<Value>", found);
        }
    }
    // The plugin output holds the time twice, in the performance data and in the channel's line,
    // and both are masked; the number kept is that of the later marker. The leading space and
    // newline tie those two markers to the start of an entry and of a line.
    for (const char* marker : {"Statistic.Read_Time: ", "ConText.Read_Time ", " read_time=", "\nRead Time: "}) {
        masked = MaskedAfter(masked, marker, found);
    }
    if (readTime) *readTime = found;
    return masked;
}

// Judges a complete run: exit code, no timeout, nothing on standard error, and the entire standard
// output. Only the actual output is masked; the expected one already carries the placeholder.
void ExpectOrderly(const ProcessResult& result, int exitCode, const std::string& out) {
    EXPECT_EQ(result.exitCode, exitCode);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(MaskedReadTime(result.out), out);
}

// Runs in the directory of the given SensorBase with the same profile each time, so a second call
// finds the baseline that the first one recorded. Tests needing a first run use a fresh
// SensorBase.
ProcessResult RunProgram(const SensorBase& base, Out out = Out::Xml, const Arguments& options = {}) {
    Arguments arguments{Option(out), "--program"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(kProfileName);
    return base.Run(arguments);
}

// Changes show in the exit code of the plugin output alone, as 2 for critical. The number of
// blocks and the know-how count have no limit and do not enter into it. Failed runs are not
// covered; their tests state the code themselves.
int ExitCodeOf(Out out, const ProgramValues& values) {
    if (out != Out::Nagios) return 0;
    return values.changed || values.added || values.removed || values.systemChanged ? 2 : 0;
}

// Keeps the order in which the server logged the requests, which the check of the list sequence
// depends on. The log covers all runs against the same simulator, so a test that runs the sensor
// three times finds three setups.
std::vector<plcsim::RequestRecord> RequestsOfKind(const SimulatedPlc& plc, plcsim::RequestKind kind) {
    std::vector<plcsim::RequestRecord> found;
    for (const plcsim::RequestRecord& request : plc.Server().Requests()) {
        if (request.kind == kind) found.push_back(request);
    }
    return found;
}

// The baseline without its "recorded=" line, which holds the time.
std::string BaselineBlocks(const SensorBase& base) {
    std::string text = ReadFileBytes(base.Dir() / kBaselineName);
    const std::size_t at = text.find("recorded=");
    // Removes the line together with its line break. The "recorded-for=" line does not match the
    // search text and stays, so baselines can be compared this way when they belong to the same
    // profile name.
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

bool BaselineExists(const SensorBase& base) { return std::filesystem::exists(base.Dir() / kBaselineName); }

// ---- Channels, requests, baseline --------------------------------------------

TEST(ProgramRunTest, EveryChannelInEachDialect) {
    // Simulator and directory are new for each dialect; with a shared directory just the first
    // dialect would record a baseline and the others would report no changes.
    for (const Out out : {Out::Xml, Out::Statistic, Out::Context, Out::Nagios}) {
        SCOPED_TRACE(Option(out));
        SimulatedPlc plc(kProgram);
        SensorBase base;
        base.WriteFile(kProfileName, Profile(plc.Address()));
        ExpectOrderly(RunProgram(base, out), 0, ProgramDocument(out, {}, kHead + "baseline recorded, 300 blocks"));
        ExpectOrderly(RunProgram(base, out), 0, ProgramDocument(out, {}, kHead + "no changes, 300 blocks"));
        // An ordinary profile leaves no trace; the trace test gets one by naming its profile
        // Profiler.Prf.
        EXPECT_FALSE(base.TraceExists());
    }
}

TEST(ProgramRunTest, ReadsTheListsThenEveryUserBlockAndRecordsThemAll) {
    SimulatedPlc plc(kProgram);
    SensorBase base;
    base.WriteFile(kProfileName, Profile(plc.Address()));
    ExpectOrderly(RunProgram(base), 0, ProgramDocument(Out::Xml, {}, kHead + "baseline recorded, 300 blocks"));

    // The setup asks for four jobs; the simulator's default grants one.
    const std::vector<plcsim::RequestRecord> setups = RequestsOfKind(plc, plcsim::RequestKind::Setup);
    // Asserted, not expected, because the next lines index into the vector.
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].requested_jobs_calling, 4);
    EXPECT_EQ(setups[0].requested_jobs_called, 4);
    // Four jobs were asked but one was granted, and the grant is what counts: the sensor must then
    // send each request after the previous answer.
    EXPECT_EQ(plc.Server().MaxOpenRequests(), 1);
    // The counts once; each type's list with the follow-ups of its parts
    // (FC: 200 entries in four parts, SFC: 78 in two); block information
    // for the 300 user blocks only.
    EXPECT_EQ(RequestsOfKind(plc, plcsim::RequestKind::ListBlocks).size(), 1u);
    std::string lists;
    for (const plcsim::RequestRecord& request : RequestsOfKind(plc, plcsim::RequestKind::ListBlocksOfType)) {
        // A new list adds a space and its type code, a follow-up adds "+", so a list in four parts
        // reads " 0C+++": one request and three follow-ups.
        lists += request.list_follow_up ? "+" : " " + request.block_type_chars;
    }
    // The order of types is OB, FB, FC, DB, SDB, SFC, SFB, with the system blocks last. The 80 DBs
    // also overflow one part and need a follow-up.
    EXPECT_EQ(lists, " 08 0E 0C+++ 0A+ 0B 0D+ 0F");
    const std::vector<plcsim::RequestRecord> blockInfo = plc.BlockInfoRequests();
    EXPECT_EQ(blockInfo.size(), 300u);
    for (const plcsim::RequestRecord& request : blockInfo) {
        // These are the codes of SFC and SFB, which are taken from their list entries without
        // asking for block information.
        EXPECT_TRUE(request.block_type_chars != "0D" && request.block_type_chars != "0F") << request.block_type_chars;
    }

    // One line per block, sorted; the system blocks with their list entry.
    const std::string baseline = ReadFileBytes(base.Dir() / kBaselineName);
    // Fragments, not whole lines: a line stops after "checksum=" where kProgram sets no checksum.
    // The last one spans a line break and so also shows that SFB 0 follows directly on SFC 77.
    const Lines expectedLines = {
        "OB 1 list-flags=22 language=2 flags=01 checksum=5935 load-size=332 mc7-size=212 code-date=\"2016/02/08\" "
        "interface-date=\"1984/01/01\" security=0 version=\"0.0\" author=\"\" family=\"\" header=\"\"",
        "FB 7 list-flags=22 language=1 flags=01 checksum=",
        "FC 12 list-flags=22 language=1 flags=01 checksum=3A5F ",
        "SDB 8 list-flags=22 language=7 flags=02 checksum=",
        "SFC 77 list-flags=42 language=1\r\nSFB 0 list-flags=42 language=1\r\n",
    };
    for (const std::string& line : expectedLines) EXPECT_NE(baseline.find(line), std::string::npos) << line;
    // The version byte is written as two digits, 0x12 becoming "1.2". This fragment belongs to FB
    // 7, the block with security 3.
    EXPECT_NE(baseline.find("security=3 version=\"1.2\" author=\"ACME\" family=\"LINE3\""), std::string::npos);
    // Security is written in hexadecimal without a prefix, and the author keeps its trailing
    // spaces. A change in those spaces would therefore count as a change of the block.
    EXPECT_NE(baseline.find("security=80000000 version=\"0.0\" author=\"STEP 7  \""), std::string::npos);
    // Five lines of heading (two comments, format, recorded, recorded-for), then 300 user blocks,
    // 78 SFCs, 15 SFBs and the closing line: 399 in all.
    EXPECT_EQ(std::count(baseline.begin(), baseline.end(), '\n'), 5 + 300 + 78 + 15 + 1);
    EXPECT_TRUE(baseline.starts_with(
        "# Program baseline of vondrik --program: the blocks changes are compared with.\r\n"
        "# Delete this file, or run the sensor with --program --accept, to record a new one.\r\nformat=2\r\n"
        "recorded="));
    // The closing line holds the number of block lines, 300 + 78 + 15 = 393, without the heading.
    EXPECT_TRUE(baseline.ends_with("\r\nend=393\r\n"));
    // The name of the profile is stored in the file; a run with another profile checks it and
    // declines to compare. The blocks start directly below it.
    EXPECT_NE(baseline.find("\r\nrecorded-for=Line3.Prf\r\nOB 1 "), std::string::npos);
}

// Every other run's setup stays as it always was: one job asked.
TEST(ProgramRunTest, OtherRunsAskForOneJob) {
    // The controller could grant two jobs here, so a run that asks for one does so by its own
    // choice and not because of the grant.
    SimulatedPlc plc(kProgram + "jobs 2\n");
    SensorBase base;
    base.WriteFile(kProfileName, Profile(plc.Address()));
    ASSERT_EQ(base.Run({kProfileName, "DB=1,"}).exitCode, 0);
    ASSERT_EQ(base.Run({"--posture", kProfileName, "DB=1,"}).exitCode, 0);
    ASSERT_EQ(RunProgram(base).exitCode, 0);
    const std::vector<plcsim::RequestRecord> setups = RequestsOfKind(plc, plcsim::RequestKind::Setup);
    ASSERT_EQ(setups.size(), 3u);
    // The setups are logged in the order of the runs: the plain reading, the posture run, then the
    // program watch.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(setups[i].requested_jobs_calling, 1);
        EXPECT_EQ(setups[i].requested_jobs_called, 1);
    }
    EXPECT_EQ(setups[2].requested_jobs_calling, 4);
    EXPECT_EQ(RequestsOfKind(plc, plcsim::RequestKind::ListBlocks).size(), 1u) << "only the program watch lists";
}

// ---- Changes against the baseline ----------------------------------------------

TEST(ProgramRunTest, ChangeGoesRedStaysRedAndAcceptClearsIt) {
    // Each case takes one kind of change through the same cycle: record, confirm, change, report
    // three times, accept, confirm.
    const struct {
        const char* what;
        // The complete configuration after the change, not a difference. A later line for a block
        // already defined adjusts it: "block SDB 2" at the end leaves the total at 300 and counts
        // as one changed block.
        std::string changedPlc;
        // In the order blocks, changed, added, removed, system changed, know-how. An added SFC
        // sets the system flag and leaves the total at 300; a DB that becomes protected raises the
        // know-how count to 2 and is a changed block as well.
        ProgramValues changed;
        // The text of the message after the head, and also the single finding line of the plugin
        // output.
        std::string change;
    } cases[] = {
        {"one block edited",
         Replaced(kProgram, "block FC 12 checksum=0x3A5F\n", "block FC 12 checksum=0x1A2B code-date=2024-02-01\n"),
         {300, 1, 0, 0, 0, 1},
         "changed: FC 12 (checksum 3A5F -> 1A2B, code date 2024/01/15 -> 2024/02/01)"},
        {"one block added", kProgram + "block DB 99\n", {301, 0, 1, 0, 0, 1}, "added: DB 99"},
        {"one block removed",
         Replaced(kProgram, "block FB 3 author=ACME family=LINE3 version=0x12 code-date=2024-01-15\n", ""),
         {299, 0, 0, 1, 0, 1},
         "removed: FB 3"},
        {"a system data block changed",
         kProgram + "block SDB 2 author=\"STEP 7 #\"\n",
         {300, 1, 0, 0, 0, 1},
         "changed: SDB 2 (author STEP 7   -> STEP 7 #)"},
        {"the firmware's system functions changed",
         kProgram + "block SFC 130 author=SIMATIC\n",
         {300, 0, 0, 0, 1, 1},
         "system blocks added: SFC 130"},
        {"a block turned know-how protected",
         kProgram + "block DB 5 security=3\n",
         {300, 1, 0, 0, 0, 2},
         "changed: DB 5 (security 0 -> 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedPlc plc(kProgram);
        SensorBase base;
        base.WriteFile(kProfileName, Profile(plc.Address()));
        ExpectOrderly(RunProgram(base), 0, ProgramDocument(Out::Xml, {}, kHead + "baseline recorded, 300 blocks"));
        // Taken with its recording time, so that even a rewrite with the same blocks at a later
        // time can show up as a difference.
        const std::string recorded = ReadFileBytes(base.Dir() / kBaselineName);
        ExpectOrderly(RunProgram(base), 0, ProgramDocument(Out::Xml, {}, kHead + "no changes, 300 blocks"));

        // The simulator keeps running, so the address in the profile stays valid and the baseline
        // still belongs to this controller.
        plc.Reconfigure(c.changedPlc);
        // Three runs in a row against the same change: each must report it again, which would fail
        // if reporting a change also accepted it.
        for (const Out out : {Out::Xml, Out::Context, Out::Nagios}) {
            ExpectOrderly(RunProgram(base, out), ExitCodeOf(out, c.changed),
                          ProgramDocument(out, c.changed, kHead + c.change, {c.change}));
        }
        // Never rewritten on its own.
        EXPECT_EQ(ReadFileBytes(base.Dir() / kBaselineName), recorded);

        // After accepting, the counts of changes are back at 0, while the number of blocks and the
        // know-how count stay at their new values. These two describe the controller and not the
        // comparison.
        ProgramValues accepted;
        accepted.blocks = c.changed.blocks;
        accepted.knowHow = c.changed.knowHow;
        const std::string count = std::to_string(accepted.blocks) + " blocks";
        // The accepting run already reports the new state without changes; no second run is needed
        // to clear the alarm.
        ExpectOrderly(RunProgram(base, Out::Xml, {"--accept"}), 0,
                      ProgramDocument(Out::Xml, accepted, kHead + "baseline recorded, " + count));
        EXPECT_NE(ReadFileBytes(base.Dir() / kBaselineName), recorded);
        ExpectOrderly(RunProgram(base), 0, ProgramDocument(Out::Xml, accepted, kHead + "no changes, " + count));
    }
}

TEST(ProgramRunTest, SeveralChangesInOneLine) {
    SimulatedPlc plc(kProgram);
    SensorBase base;
    base.WriteFile(kProfileName, Profile(plc.Address()));
    ASSERT_EQ(RunProgram(base).exitCode, 0);
    // Changes of each kind are combined in one configuration. The new line for FC 13 goes in after
    // the range FC 1-200, so it adjusts a block which that range has already defined.
    std::string changed =
        Replaced(kProgram, "block FC 12 checksum=0x3A5F\n", "block FC 12 checksum=0x1A2B\nblock FC 13 author=OTHER\n");
    changed = Replaced(changed, "block FB 3 author=ACME family=LINE3 version=0x12 code-date=2024-01-15\n", "");
    // Replaces just the start of the line, leaving author and version as they were; SFB 0 alone
    // disappears.
    changed = Replaced(changed, "blocks SFB 0-14", "blocks SFB 1-14");
    plc.Reconfigure(changed + "blocks DB 100-101\nblock SFC 130\n");
    // Blocks of one kind are joined by commas under a single heading. The kinds come in a fixed
    // order: changed, added, removed, then system blocks added and removed.
    const std::vector<std::string> kinds = {"changed: FC 12 (checksum 3A5F -> 1A2B), FC 13 (author ACME -> OTHER)",
                                            "added: DB 100, DB 101", "removed: FB 3", "system blocks added: SFC 130",
                                            "system blocks removed: SFB 0"};
    const auto joined = [&kinds](const std::string& separator) {
        std::string text = kHead + kinds[0];
        for (std::size_t i = 1; i < kinds.size(); ++i) text += separator + kinds[i];
        return text;
    };
    // 300 blocks plus DB 100 and DB 101 minus FB 3 make 301. The SFC and SFB changes together set
    // the flag to 1.
    const ProgramValues values{301, 2, 2, 1, 1, 1};
    // Nagios Core shows a ";" of a plugin's output as ":": the plugin line
    // separates the kinds with " - "; every other dialect keeps its "; ".
    ExpectOrderly(RunProgram(base, Out::Nagios), 2,
                  ProgramDocument(Out::Nagios, values, joined(" - "),
                                  {"changed: FC 12 (checksum 3A5F -> 1A2B)", "changed: FC 13 (author ACME -> OTHER)",
                                   "added: DB 100", "added: DB 101", "removed: FB 3", "system blocks added: SFC 130",
                                   "system blocks removed: SFB 0"}));
    // The baseline is still the first one, so the same changes are reported again, here with exit
    // code 0 and no finding lines.
    for (const Out out : {Out::Xml, Out::Context}) {
        ExpectOrderly(RunProgram(base, out), 0, ProgramDocument(out, values, joined("; ")));
    }
}

TEST(ProgramRunTest, UnreadableBaselineIsReportedAndKept) {
    SimulatedPlc plc(kProgram);
    SensorBase base;
    base.WriteFile(kProfileName, Profile(plc.Address()));
    // The second line has both a refusal and a checksum, which exclude each other: a refused block
    // has no attributes. The error names that line and that key, not the time in the first line.
    const std::string damaged = "recorded=yesterday\r\nFC 12 list-flags=22 language=1 refused=\"x\" checksum=1\r\n";
    base.WriteFile(kBaselineName, damaged);
    const std::string path = SensorPath(SensorBase::Sensor(), base.Dir().Path(), kBaselineName);
    const std::string error = "Program baseline " + path +
                              " unreadable: line 2: \"checksum\" does not belong to this block (delete it or run "
                              "with --accept)";
    // The reading stands without the comparison's channels.
    ProgramValues uncompared;
    uncompared.compared = false;
    // Blocks, Know-How Protected Blocks and Read Time: what the controller reported is still valid
    // when the baseline is not.
    const std::string channels = ProgramChannels(Out::Xml, uncompared);
    ExpectOrderly(RunProgram(base), 0, ErrorEntryDocument(Dialect::Xml, error, channels));
    // The sensor's own file: the plugin's own problem, a reason of its own.
    const ProcessResult plugin = RunProgram(base, Out::Nagios);
    // Exit code 3, not 2: whether the program changed is unknown, so the plugin must report
    // neither a change nor an OK.
    EXPECT_EQ(plugin.exitCode, 3);
    EXPECT_TRUE(plugin.out.starts_with("VONDRIK UNKNOWN - program baseline unreadable - " + kHead +
                                       "300 blocks read: baseline not compared - " + error + " | blocks=300;;;0;"))
        << plugin.out;
    // Performance data must leave out the comparison too; a 0 there would be stored as a measured
    // "no changes".
    EXPECT_EQ(plugin.out.find("blocks_changed"), std::string::npos) << plugin.out;
    // Neither run may repair or replace the file, or a damaged baseline would silently turn the
    // present program into the accepted one.
    EXPECT_EQ(ReadFileBytes(base.Dir() / kBaselineName), damaged);
    // Recorded for another profile: kept as well.
    base.WriteFile(kBaselineName, "recorded=yesterday\r\nrecorded-for=Other.Prf\r\n");
    // This file has no block lines, yet the run reports its owner and not 300 added blocks: the
    // profile name is checked before anything is compared.
    ExpectOrderly(RunProgram(base), 0,
                  ErrorEntryDocument(Dialect::Xml,
                                     "Program baseline " + path +
                                         " was recorded for Other.Prf, not for Line3.Prf (two profiles "
                                         "or controllers share this file: give one profile another "
                                         "name, or delete it or run with --accept)",
                                     channels));
    // Only --accept replaces it.
    ExpectOrderly(RunProgram(base, Out::Xml, {"--accept"}), 0,
                  ProgramDocument(Out::Xml, {}, kHead + "baseline recorded, 300 blocks"));
    // Proves that the file written by --accept is complete and readable, not merely that the run
    // said so.
    ExpectOrderly(RunProgram(base), 0, ProgramDocument(Out::Xml, {}, kHead + "no changes, 300 blocks"));
}

// ---- Parallel jobs -----------------------------------------------------------------

// However many jobs the controller grants and in whatever order it answers
// the open requests, the sensor never has more open than granted, and every
// answer lands with its own block: the baseline is the one read one request
// at a time.
TEST(ProgramRunTest, KeepsToTheGrantAndMatchesAnswersByReference) {
    // The reference run uses the simulator's default grant of one job, where an answer can belong
    // to just one request.
    SimulatedPlc serial(kProgram);
    SensorBase reference;
    reference.WriteFile(kProfileName, Profile(serial.Address()));
    ASSERT_EQ(RunProgram(reference).exitCode, 0);
    // Without the recording time, which differs between the runs. The profile has the same name in
    // every directory, so the recorded-for line can stay in the comparison.
    const std::string expected = BaselineBlocks(reference);
    // The simulator's grant, delay and order of answers vary. Reversed answers are the hard case:
    // a sensor that matched them by order of arrival would store the data of one block under
    // another.
    const struct {
        const char* config;
        int open;  // the most requests open at once
    } cases[] = {
        {"jobs 2\nanswer-delay 3\n", 2},
        {"jobs 2\nanswer-delay 2\nanswer-order reverse\n", 2},
        {"jobs 3\nanswer-delay 1\nanswer-order reverse\n", 3},
        {"jobs 8 excess=close\nanswer-delay 2\nanswer-order reverse\n", 4},  // the four jobs the sensor asks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        SimulatedPlc plc(kProgram + c.config);
        SensorBase base;
        base.WriteFile(kProfileName, Profile(plc.Address()));
        ExpectOrderly(RunProgram(base), 0, ProgramDocument(Out::Xml, {}, kHead + "baseline recorded, 300 blocks"));
        // The counts in the output could be right even with answers swapped between blocks; the
        // stored attributes could not.
        EXPECT_EQ(BaselineBlocks(base), expected);
        EXPECT_LE(plc.Server().MaxOpenRequests(), c.open);
        // The lower bound is needed as well: a sensor that read one block at a time would meet
        // every other check here.
        EXPECT_GE(plc.Server().MaxOpenRequests(), 2) << "requests were open side by side";
        // The simulator's own count of requests sent beyond its grant, taken after the connections
        // have ended so that late requests are included.
        EXPECT_EQ(plc.CountersAfterConnectionsEnded().requests_beyond_grant, 0);
        ExpectOrderly(RunProgram(base), 0, ProgramDocument(Out::Xml, {}, kHead + "no changes, 300 blocks"));
    }
}

// The Read Time channel measures the lists and reads: 300 answers 4 ms after
// their request, two at a time, take at least 600 ms.
TEST(ProgramRunTest, ReadTimeCoversTheReads) {
    SimulatedPlc plc(kProgram + "jobs 2\nanswer-delay 4\n");
    SensorBase base;
    base.WriteFile(kProfileName, Profile(plc.Address()));
    // Run without the usual ExpectOrderly because the measured number itself is wanted.
    const ProcessResult result = RunProgram(base, Out::Context);
    long readTime = -1;
    EXPECT_EQ(MaskedReadTime(result.out, &readTime),
              ProgramDocument(Out::Context, {}, kHead + "baseline recorded, 300 blocks"));
    // 300 / 2 x 4 ms = 600 ms for the block reads alone; the list requests come on top. If no
    // number was found, readTime is -1 and this fails.
    EXPECT_GE(readTime, 600);
    // The channel cannot exceed the duration of the whole process, which also catches a value in
    // the wrong unit.
    EXPECT_LE(readTime, result.wallTime.count());
}

// ---- Refusals ----------------------------------------------------------------------

// A block the controller lists but refuses to describe is recorded with its
// refusal; the same refusal later is no change, an answer (or a refusal
// after an answer) is.
TEST(ProgramRunTest, RefusedBlockMidListIsRecordedWithItsRefusal) {
    // Two jobs with reversed answers put the refusal among answers to neighbouring blocks, so it
    // too has to be matched to its own request.
    const std::string refusing = kProgram + "block FC 100 info-error=0xD209\njobs 2\nanswer-order reverse\n";
    SimulatedPlc plc(refusing);
    SensorBase base;
    base.WriteFile(kProfileName, Profile(plc.Address()));
    // Appended to the message whatever else it says, so a block that could not be read stays
    // visible even when nothing has changed.
    const std::string refused = "; refused: FC 100 (error 0xD209)";
    ExpectOrderly(RunProgram(base), 0,
                  ProgramDocument(Out::Xml, {}, kHead + "baseline recorded, 300 blocks" + refused));
    // The refused block keeps its list entry and takes the error in place of the attributes. FC
    // 101 right behind it shows that the reading went on.
    EXPECT_NE(ReadFileBytes(base.Dir() / kBaselineName)
                  .find("\r\nFC 100 list-flags=22 language=1 refused=\"error 0xD209\"\r\nFC 101 "),
              std::string::npos);
    // A refusal alone is no alarm: exit code 0 and state OK, with the refusal in the message and
    // as a finding. The block still counts among the 300.
    ExpectOrderly(RunProgram(base, Out::Nagios), 0,
                  ProgramDocument(Out::Nagios, {}, kHead + "no changes, 300 blocks - refused: FC 100 (error 0xD209)",
                                  {"refused: FC 100 (error 0xD209)"}));

    plc.Reconfigure(kProgram);
    // FC 100 now answers, which counts as one changed block. The note about refusals is gone
    // because this run had none.
    ExpectOrderly(RunProgram(base), 0,
                  ProgramDocument(Out::Xml, {300, 1, 0, 0, 0, 1},
                                  kHead + "changed: FC 100 (refused (error 0xD209) -> answered)"));
    // Makes the answered state the baseline, so that the next run can show the opposite direction.
    ASSERT_EQ(RunProgram(base, Out::Xml, {"--accept"}).exitCode, 0);
    plc.Reconfigure(refusing);
    // The refusal appears twice, once as the change against the baseline and once as the present
    // state.
    ExpectOrderly(RunProgram(base), 0,
                  ProgramDocument(Out::Xml, {300, 1, 0, 0, 0, 1},
                                  kHead + "changed: FC 100 (answered -> refused (error 0xD209))" + refused));
}

TEST(ProgramRunTest, ControllerThatDoesNotListItsBlocks) {
    // The first two cases fail on the request for the counts, the third on a single type's list.
    // One missing list fails the entire run; otherwise all SDBs would look removed.
    const struct {
        const char* what;
        std::string plc;
        std::string error;
    } cases[] = {
        {"S7-1500", "model s7-1500\n" + kProgram, "Program: the controller does not list its blocks (error 0x8104)"},
        {"both lists refused", "list-error 0x8104\n" + kProgram,
         "Program: the controller does not list its blocks (error 0x8104)"},
        {"the SDB list refused", "list-error 0xD241 of-type SDB\n" + kProgram,
         "Program: the controller does not list its SDB blocks (error 0xD241)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedPlc plc(c.plc);
        SensorBase base;
        base.WriteFile(kProfileName, Profile(plc.Address()));
        ExpectOrderly(RunProgram(base), 0, ErrorEntryDocument(Dialect::Xml, c.error));
        // No channels and no performance data: without the lists there is not even a block count
        // to report.
        ExpectOrderly(RunProgram(base, Out::Nagios), 3, "VONDRIK UNKNOWN - " + c.error + "\n");
        // An incomplete list must not become a baseline, or the next successful run would report
        // the missing blocks as added.
        EXPECT_FALSE(BaselineExists(base));
        // Holds for the refused SDB list too, although other lists had succeeded: the lists are
        // completed before the first block is read.
        EXPECT_TRUE(plc.BlockInfoRequests().empty());
    }
}

TEST(ProgramRunTest, LogoIsNotAsked) {
    SimulatedPlc plc("tsap local=0x1000 remote=0x2000\nmodel logo\nblock DB 1\n");
    SensorBase base;
    // A LOGO! is reached by its TSAPs and not by rack and slot; 10.00 and 20.00 in the profile are
    // the 0x1000 and 0x2000 the simulator expects.
    base.WriteFile(kProfileName,
                   CrLfLines({"IP-Addr....: " + plc.Address(), "SPS-Rack...: 0", "SPS-Slot...: 0", "SPS-Type...: LOGO!",
                              "SPS-Local..: 10.00", "SPS-Remote.: 20.00", "Description: Pump house"}));
    const std::string error = "Program: the controller does not list its blocks (a LOGO!: not asked)";
    ExpectOrderly(RunProgram(base), 0, ErrorEntryDocument(Dialect::Xml, error));
    ExpectOrderly(RunProgram(base, Out::Nagios), 3, "VONDRIK UNKNOWN - " + error + "\n");
    EXPECT_FALSE(BaselineExists(base));
    // The reason in the error comes from the profile's type, not from a refusal: the connection is
    // set up, but no list request follows.
    for (const plcsim::RequestRecord& request : plc.Server().Requests()) {
        EXPECT_EQ(request.kind, plcsim::RequestKind::Setup);
        EXPECT_EQ(request.requested_jobs_calling, 1) << "the LOGO!'s setup as always";
    }
}

// ---- Reads cut short -----------------------------------------------------------------

// A read that ends before every block has its answer compares nothing and
// writes nothing; the error says how far it got.
TEST(ProgramRunTest, ReadCutShortComparesNothing) {
    // With one job, 301 answers at 20 ms each need about 6 s, so a budget of 2 s ends the run
    // partway. In the second case the lists arrive but no block information does, so the step
    // timeout ends it with no block read.
    const struct {
        const char* what;
        std::string plc;
        Arguments options;
        std::string cause;
        // Whether at least one block was read. The exact number depends on timing in the first
        // case and cannot be written down.
        bool someRead;
    } cases[] = {
        {"the time budget",
         kProgram + "answer-delay 20\n",
         {"--timeout=2"},
         "CLI : the time budget ran out while waiting for the controller",
         true},
        {"a controller that stops answering",
         kProgram + "fault blockinfo silent\n",
         {"--step-timeout=0.5"},
         "TCP : no complete answer within the request time bound of 500 ms",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedPlc plc(kProgram);
        SensorBase base;
        base.WriteFile(kProfileName, Profile(plc.Address()));
        // A good baseline has to exist first, since the test is about leaving it alone.
        ASSERT_EQ(RunProgram(base).exitCode, 0);
        const std::string recorded = ReadFileBytes(base.Dir() / kBaselineName);
        // Changed, but not all read: not compared, and not accepted either.
        plc.Reconfigure(c.plc + "block DB 99\n");
        // The plugin run adds --accept, so between them the two runs cover both the comparing and
        // the recording path.
        for (const Out out : {Out::Xml, Out::Nagios}) {
            Arguments options = c.options;
            if (out == Out::Nagios) options.push_back("--accept");
            const ProcessResult result = RunProgram(base, out, options);
            // The plugin reports critical, not unknown: here the controller failed to deliver,
            // unlike a fault in the sensor's own baseline, which gives 3.
            EXPECT_EQ(result.exitCode, out == Out::Nagios ? 2 : 0);
            // 301 is the number listed, DB 99 included. It is known because the lists were
            // complete before the reads were cut short.
            const std::string ending = " of 301 blocks read (" + c.cause + "): nothing compared or recorded";
            const std::size_t start = result.out.find("Program: ");
            const std::size_t end = result.out.find(ending);
            ASSERT_NE(start, std::string::npos) << result.out;
            ASSERT_NE(end, std::string::npos) << result.out;
            // The number stands between "Program: ", nine characters long, and the ending:
            // "Program: 97 of 301 blocks read" yields 97.
            const long read = std::stol(result.out.substr(start + 9, end - start - 9));
            EXPECT_EQ(read > 0, c.someRead) << read;
            EXPECT_LT(read, 301);
            // With the number taken from the output the expected text can be built in full, so the
            // rest of the document is still compared exactly.
            const std::string error = "Program: " + std::to_string(read) + ending;
            EXPECT_EQ(result.out, out == Out::Xml ? ErrorEntryDocument(Dialect::Xml, error)
                                                  : "VONDRIK CRITICAL - program not compared - " + error + "\n");
        }
        EXPECT_EQ(ReadFileBytes(base.Dir() / kBaselineName), recorded);
    }
}

// ---- Trace -----------------------------------------------------------------------------

TEST(ProgramRunTest, TestProfileTracesEveryListAndEveryBlock) {
    // A program small enough to write out its whole trace, with a described block, a refused one
    // and two system blocks. FB, DB and SDB have no blocks, so the trace shows a count of 0 for
    // them and no list request.
    SimulatedPlc plc(
        "clock 2025-03-14 10:30:15\n"
        "block OB 1 lang=2 mc7=54 load=166 local=26 sbb=28 checksum=0x63CC version=0x01 "
        "code-date=2015-11-06 10:21:53.945\n"
        "block FC 5 info-error=0xD209\n"
        "block SFC 0\nblock SFC 1 lang=2\n");
    SensorBase base;
    const std::string address = plc.Address();
    base.WriteFile("Profiler.Prf", Profile(address));
    // OB 1 and FC 5 make two blocks: the refused one counts, the two SFCs do not. Neither is
    // know-how protected.
    ExpectOrderly(base.Run({"--program", "--dialect=context", "Profiler.Prf"}), 0,
                  ProgramDocument(Out::Context, {2, 0, 0, 0, 0, 0},
                                  kHead + "baseline recorded, 2 blocks; refused: FC 5 (error 0xD209)"));
    const std::string baselinePath = SensorPath(SensorBase::Sensor(), base.Dir().Path(), "Profiler.Program.Baseline");
    // The sequence is fixed: connection, counts, the lists with their entries, then each user
    // block, and the baseline last before disconnecting. OB 1 has its decoded fields followed by a
    // dump; FC 5 has one line with the error. The SFCs appear in their list alone.
    const Lines lines{
        "ZRN Vondrik Ver 3.2 / 18.01.22",
        "ZRN Params: ",
        "ZRN IP=" + address + ",SPS=S7-300",
        "SPS Starting Connection...",
        "SPS Connection-Type: PG",
        "SPS Unit Connection: OK",
        "SPS Connected: " + address + " Rack=0, Slot=2",
        "PDU Requested = 480",
        "PDU Negotiated = 240",
        "PDU Date/Time: 14.03.25 10:30",
        "PDU Parallel Jobs = 1",
        "SPS List Blocks: OK",
        "Block Counts...: OB 1, FB 0, FC 1, DB 0, SDB 0, SFC 2, SFB 0",
        "SPS List Blocks of Type OB: OK",
        "Listed Blocks..: 1",
        "List Entry.....: OB 1, flags 22, language 2 (KOP)",
        "SPS List Blocks of Type FC: OK",
        "Listed Blocks..: 1",
        "List Entry.....: FC 5, flags 22, language 1 (AWL)",
        "SPS List Blocks of Type SFC: OK",
        "Listed Blocks..: 2",
        "List Entry.....: SFC 0, flags 42, language 1 (AWL)",
        "List Entry.....: SFC 1, flags 42, language 2 (KOP)",
        "SPS Block-Info OB 1: OK",
        "Block Type......: OB",
        "Block Number.: 1",
        "Block Lang.....: KOP",
        "Block Flags.....: 00000001",
        "MC7 Size........: 54",
        "Load Size.......: 166",
        "Local Data.....: 26",
        "SBB Length...: 28",
        "CheckSum.....: $63CC",
        "Version..........: 0.1",
        "Code Date.....: 2015/11/06",
        "Intf.Date........: 1984/01/01",
        "Author...........: ",
        "Family............: ",
        "Header..........: ",
        "DMP 08 00 00 00 01 00 00 00 02 00 00 00 01 00 00 00   ................",
        "DMP 36 00 00 00 A6 00 00 00 1A 00 00 00 1C 00 00 00   6...............",
        "DMP CC 63 00 00 01 00 00 00 32 30 31 35 2F 31 31 2F   .c......2015.11.",
        "DMP 30 36 00 31 39 38 34 2F 30 31 2F 30 31 00 00 00   06.1984.01.01...",
        "DMP 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   ................",
        "DMP 00 00 00 00 00 00 00 00 00  .. .. .. .. ..",
        "Block Security..: 0",
        "SPS Block-Info FC 5 --> SPS CPU : Error 0xD209 (At least) one of the given blocks not found on the module",
        "ZRN Baseline: " + baselinePath,
        "ZRN Baseline recorded",
        "SPS Ending Connection...",
    };
    EXPECT_EQ(base.StrippedTrace(), CrLfLines(lines));

    // The next runs: unchanged, then changed.
    ASSERT_EQ(base.Run({"--program", "Profiler.Prf"}).exitCode, 0);
    // The search stops before the time of recording, which varies.
    EXPECT_NE(base.StrippedTrace().find("ZRN Baseline: " + baselinePath + "\r\nZRN Baseline unchanged (recorded "),
              std::string::npos);
    // OB 1 loses its attributes and so counts as changed, DB 3 is new, FC 5 is gone, and the
    // missing SFC 1 changes the system blocks: one example for each part of the summary line.
    plc.Reconfigure("clock 2025-03-14 10:30:15\nblock OB 1\nblock DB 3\nblock SFC 0\n");
    ASSERT_EQ(base.Run({"--program", "Profiler.Prf"}).exitCode, 0);
    EXPECT_NE(
        base.StrippedTrace().find("ZRN Baseline changed: 1 changed, 1 added, 1 removed, system blocks changed\r\n"),
        std::string::npos)
        << base.StrippedTrace();
}

}  // namespace
}  // namespace vondrik::test
