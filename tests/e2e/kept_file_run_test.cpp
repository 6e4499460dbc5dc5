// The kept files (posture and program baselines, the diagnostics state) as
// runs of the real vondrik against plcsim over loopback use them: recorded
// only once the whole document has gone out, locked against a second run of
// the same profile at once, never recorded from a reading that holds nothing
// to compare, and a file problem never hiding an alarm of the same run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "expected_output.h"
#include "files.h"
#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

using Arguments = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr int kOk = 0;
constexpr int kWarning = 1;
constexpr int kCritical = 2;
constexpr int kUnknown = 3;

std::string Profile(const std::string& address) {
    return CrLfLines({"IP-Addr....: " + address, "SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-Type...: S7 - 300",
                      "Description: Press 3", "* DB.20: Recipe data"});
}

// A real CPU 315-2 PN/DP's four newest entries, newest first, and the clock
// half an hour after the restart they show.
const std::string kBuffer =
    "clock 2016-02-08 23:38:10\n"
    "diag-event 0x4302 prio=255 ob=0x68 datid=0xC700 info2=0x08147714 time=2016-02-08 23:08:10.264\n"
    "diag-event 0x1381 prio=27 ob=0x64 datid=0xC772 info1=0x4304 info2=0x08147714 time=2016-02-08 23:08:10.263\n"
    "diag-event 0x4301 prio=255 ob=0x46 datid=0xC772 info1=0x4304 info2=0x08147714 time=2016-02-08 23:08:10.166\n"
    "diag-event 0x4304 prio=255 ob=0x84 time=2016-02-08 23:08:10.031\n";
const std::string kModuleFault =
    "diag-event 0x3942 prio=26 ob=0x52 datid=0xC4C3 info1=0x0100 time=2016-02-08 23:35:12.500\n";
const std::string kFaultText = "2016-02-08 23:35:12.500 module fault (16#3942)";

// kBuffer with entries newer than it on top.
std::string WithNewer(const std::string& newer) {
    const std::size_t clockEnd = kBuffer.find('\n') + 1;
    return kBuffer.substr(0, clockEnd) + newer + kBuffer.substr(clockEnd);
}

const std::string kStateName = "Press3.Diagnostics.State";

std::string FirstLine(const std::string& out) { return out.substr(0, out.find('\n')); }

