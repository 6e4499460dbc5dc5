// The Nagios plugin dialect as a monitor of the Nagios family runs it: the
// real vondrik against plcsim over loopback, one line on standard output and
// the state as exit code for every way a run ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

using Arguments = std::vector<std::string>;

// Flag bytes are chosen so that set and clear bits are mixed: 0x42 is binary 01000010 and 0x85 is
// 10000101. Those bit strings, highest bit first, are the flag texts passed to Perfdata and
// FlagLines. If a value here changes, the texts in the tests have to change with it.
constexpr std::string_view kPlc =
    "block DB 20 flags=0x42\n"
    "block FB 3 flags=0x85\n";

// Exit codes of the plugin convention. Code 1, which that convention uses for WARNING, has no
// constant because no plugin line in these tests ends with it.
constexpr int kOk = 0;
constexpr int kCritical = 2;
constexpr int kUnknown = 3;

// The rack is text, not a number, so that a test can put in a value that does not parse, such as
// "5x". The last line attaches a description to DB 20 alone, which is why a DB=20 run is expected
// to print "DB=20 / Recipe data" while FB=3 keeps its bare selection.
std::string Profile(const std::string& address, const std::string& rack = "0") {
    return CrLfLines({"IP-Addr....: " + address, "SPS-Rack...: " + rack, "SPS-Slot...: 2", "SPS-Type...: S7 - 300",
                      "Description: Press 3", "* DB.20: Recipe data"});
}

// The eight flag channels as performance data for a flag text such as
// "01000010", written out independently of the sensor's tables: one label per
// channel number, with the protocol's name of its bit where there is one.
std::string Perfdata(std::string_view flags) {
    // Index i belongs to character i of the flag text, so channel 0 is the highest bit of the flag
    // byte. The text must hold at least eight characters, since string_view indexing does not
    // check its range.
    const char* const labels[8] = {
        "flag0", "flag1", "flag2", "flag3", "flag4_non_retain", "flag5", "flag6_standard_block", "flag7_linked"};
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // Each entry is label=value;warn;crit;min;max with both thresholds left empty. "01000010"
        // therefore begins "flag0=0;;;0;1 flag1=1;;;0;1". The blank goes before every entry but
        // the first, so the result has none at either end. The std::string wrapper is needed
        // because two C strings cannot be joined with +.
        text += std::string(i == 0 ? "" : " ") + labels[i] + "=" + flags[static_cast<std::size_t>(i)] + ";;;0;1";
    }
    return text;
}

// The long output of a flag run: one line per channel.
std::string FlagLines(std::string_view flags) {
    // These texts are compared character for character with the sensor's output, so spelling,
    // brackets and blanks must match what it prints.
    const char* const names[8] = {"Flag No 0: (No Info)",         "Flag No 1: (Write Protected)",
                                  "Flag No 2: No Retain",         "Flag No 3: (Unlinked)",
                                  "Flag No 4: KnowHow Protected", "Flag No 5: (Standard Block)",
                                  "Flag No 6: (DB Proteced)",     "Flag No 7: (No Info)"};
    std::string text;
    // The flag is appended as the character '0' or '1' and every line ends in a newline, including
    // the last. That lets ExpectPluginLine append the whole block directly after the first line.
    for (int i = 0; i < 8; ++i) text += std::string(names[i]) + ": " + flags[static_cast<std::size_t>(i)] + "\n";
    return text;
}

// Compares the complete standard output, so a stray extra line fails as surely as a wrong one.
// With longOutput left empty, the run must print exactly one line. Standard error is not looked at
// here; callers that care check result.err themselves.
void ExpectPluginLine(const ProcessResult& result, int exitCode, const std::string& line,
                      const std::string& longOutput = "") {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, exitCode);
    EXPECT_EQ(result.out, line + "\n" + longOutput);
}

TEST(NagiosDialectTest, MeasuredRunIsOkWithTheFlagsAsPerformanceData) {
    const SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    // The string literals decay to const char*, so both tuples have the same type and can share
    // one braced list. The third field is the block's flag byte from kPlc written as bits.
    for (const auto& [block, message, flags] : {
             std::tuple{"DB=20,", "(SPS) Press 3 - Block-Info: DB=20 / Recipe data", "01000010"},
             std::tuple{"FB=3,", "(SPS) Press 3 - Block-Info: FB=3,", "10000101"},
         }) {
        const ProcessResult result = base.Run({"--dialect=nagios", "Press3.Prf", block});
        ExpectPluginLine(result, kOk, std::string("VONDRIK OK - ") + message + " | " + Perfdata(flags),
                         FlagLines(flags));
        EXPECT_EQ(result.err, "");
    }
}