ProcessResult Health(const SensorBase& base, const Arguments& extra = {}, ProcessOptions options = {}) {
    Arguments arguments{"--dialect=nagios", "--health"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back("Press3.Prf");
    return base.Run(arguments, options);
}

ProcessOptions ToDevFull() {
    ProcessOptions options;
    options.stdoutFile = "/dev/full";
    return options;
}

// ---- Each event exactly once ---------------------------------------------------

// A run whose output fails commits nothing: the next run reports the same
// event. So does a document dialect, whose header already fails.
TEST(KeptFileRunTest, FailedOutputRecordsNothingAndTheNextRunReportsTheEvent) {
    SimulatedPlc plc(kBuffer);
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    ASSERT_EQ(Health(base).exitCode, kOk);
    const std::string recorded = ReadFileBytes(base.Dir() / kStateName);
    plc.Reconfigure(WithNewer(kModuleFault));
    for (const Arguments& dialect : {Arguments{}, Arguments{"--dialect=xml"}}) {
        Arguments arguments = dialect;
        arguments.insert(arguments.end(), {"--health", "Press3.Prf"});
        const ProcessResult failed = base.Run(arguments, ToDevFull());
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_NE(failed.err.find("No space left on device"), std::string::npos) << failed.err;
        EXPECT_EQ(ReadFileBytes(base.Dir() / kStateName), recorded);
    }
    const ProcessResult next = Health(base);
    EXPECT_EQ(next.exitCode, kCritical) << next.out;
    EXPECT_NE(FirstLine(next.out).find("1 new event: " + kFaultText), std::string::npos) << next.out;
    EXPECT_NE(ReadFileBytes(base.Dir() / kStateName), recorded);
    EXPECT_NE(FirstLine(Health(base).out).find("no new events"), std::string::npos);
    // Only the state, its lock and the profile: no temporary file left.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(base.Dir().Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Press3.Diagnostics.State", "Press3.Diagnostics.State.lock", "Press3.Prf"}));
}

// A "check now" during a scheduled scan: two runs at once, each event in
// exactly one run's document. The controller answers slowly, so that both
// runs have read the buffer before either has written its state.
TEST(KeptFileRunTest, TwoConcurrentHealthRunsReportEachEventOnce) {
    SimulatedPlc plc(kBuffer);
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    ASSERT_EQ(Health(base).exitCode, kOk);
    std::string newer;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // One new fault each round, on top of the ones before.
        const std::string time = "2016-02-08 23:35:1" + std::to_string(2 + round) + ".500";
        newer = "diag-event 0x3942 prio=26 ob=0x52 datid=0xC4C3 info1=0x0100 time=" + time + "\n" + newer;
        const std::string fault = time + " module fault (16#3942)";
        plc.Reconfigure("answer-delay 150\n" + WithNewer(newer));
        ProcessResult first;
        ProcessResult second;
        std::thread one([&] { first = Health(base); });
        std::thread two([&] { second = Health(base); });
        one.join();
        two.join();
        int reported = 0;
        for (const ProcessResult* run : {&first, &second}) {
            EXPECT_FALSE(run->timedOut);
            const std::string line = FirstLine(run->out);
            if (line.find(fault) != std::string::npos) {
                ++reported;
                EXPECT_EQ(run->exitCode, kCritical) << run->out;
                EXPECT_NE(line.find(" - 1 new event: " + fault + " |"), std::string::npos) << run->out;
            } else {
                EXPECT_EQ(run->exitCode, kOk) << run->out;
                EXPECT_NE(line.find(" - no new events |"), std::string::npos) << run->out;
            }
        }
        EXPECT_EQ(reported, 1) << first.out << "\n" << second.out;
    }
}