TEST(NagiosDialectTest, EveryOtherEndHasItsStateAndOneLine) {
    const SimulatedPlc plc(kPlc);
    // Knows the same DB 20 but answers the block query with an error, which separates a refused
    // query from a block that does not exist.
    const SimulatedPlc refusingBlockInfo("block DB 20 flags=0x42\nfault blockinfo s7-error 0xD241\n");
    const RefusingPort noController;
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    base.WriteFile("Unreachable.Prf", Profile(noController.Address()));
    base.WriteFile("Protected.Prf", Profile(refusingBlockInfo.Address()));
    base.WriteFile("NoAddress.Prf", CrLfLines({"SPS-Rack...: 0", "SPS-Slot...: 2"}));
    base.WriteFile("BadRack.Prf", Profile(plc.Address(), "5x"));
    base.WriteFile("RackNine.Prf", Profile(plc.Address(), "9"));
    // The message names the profile with its path, which depends on this run's base directory, so
    // the expected text is put together at run time.
    const std::string missing = SensorPath(SensorBase::Sensor(), base.Dir().Path(), "Missing.Prf");
    // Kept in a variable because the same sentence is expected twice: after "VONDRIK UNKNOWN - "
    // on standard output, and after "vondrik: " with a CRLF ending on standard error.
    const std::string kBadRack =
        "rack '5x' in BadRack.Prf is not a valid integer value (the profile line \"SPS-Rack...: \" needs a number, "
        "such as 0, and nothing after it)";
    const std::string kNoComma =
        "the block selection \"DB=20\" has no \",\" after its number (use the form TYPE=NUMBER, such as DB=20,)";
    const std::string kBadBlockNumber =
        "block number '2x' is not a valid integer value (the block selection \"DB=2x,\" needs the form "
        "TYPE=NUMBER, such as DB=20,)";

    // One run and its expected end. The line is given without its newline, which ExpectPluginLine
    // adds, while err is the exact content of standard error, empty when nothing may appear there.
    struct Case {
        const char* what;
        Arguments arguments;
        int exitCode;
        std::string line;
        std::string err;
    };
    // CRITICAL is for what the controller or the connection to it reports, UNKNOWN for a run that
    // was set up wrongly. The two rack cases fail at different stages: "5x" is no integer and also
    // leaves a message on standard error, whereas "9" parses, is refused for lying outside 0..7,
    // and leaves standard error empty.
    const Case cases[] = {
        {"connection failure",
         {"Unreachable.Prf", "DB=20,"},
         kCritical,
         "VONDRIK CRITICAL - Unit Connection: SPS TCP : connection refused or host unreachable (tried 127.0.0.1, "
         "port " +
             std::to_string(noController.Port()) + ")",
         ""},
        {"block not on the controller",
         {"Press3.Prf", "DB=99,"},
         kCritical,
         "VONDRIK CRITICAL - Block-Info: SPS CPU : Error 0xD209 (At least) one of the given blocks not "
         "found on the module",
         ""},
        {"block query refused",
         {"Protected.Prf", "DB=20,"},
         kCritical,
         "VONDRIK CRITICAL - Block-Info: SPS CPU : Error 0xD241 The function is not permitted in the "
         "current protection level (access denied)",
         ""},
        {"missing profile",
         {"Missing.Prf", "DB=20,"},
         kUnknown,
         "VONDRIK UNKNOWN - Error 1006: Profile " + missing + " missing...",
         ""},
        {"invalid profile",
         {"NoAddress.Prf", "DB=20,"},
         kUnknown,
         "VONDRIK UNKNOWN - Error 1007: Profile Parameters invalid...",
         ""},
        {"wrong block type",
         {"Press3.Prf", "XX=5,"},
         kUnknown,
         "VONDRIK UNKNOWN - Error 1007: Wrong Block-Type XX...",
         ""},
        {"rack that is no integer",
         {"BadRack.Prf", "DB=20,"},
         kUnknown,
         "VONDRIK UNKNOWN - " + kBadRack,
         "vondrik: " + kBadRack + "\r\n"},
        // Settings the library refuses before it asks anything: the run's own
        // setup is wrong, not the controller.
        {"block number out of range",
         {"Press3.Prf", "DB=70000,"},
         kUnknown,
         "VONDRIK UNKNOWN - Block-Info: SPS CLI : block number out of range (0..65535)",
         ""},
        {"rack out of range",
         {"RackNine.Prf", "DB=20,"},
         kUnknown,
         "VONDRIK UNKNOWN - Unit Connection: SPS CLI : rack (0..7) or slot (0..31) out of range (tried 127.0.0.1, "
         "port " +
             std::to_string(plc.Server().Port()) + ")",
         ""},
        {"block selection without its comma",
         {"Press3.Prf", "DB=20"},
         kUnknown,
         "VONDRIK UNKNOWN - " + kNoComma,
         "vondrik: " + kNoComma + "\r\n"},
        {"block number that is no integer",
         {"Press3.Prf", "DB=2x,"},
         kUnknown,
         "VONDRIK UNKNOWN - " + kBadBlockNumber,
         "vondrik: " + kBadBlockNumber + "\r\n"},
    };
    // The cases share the simulators and the base directory, and the failed expectations do not
    // stop the loop, so one bad case does not hide the others. The trace names the case in each
    // failure message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arguments arguments{"--dialect=nagios"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = base.Run(arguments);
        ExpectPluginLine(result, c.exitCode, c.line);
        EXPECT_EQ(result.err, c.err);
    }
}

// In the second run the bad option comes before the dialect. The answer must still be a plugin
// line with exit code 3, so the dialect has to count even when an earlier argument is already
// wrong.
TEST(NagiosDialectTest, UnknownOptionIsUnknownWhereverTheDialectStands) {
    const SensorBase base;
    const std::string line = "VONDRIK UNKNOWN - Unknown option \"--quiet\" (use --dialect=NAME, --help or --version)";
    ExpectPluginLine(base.Run({"--dialect=nagios", "--quiet", "Press3.Prf", "DB=20,"}), kUnknown, line);
    ExpectPluginLine(base.Run({"--quiet", "--dialect=nagios", "Press3.Prf", "DB=20,"}), kUnknown, line);
}

TEST(NagiosDialectTest, DirectoryOptionGivesTheBaseDirectory) {
    const SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    // Started in a sibling directory; relative, so that the Windows build
    // under Wine reads the same path.
    const SensorBase elsewhere;
    // The relative path built next reaches the base directory only if both directories have the
    // same parent. Otherwise the runs below would fail for a reason unrelated to -C, so the test
    // stops here.
    ASSERT_EQ(elsewhere.Dir().Path().parent_path(), base.Dir().Path().parent_path());
    const std::string directory = "../" + base.Dir().Path().filename().string();
    // The starting directory holds no Press3.Prf, so an OK result shows that the profile was found
    // through -C.
    ExpectPluginLine(elsewhere.Run({"--dialect=nagios", "-C", directory, "Press3.Prf", "DB=20,"}), kOk,
                     "VONDRIK OK - (SPS) Press 3 - Block-Info: DB=20 / Recipe data | " + Perfdata("01000010"),
                     FlagLines("01000010"));
    const ProcessResult unusable = elsewhere.Run({"-C", "Nowhere", "--dialect=nagios", "Press3.Prf", "DB=20,"});
    EXPECT_EQ(unusable.exitCode, kUnknown);
    // Only the beginning is compared, because the rest gives the reason.
    EXPECT_TRUE(unusable.out.starts_with("VONDRIK UNKNOWN - Directory \"Nowhere\" given with -C cannot be used: "))
        << unusable.out;
    // The only newline must be the last character. The ends_with test comes first, so an empty
    // output fails there and size() - 1 is not evaluated.
    EXPECT_TRUE(unusable.out.ends_with("\n") && unusable.out.find('\n') == unusable.out.size() - 1) << unusable.out;
}