// A run that cannot get the lock within its budget says so: UNKNOWN, and
// nothing compared.
TEST(KeptFileRunTest, LockHeldPastTheBudgetIsUnknown) {
    // Wine keeps the locks of its processes in its own server: a Linux
    // flock does not reach them (two sensors under Wine do, as the test of
    // concurrent runs shows).
    if (SensorBase::Sensor().windows) GTEST_SKIP() << "flock(1) cannot hold a lock a Wine process sees";
    SimulatedPlc plc(kBuffer);
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    ASSERT_EQ(Health(base).exitCode, kOk);
    // Another run of the sensor, as flock(1) stands in for it.
    ProcessOptions holder;
    holder.workingDirectory = base.Dir().Path();
    holder.timeout = std::chrono::milliseconds(8000);
    ProcessResult held;
    std::thread holding([&] {
        held = RunProcess("/usr/bin/flock", {"Press3.Diagnostics.State.lock", "sleep", "4"}, holder);
    });
    // Until flock holds it (exit code 1: "held by another").
    ProcessOptions probe = holder;
    probe.timeout = std::chrono::milliseconds(2000);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (RunProcess("/usr/bin/flock", {"-n", "Press3.Diagnostics.State.lock", "true"}, probe).exitCode == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const ProcessResult locked = Health(base, {"--timeout=2"});
    holding.join();
    EXPECT_EQ(locked.exitCode, kUnknown) << locked.out;
    EXPECT_NE(FirstLine(locked.out).find("diagnostics state locked"), std::string::npos) << locked.out;
    EXPECT_NE(FirstLine(locked.out).find("another run of the sensor holds its lock"), std::string::npos) << locked.out;
    EXPECT_EQ(held.exitCode, 0);
}

// A new entry byte for byte the newest one recorded (the same event again
// within the clock's resolution) is new.
TEST(KeptFileRunTest, EntryIdenticalToTheNewestRecordedIsNew) {
    const std::string newest =
        "diag-event 0x4302 prio=255 ob=0x68 datid=0xC700 info2=0x08147714 time=2016-02-08 23:08:10.264\n";
    SimulatedPlc plc(kBuffer);
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    ASSERT_EQ(Health(base).exitCode, kOk);
    plc.Reconfigure(WithNewer(newest));
    const ProcessResult result = Health(base);
    EXPECT_NE(FirstLine(result.out).find(" - 1 new event: 2016-02-08 23:08:10.264"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nNew Diagnostic Events: 1\n"), std::string::npos) << result.out;
    EXPECT_NE(FirstLine(Health(base).out).find("no new events"), std::string::npos);
}

// A buffer sent oldest first: which entries are new cannot be told. A
// warning with the reason, and nothing recorded.
TEST(KeptFileRunTest, BufferOldestFirstIsAWarning) {
    const std::string oldestFirst =
        "clock 2016-02-08 23:38:10\n"
        "diag-event 0x4304 prio=255 ob=0x84 time=2016-02-08 23:08:10.031\n"
        "diag-event 0x4301 prio=255 ob=0x46 datid=0xC772 info1=0x4304 time=2016-02-08 23:08:10.166\n"
        "diag-event 0x1381 prio=27 ob=0x64 datid=0xC772 info1=0x4304 time=2016-02-08 23:08:10.263\n"
        "diag-event 0x4302 prio=255 ob=0x68 datid=0xC700 time=2016-02-08 23:08:10.264\n";
    SimulatedPlc plc(oldestFirst);
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    for (int run = 0; run < 2; ++run) {
        const ProcessResult result = Health(base);
        EXPECT_EQ(result.exitCode, kWarning) << result.out;
        EXPECT_TRUE(FirstLine(result.out)
                        .starts_with("VONDRIK WARNING - diagnostic buffer out of order - (SPS) Press "
                                     "3 - RUN - the diagnostic buffer's times run oldest first: new "
                                     "events not told, nothing recorded |"))
            << result.out;
        EXPECT_FALSE(fs::exists(base.Dir() / kStateName));
    }
}

// ---- No alarm hidden -------------------------------------------------------------

// A new module fault while the state directory cannot be written: CRITICAL,
// naming the fault and that the state was not written; the next run that can
// write reports the fault again.
TEST(KeptFileRunTest, ModuleFaultWithUnwritableStateDirectoryIsCriticalNamingBoth) {
    if (SensorBase::Sensor().windows) GTEST_SKIP() << "Wine cannot run as another user here";
    SimulatedPlc plc(kBuffer);
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    ASSERT_EQ(Health(base).exitCode, kOk);
    plc.Reconfigure(WithNewer(kModuleFault) + "led SF on\n");
    ProcessOptions options;
    // Root writes anywhere: the run is the monitor's ordinary user.
    if (geteuid() == 0) options.userAndGroupId = 65534;
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(base.Dir().Path(), readOnly, fs::perm_options::replace);
    const ProcessResult plugin = Health(base, {}, options);
    const ProcessResult xml = base.Run({"--health", "Press3.Prf"}, options);
    fs::permissions(base.Dir().Path(), fs::perms::owner_all, fs::perm_options::add);
    const std::string path = SensorPath(SensorBase::Sensor(), base.Dir().Path(), kStateName);
    EXPECT_EQ(plugin.exitCode, kCritical) << plugin.out;
    const std::string first = FirstLine(plugin.out);
    EXPECT_TRUE(first.starts_with(
        "VONDRIK CRITICAL - fault LEDs lit, new error events, diagnostics state not written - (SPS) Press 3 - RUN, "
        "LEDs lit: SF - 1 new event: " +
        kFaultText + " - Diagnostics state " + path + " not written: cannot create "))
        << first;
    EXPECT_NE(first.find("Permission denied (the events are reported again by the next run) |"), std::string::npos)
        << first;
    EXPECT_TRUE(plugin.out.ends_with("\n" + kFaultText + "\n")) << plugin.out;
    // The document dialect: the file problem's error entry, and the channels
    // with their alarms.
    EXPECT_TRUE(
        xml.out.starts_with("\r\n<Prtg>\r\n<Error>1</Error>\r\n<Text>Diagnostics state " + path + " not written: "))
        << xml.out;
    EXPECT_NE(xml.out.find("<Channel>New Error Events</Channel>"), std::string::npos) << xml.out;
    EXPECT_NE(xml.out.find("<LimitErrorMsg>New error events in the diagnostic buffer</LimitErrorMsg>\r\n<Value>1<"),
              std::string::npos)
        << xml.out;

    const ProcessResult next = Health(base);
    EXPECT_EQ(next.exitCode, kCritical) << next.out;
    EXPECT_NE(FirstLine(next.out).find("1 new event: " + kFaultText + " |"), std::string::npos) << next.out;
}

// A first posture run in a directory it may not write, with the CPU in STOP:
// the alarm is not hidden behind the baseline not written. The plugin line
// is CRITICAL naming both; the document dialect keeps the channel's alarm
// and gives the file problem an error entry of its own.
TEST(KeptFileRunTest, PostureAlarmWithUnwritableBaselineDirectoryNamesBoth) {
    if (SensorBase::Sensor().windows) GTEST_SKIP() << "Wine cannot run as another user here";
    SimulatedPlc plc("block DB 20 flags=0x42\ncpu-mode stop\n");
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    ProcessOptions options;
    if (geteuid() == 0) options.userAndGroupId = 65534;
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(base.Dir().Path(), readOnly, fs::perm_options::replace);
    const ProcessResult plugin = base.Run({"--dialect=nagios", "--posture", "Press3.Prf", "DB=20,"}, options);
    const ProcessResult xml = base.Run({"--posture", "Press3.Prf", "DB=20,"}, options);
    fs::permissions(base.Dir().Path(), fs::perms::owner_all, fs::perm_options::add);
    const std::string path = SensorPath(SensorBase::Sensor(), base.Dir().Path(), "Press3.DB20.Baseline");
    EXPECT_EQ(plugin.exitCode, kCritical) << plugin.out;
    const std::string first = FirstLine(plugin.out);
    EXPECT_TRUE(first.starts_with("VONDRIK CRITICAL - CPU not in RUN, posture baseline not written - (SPS) Press 3"))
        << first;
    EXPECT_NE(first.find("baseline not compared - Posture baseline " + path + " not written: "), std::string::npos)
        << first;
    EXPECT_NE(plugin.out.find("\nCPU Running: 0 (CPU not in RUN)\n"), std::string::npos) << plugin.out;
    EXPECT_TRUE(
        xml.out.starts_with("\r\n<Prtg>\r\n<Error>1</Error>\r\n<Text>Posture baseline " + path + " not written: "))
        << xml.out;
    // PRTG's lookup makes the 0 an error.
    EXPECT_NE(xml.out.find("<ValueLookup>vondrik.cpu.running</ValueLookup>\r\n<Value>0</Value></Result>"),
              std::string::npos)
        << xml.out;
    EXPECT_EQ(xml.out.find("<Channel>Program Changed</Channel>"), std::string::npos) << xml.out;
    EXPECT_FALSE(fs::exists(base.Dir() / "Press3.DB20.Baseline"));
}

// Every way a posture or program baseline cannot be used leaves the reading
// standing beside the file problem: locked, unreadable, recorded for another
// profile, not written.
TEST(KeptFileRunTest, BaselineProblemsKeepTheReadingOfPostureAndProgram) {
    SimulatedPlc plc("block DB 20 flags=0x42\ncpu-mode stop\nblocks FC 1-3\n");
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    const struct {
        const char* file;
        Arguments arguments;
        const char* reason;
        const char* channel;  // a channel of the reading
    } checks[] = {
        {"Press3.DB20.Baseline",
         {"--dialect=nagios", "--posture", "Press3.Prf", "DB=20,"},
         "posture baseline",
         "cpu_running=0"},
        {"Press3.Program.Baseline", {"--dialect=nagios", "--program", "Press3.Prf"}, "program baseline", "blocks=4"},
    };
    for (const auto& check : checks) {
        SCOPED_TRACE(check.file);
        ASSERT_LE(base.Run(check.arguments).exitCode, kCritical);
        std::string recorded = ReadFileBytes(base.Dir() / check.file);
        const std::size_t owner = recorded.find("recorded-for=Press3.Prf");
        ASSERT_NE(owner, std::string::npos) << recorded;
        const struct {
            std::string contents;
            const char* problem;
        } files[] = {
            {"recorded=yesterday\r\nno key of this file\r\n", " unreadable"},
            {recorded.replace(owner, 23, "recorded-for=Other.Prf"), " of another profile"},
        };
        for (const auto& file : files) {
            SCOPED_TRACE(file.problem);
            base.WriteFile(check.file, file.contents);
            const ProcessResult result = base.Run(check.arguments);
            EXPECT_GE(result.exitCode, kCritical) << result.out;
            EXPECT_NE(FirstLine(result.out).find(std::string(check.reason) + file.problem), std::string::npos)
                << result.out;
            EXPECT_NE(FirstLine(result.out).find(check.channel), std::string::npos) << result.out;
            EXPECT_EQ(ReadFileBytes(base.Dir() / check.file), file.contents);
        }
    }
}

// ---- No comparison faked -----------------------------------------------------------

const std::string kProgramName = "Line3.Prf";
const std::string kProgramBaseline = "Line3.Program.Baseline";

std::string Program(const std::string& infoError) {
    const std::string refused = infoError.empty() ? "" : " info-error=" + infoError;
    return "clock 2025-03-14 10:30:15\n"
           "blocks FC 1-60" +
           refused +
           "\n"
           "blocks DB 1-24" +
           refused +
           "\n"
           "blocks SFC 0-3\n";
}

ProcessResult ProgramRun(const SensorBase& base, const Arguments& extra = {}, ProcessOptions options = {}) {
    Arguments arguments{"--dialect=nagios", "--program"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(kProgramName);
    return base.Run(arguments, options);
}

// The controller refuses every block's information: on a first run, a later
// run and with --accept, a warning naming the refusal and the count; never
// "baseline recorded" or "no changes", and nothing recorded.
TEST(KeptFileRunTest, EveryBlockInformationRefusedIsNoComparison) {
    for (const char* code : {"0xD209", "0x8500"}) {
        SCOPED_TRACE(code);
        SimulatedPlc plc(Program(code));
        SensorBase base;
        base.WriteFile(kProgramName, Profile(plc.Address()));
        const std::string refused = std::string("information refused for 84 of 84 blocks (") + code + ")";
        const std::string expectedStart = "VONDRIK WARNING - " + refused + ", program not compared - (SPS) Press 3 - " +
                                          refused + ": nothing compared or recorded | blocks=84;;;0;";
        const ProcessResult firstRun = ProgramRun(base);
        EXPECT_EQ(firstRun.exitCode, kWarning) << firstRun.out;
        EXPECT_TRUE(FirstLine(firstRun.out).starts_with(expectedStart)) << firstRun.out;
        EXPECT_FALSE(fs::exists(base.Dir() / kProgramBaseline));
        const ProcessResult accepted = ProgramRun(base, {"--accept"});
        EXPECT_EQ(accepted.exitCode, kWarning) << accepted.out;
        EXPECT_TRUE(FirstLine(accepted.out).starts_with(expectedStart)) << accepted.out;
        EXPECT_FALSE(fs::exists(base.Dir() / kProgramBaseline));
        const ProcessResult xml = base.Run({"--program", kProgramName});
        EXPECT_NE(xml.out.find("<Warning>1</Warning>"), std::string::npos) << xml.out;
        EXPECT_NE(xml.out.find("<Text>(SPS) Press 3 - " + refused + ": nothing compared or recorded</Text>"),
                  std::string::npos)
            << xml.out;

        // A later run, against a baseline recorded while the controller answered.
        plc.Reconfigure(Program(""));
        ASSERT_EQ(ProgramRun(base).exitCode, kOk);
        const std::string recorded = ReadFileBytes(base.Dir() / kProgramBaseline);
        plc.Reconfigure(Program(code));
        for (const Arguments& extra : {Arguments{}, Arguments{"--accept"}}) {
            const ProcessResult later = ProgramRun(base, extra);
            EXPECT_EQ(later.exitCode, kWarning) << later.out;
            EXPECT_TRUE(FirstLine(later.out).starts_with(expectedStart)) << later.out;
            EXPECT_EQ(ReadFileBytes(base.Dir() / kProgramBaseline), recorded);
        }
        plc.Reconfigure(Program(""));
        EXPECT_NE(FirstLine(ProgramRun(base).out).find("no changes, 84 blocks"), std::string::npos);
    }
}

// The controller answers the first part of the FC list (60 entries, two
// parts at PDU 240) and refuses the next: on a first run, a later run and
// with --accept, the message says the list was broken off, the state is
// CRITICAL (the controller refused what was asked) with the comparison named
// as not made, and nothing is recorded. A list refused at once still reads
// "does not list".
TEST(KeptFileRunTest, ListBrokenOffAfterItsFirstPartIsNoComparison) {
    for (const char* code : {"0xD241", "0xD20E"}) {
        SCOPED_TRACE(code);
        const std::string brokenOff = std::string("list-error ") + code + " follow-up FC\n";
        SimulatedPlc plc(Program("") + brokenOff);
        SensorBase base;
        base.WriteFile(kProgramName, Profile(plc.Address()));
        const std::string error =
            std::string("Program: the controller broke off the list of its FC blocks after its ") +
            "first part (error " + code + "): nothing compared or recorded";
        const std::string plugin = "VONDRIK CRITICAL - program not compared - " + error + "\n";
        for (const Arguments& extra : {Arguments{}, Arguments{"--accept"}}) {
            const ProcessResult run = ProgramRun(base, extra);
            EXPECT_EQ(run.exitCode, kCritical) << run.out;
            EXPECT_EQ(run.out, plugin);
            EXPECT_FALSE(fs::exists(base.Dir() / kProgramBaseline));
        }
        const ProcessResult xml = base.Run({"--program", kProgramName});
        EXPECT_EQ(xml.exitCode, 0);
        EXPECT_EQ(xml.out, ErrorEntryDocument(Dialect::Xml, error));
        EXPECT_FALSE(fs::exists(base.Dir() / kProgramBaseline));
        // The first part came, the follow-up was asked for and refused, and
        // no block's information was asked for.
        std::size_t follow_ups = 0;
        for (const plcsim::RequestRecord& request : plc.Server().Requests()) {
            if (request.kind == plcsim::RequestKind::ListBlocksOfType && request.list_follow_up) ++follow_ups;
        }
        EXPECT_EQ(follow_ups, 3u) << "one per run";
        EXPECT_TRUE(plc.BlockInfoRequests().empty());

        // A later run, against a baseline recorded while the controller
        // listed everything: the baseline stays as it was, --accept included.
        plc.Reconfigure(Program(""));
        ASSERT_EQ(ProgramRun(base).exitCode, kOk);
        const std::string recorded = ReadFileBytes(base.Dir() / kProgramBaseline);
        plc.Reconfigure(Program("") + brokenOff);
        for (const Arguments& extra : {Arguments{}, Arguments{"--accept"}}) {
            const ProcessResult later = ProgramRun(base, extra);
            EXPECT_EQ(later.exitCode, kCritical) << later.out;
            EXPECT_EQ(later.out, plugin);
            EXPECT_EQ(ReadFileBytes(base.Dir() / kProgramBaseline), recorded);
        }
        EXPECT_EQ(base.Run({"--program", kProgramName}).out, ErrorEntryDocument(Dialect::Xml, error));
        plc.Reconfigure(Program(""));
        EXPECT_NE(FirstLine(ProgramRun(base).out).find("no changes, 84 blocks"), std::string::npos);
    }
    // The trace names the part that came and the refusal after it.
    SimulatedPlc traced(Program("") + "list-error 0xD241 follow-up FC\n");
    SensorBase tracing;
    tracing.WriteFile("Profiler.Prf", Profile(traced.Address()));
    ASSERT_EQ(tracing.Run({"--program", "Profiler.Prf"}).exitCode, 0);
    EXPECT_NE(tracing.StrippedTrace().find("SPS List Blocks of Type FC --> SPS CPU : Error 0xD241 "), std::string::npos)
        << tracing.StrippedTrace();
    EXPECT_NE(tracing.StrippedTrace().find("\r\nList Parts.....: 1, the next one refused\r\n"
                                           "ZRN Baseline not compared: a list was broken off\r\n"),
              std::string::npos)
        << tracing.StrippedTrace();
    // Refused at once: the controller does not list them.
    SimulatedPlc plc(Program("") + "list-error 0xD241 of-type FC\n");
    SensorBase base;
    base.WriteFile(kProgramName, Profile(plc.Address()));
    EXPECT_EQ(ProgramRun(base).out,
              "VONDRIK UNKNOWN - Program: the controller does not list its FC blocks (error 0xD241)\n");
    EXPECT_EQ(base.Run({"--program", kProgramName}).out,
              ErrorEntryDocument(Dialect::Xml, "Program: the controller does not list its FC blocks (error 0xD241)"));
}

// ---- Committed after the document ---------------------------------------------------

// An --accept whose output fails leaves the old baseline: the change still
// shows in the next run.
TEST(KeptFileRunTest, AcceptWhoseOutputFailsLeavesTheOldBaseline) {
    const std::string db30 = "block DB 30 checksum=0x3A5F\n";
    SimulatedPlc plc(db30 + Program(""));
    SensorBase base;
    base.WriteFile(kProgramName, Profile(plc.Address()));
    const Arguments posture{"--dialect=nagios", "--posture", kProgramName, "DB=30,"};
    ASSERT_EQ(base.Run(posture).exitCode, kOk);
    ASSERT_EQ(ProgramRun(base).exitCode, kOk);
    const std::string postureBaseline = ReadFileBytes(base.Dir() / "Line3.DB30.Baseline");
    const std::string programBaseline = ReadFileBytes(base.Dir() / kProgramBaseline);
    plc.Reconfigure("block DB 30 checksum=0x3A60\n" + Program(""));

    Arguments acceptPosture = posture;
    acceptPosture.insert(acceptPosture.begin() + 2, "--accept");
    EXPECT_EQ(base.Run(acceptPosture, ToDevFull()).exitCode, 1);
    EXPECT_EQ(ProgramRun(base, {"--accept"}, ToDevFull()).exitCode, 1);
    EXPECT_EQ(ReadFileBytes(base.Dir() / "Line3.DB30.Baseline"), postureBaseline);
    EXPECT_EQ(ReadFileBytes(base.Dir() / kProgramBaseline), programBaseline);
    EXPECT_EQ(base.Run(posture).exitCode, kCritical);
    EXPECT_EQ(ProgramRun(base).exitCode, kCritical);

    // Accepted with an output that is read, the new baselines stand.
    EXPECT_EQ(base.Run(acceptPosture).exitCode, kOk);
    EXPECT_EQ(ProgramRun(base, {"--accept"}).exitCode, kOk);
    EXPECT_EQ(base.Run(posture).exitCode, kOk);
    EXPECT_EQ(ProgramRun(base).exitCode, kOk);
}

// A program baseline cut at a line end (a block line lost with it) is
// unreadable, and kept.
TEST(KeptFileRunTest, ProgramBaselineCutAtALineEndIsUnreadable) {
    SimulatedPlc plc(Program(""));
    SensorBase base;
    base.WriteFile(kProgramName, Profile(plc.Address()));
    ASSERT_EQ(ProgramRun(base).exitCode, kOk);
    std::string text = ReadFileBytes(base.Dir() / kProgramBaseline);
    text = text.substr(0, text.rfind("SFC 3 "));
    base.WriteFile(kProgramBaseline, text);
    const ProcessResult cut = ProgramRun(base);
    const std::string path = SensorPath(SensorBase::Sensor(), base.Dir().Path(), kProgramBaseline);
    EXPECT_EQ(cut.exitCode, kUnknown) << cut.out;
    EXPECT_TRUE(cut.out.starts_with(
        "VONDRIK UNKNOWN - program baseline unreadable - (SPS) Press 3 - 84 blocks read: baseline not compared - "
        "Program baseline " +
        path + " unreadable: no end line (the file was cut short) (delete it or run with --accept) | blocks=84;"))
        << cut.out;
    EXPECT_EQ(ReadFileBytes(base.Dir() / kProgramBaseline), text);
}

}  // namespace
}  // namespace vondrik::test