// A posture run states each alarm channel's critical threshold, puts the
// reasons for its state first and lists each channel and each change after
// the first line; a baseline it cannot write is the plugin's own problem.
TEST(NagiosDialectTest, PostureReasonsFirstThresholdsAndLongOutput) {
    SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    // The first run records the baseline that the second is compared with; without it no change
    // could be reported.
    ASSERT_EQ(base.Run({"--dialect=nagios", "--posture", "Press3.Prf", "DB=20,"}).exitCode, kOk);
    // The blocks stay as they were while the CPU stops and the program checksum changes. Two
    // reasons are therefore due, and block_changed must remain 0.
    plc.Reconfigure(std::string(kPlc) + "cpu-mode stop\nchecksums program=8401D6C3\n");
    const ProcessResult result = base.Run({"--dialect=nagios", "--posture", "Press3.Prf", "DB=20,"});
    EXPECT_EQ(result.exitCode, kCritical);
    const std::string first = result.out.substr(0, result.out.find('\n'));
    EXPECT_TRUE(first.starts_with("VONDRIK CRITICAL - CPU not in RUN, program changed - (SPS) Press 3 - ")) << first;
    // The third field is the critical range. "1:" alarms below 1, so cpu_running=0 is critical;
    // "0" alarms outside 0..0, so program_changed=1 is too. Channels with an empty field cannot
    // raise the state by themselves. The text stops at block_checksum= to leave that value open.
    EXPECT_NE(first.find(" | cpu_running=0;;1:;0;1 mode_switch=2;;;0;4 protection_level=1;;;0;3 "
                         "program_changed=1;;0;0;1 hardware_changed=0;;0;0;1 block_changed=0;;0;0;1 "
                         "block_know_how_protected=0;;;0;1 block_checksum="),
              std::string::npos)
        << first;
    EXPECT_NE(result.out.find("\nCPU Running: 0 (CPU not in RUN)\nMode Switch: 2\n"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("\nprogram checksum 8401D6B2 -> 8401D6C3\n")) << result.out;

    // The monitor's user may not write the base directory: the baseline
    // cannot be recorded. Root writes anywhere, so it runs as nobody then.
    if (SensorBase::Sensor().windows) return;  // Wine cannot run as another user here
    // Makes the next run need a new baseline. It has to happen before the directory loses its
    // write permission, since deleting a file requires that permission on its directory.
    std::filesystem::remove(base.Dir() / "Press3.DB20.Baseline");
    namespace fs = std::filesystem;
    ProcessOptions options;
    // Read and execute stay set for everyone, so the profile can still be opened by another user
    // and only the creation of files is refused.
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    if (geteuid() == 0) {
        constexpr unsigned kNobody = 65534;
        options.userAndGroupId = kNobody;
    }
    fs::permissions(base.Dir().Path(), readOnly, fs::perm_options::replace);
    const ProcessResult unwritable = base.Run({"--dialect=nagios", "--posture", "Press3.Prf", "DB=20,"}, options);
    // Write access comes back straight after the run, before the checks, so that the directory's
    // contents can be removed again.
    fs::permissions(base.Dir().Path(), fs::perms::owner_all, fs::perm_options::add);
    // The alarm is not hidden behind the file problem: the worst state wins
    // and both reasons are named.
    EXPECT_EQ(unwritable.exitCode, kCritical) << unwritable.out;
    EXPECT_TRUE(unwritable.out.starts_with("VONDRIK CRITICAL - CPU not in RUN, posture baseline not written - "))
        << unwritable.out;
    EXPECT_NE(unwritable.out.find(" - Posture baseline "), std::string::npos) << unwritable.out;
    EXPECT_NE(unwritable.out.find("Permission denied"), std::string::npos) << unwritable.out;
    EXPECT_NE(unwritable.out.find("\nCPU Running: 0 (CPU not in RUN)\n"), std::string::npos) << unwritable.out;
    // With no baseline there is nothing to compare, so the channel has to be absent instead of
    // reporting 0, which would read as unchanged.
    EXPECT_EQ(unwritable.out.find("program_changed"), std::string::npos) << unwritable.out;
}

// The rule the fixture applies to every plugin output: it must catch labels
// with blanks, as the sensor once wrote them.
TEST(NagiosDialectTest, MrpeRuleCatchesLabelsWithBlanks) {
    // Blanks after the first line do not count: "Flag No 0: 0" is long output, not performance
    // data.
    EXPECT_EQ(MrpeProblems("VONDRIK OK - x | flag0=0;;;0;1 cpu_running=1;;1:;0;1\nFlag No 0: 0\n"), "");
    EXPECT_EQ(MrpeProblems("VONDRIK UNKNOWN - no items\n"), "");
    // The rule splits at every blank and does not honour the quotes, so this single quoted label
    // falls into five pieces. The last one is reported too, although it contains an equals sign.
    EXPECT_EQ(MrpeProblems("VONDRIK OK - x | 'Flag No 0: (No Info)'=0;;;0;1\n"),
              "Undefined metric: 'Flag\nUndefined metric: No\nUndefined metric: 0:\nUndefined metric: "
              "(No\nUndefined metric: Info)'=0;;;0;1\n");
}

TEST(NagiosDialectTest, FailedTraceStartIsUnknown) {
    const SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Profiler.Prf", Profile(plc.Address()));
    // A directory occupies the name of the trace file, so opening it for writing fails for any
    // user, root included.
    std::filesystem::create_directory(base.Dir().Path() / "Profiler.Trc");
    ExpectPluginLine(base.Run({"--dialect=nagios", "Profiler.Prf", "DB=20,"}), kUnknown,
                     "VONDRIK UNKNOWN - * Trace-File failed...");
}

TEST(NagiosDialectTest, FailedOutputEndsWithExitCodeOne) {
    const SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    ProcessOptions toFullDisk;
    // On Linux, writes to this device fail with "No space left on device", which gives a full disk
    // without filling one.
    toFullDisk.stdoutFile = "/dev/full";
    const ProcessResult result = base.Run({"--dialect=nagios", "Press3.Prf", "DB=20,"}, toFullDisk);
    // The state cannot be delivered when its line cannot be written, so the run must not end with
    // 0 even though the same query succeeds elsewhere. The reason goes to standard error, the
    // channel that still works.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "vondrik: cannot write to standard output: No space left on device\r\n");
}

}  // namespace
}  // namespace vondrik::test
