// One controller, one identity however -H spells its address; addresses
// that cannot be one refused before anything is looked up; the block and
// the check that were asked for, and nothing else: the real vondrik against
// plcsim over loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_output.h"
#include "files.h"
#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

constexpr std::string_view kBlocks =
    "clock 2025-03-14 10:30:15\n"
    "block DB 7 flags=0x01 lang=5 mc7=10 load=20 checksum=0x1111 version=0x01\n"
    "block DB 20 flags=0x42 lang=5 mc7=120 load=218 checksum=0x3A5F version=0x12 author=ACME\n";

std::string Profile(const std::string& address) {
    return CrLfLines({"IP-Addr....: " + address, "SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-Type...: S7 - 300",
                      "Description: Press 3", "* DB.20: Recipe data"});
}

std::string XmlErrorDocument(const std::string& text) {
    return "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>" + text + "</Text>\r\n\r\n</Prtg>\r\n";
}

// The files a run keeps in the base directory.
std::vector<std::string> FilesEndingIn(const SensorBase& base, std::string_view ending) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(base.Dir().Path())) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(ending)) names.push_back(name);
    }
    return names;
}

// Where no resolver can be reached: a network namespace of its own, with no
// network at all (unshare -rn), when this machine allows one. The sensor
// then could not look a name up even if it tried.
bool NamespacesWithoutNetwork() {
    static const bool available = !SensorBase::Sensor().windows && std::system("unshare -rn true >/dev/null 2>&1") == 0;
    return available;
}

ProcessResult RunWithoutResolver(const SensorBase& base, const std::vector<std::string>& arguments) {
    if (!NamespacesWithoutNetwork()) return base.Run(arguments);
    std::vector<std::string> command{"-rn", SensorBase::Sensor().program.string()};
    command.insert(command.end(), SensorBase::Sensor().leadingArguments.begin(),
                   SensorBase::Sensor().leadingArguments.end());
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workingDirectory = base.Dir().Path();
    return RunProcess("/usr/bin/unshare", command, options);
}

// One controller under several spellings of its address is one controller:
// one kept file, recorded for one owner, and no "recorded for" refusal when
// a monitor command is tidied.
TEST(IdentityTest, OneControllerOneIdentity) {
    SimulatedPlc plc(kBlocks);
    SensorBase base;
    const std::string port = std::to_string(plc.Server().Port());
    const ProcessResult first = base.Run({"--dialect=nagios", "--posture", "-H", "127.1:" + port, "DB=20,"});
    EXPECT_EQ(first.exitCode, 0) << first.out;
    EXPECT_NE(first.out.find("baseline recorded"), std::string::npos) << first.out;
    const std::vector<std::string> baselines = FilesEndingIn(base, ".Baseline");
    ASSERT_EQ(baselines, (std::vector<std::string>{"127.0.0.1_" + port + "-r0-s2.DB20.Baseline"}));
    const std::string recorded = ReadFileBytes(base.Dir() / baselines.front());
    EXPECT_NE(recorded.find("recorded-for=127.0.0.1:" + port + " rack 0 slot 2\r\n"), std::string::npos) << recorded;

    for (const std::string& spelling : {"127.0.0.1:" + port, "127.0.1:" + port, "2130706433:" + port}) {
        const ProcessResult again = base.Run({"--dialect=nagios", "--posture", "-H", spelling, "DB=20,"});
        EXPECT_EQ(again.exitCode, 0) << spelling << ": " << again.out;
        EXPECT_EQ(again.out.find("recorded for"), std::string::npos) << spelling << ": " << again.out;
        EXPECT_NE(again.out.find("VONDRIK OK"), std::string::npos) << spelling << ": " << again.out;
    }
    EXPECT_EQ(FilesEndingIn(base, ".Baseline").size(), 1u);
}

// A kept file recorded with the address as it was written before the
// address had one form ("127.1:PORT rack 0 slot 2") serves the controller
// and is kept as it was.
TEST(IdentityTest, FilesRecordedWithTheRawAddressStayReadable) {
    SimulatedPlc plc(kBlocks);
    SensorBase base;
    const std::string port = std::to_string(plc.Server().Port());
    ASSERT_EQ(base.Run({"--dialect=nagios", "--posture", "-H", "127.0.0.1:" + port, "DB=20,"}).exitCode, 0);
    const std::filesystem::path path = base.Dir() / ("127.0.0.1_" + port + "-r0-s2.DB20.Baseline");
    std::string text = ReadFileBytes(path);
    const std::string normalised = "recorded-for=127.0.0.1:" + port + " rack 0 slot 2";
    const std::size_t at = text.find(normalised);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, normalised.size(), "recorded-for=127.1:" + port + " rack 0 slot 2");
    base.WriteFile(path.filename().string(), text);

    const ProcessResult result = base.Run({"--dialect=nagios", "--posture", "-H", "127.0.0.1:" + port, "DB=20,"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.find("recorded for"), std::string::npos) << result.out;
    EXPECT_EQ(ReadFileBytes(path), text);
    // Another controller is still another owner.
    std::string other = text;
    const std::size_t otherAt = other.find("recorded-for=127.1:");
    other.replace(otherAt, std::string("recorded-for=127.1:").size(), "recorded-for=127.0.0.2:");
    base.WriteFile(path.filename().string(), other);
    const ProcessResult refused = base.Run({"--dialect=nagios", "--posture", "-H", "127.0.0.1:" + port, "DB=20,"});
    EXPECT_NE(refused.out.find("was recorded for 127.0.0.2:" + port + " rack 0 slot 2"), std::string::npos)
        << refused.out;
}

// A file kept before the address had one form is named from the address as
// it was written ("-H 127.1:PORT" kept 127.1_PORT-r0-s2.DB20.Baseline,
// recorded for "127.1:PORT rack 0 slot 2"): the same command goes on with it.
TEST(IdentityTest, FilesNamedFromTheWrittenAddressStayInUse) {
    SimulatedPlc plc(kBlocks);
    SensorBase base;
    const std::string port = std::to_string(plc.Server().Port());
    ASSERT_EQ(base.Run({"--dialect=nagios", "--posture", "-H", "127.0.0.1:" + port, "DB=20,"}).exitCode, 0);
    const std::string oneForm = "127.0.0.1_" + port + "-r0-s2.DB20.Baseline";
    const std::string written = "127.1_" + port + "-r0-s2.DB20.Baseline";
    std::string text = ReadFileBytes(base.Dir() / oneForm);
    const std::string normalised = "recorded-for=127.0.0.1:" + port + " rack 0 slot 2";
    text.replace(text.find(normalised), normalised.size(), "recorded-for=127.1:" + port + " rack 0 slot 2");
    base.WriteFile(written, text);
    std::filesystem::remove(base.Dir() / oneForm);

    const ProcessResult result = base.Run({"--dialect=nagios", "--posture", "-H", "127.1:" + port, "DB=20,"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("no changes"), std::string::npos) << result.out;
    EXPECT_EQ(FilesEndingIn(base, ".Baseline"), (std::vector<std::string>{written}));
}

// "-H 300.1.1.1" and "-H ::1:10102" are refused at once: no trace is begun
// (its first step comes before any lookup or connection), nothing is looked
// up and nothing connected to, in every dialect, where no resolver can be
// reached. An address that is one, given the same way, does begin the trace.
TEST(IdentityTest, AddressesThatCannotBeOneAreRefusedBeforeAnyLookup) {
    SensorBase base;
    const RefusingPort nowhere;
    base.WriteFile("Profiler.Prf", Profile(nowhere.Address()));
    const struct {
        const char* host;
        const char* reason;
    } cases[] = {
        {"300.1.1.1", ": no IPv4 address (four numbers from 0 to 255, such as 192.168.0.10)"},
        {"127.0.0.256", ": no IPv4 address (four numbers from 0 to 255, such as 192.168.0.10)"},
        {"::1:10102",
         ": no IPv6 address (an IPv6 address before a port goes in brackets, such as [::1]:1102; without brackets "
         "the whole text is the address)"},
    };
    for (const auto& c : cases) {
        const std::string text = "Invalid controller address \"" + std::string(c.host) + "\"" + c.reason;
        const ProcessResult plugin =
            RunWithoutResolver(base, {"--dialect=nagios", "-H", c.host, "Profiler.Prf", "DB=20,"});
        EXPECT_EQ(plugin.exitCode, 3) << c.host;
        EXPECT_EQ(plugin.out, "VONDRIK UNKNOWN - " + text + "\n");
        const ProcessResult xml = RunWithoutResolver(base, {"-H", c.host, "Profiler.Prf", "DB=20,"});
        EXPECT_EQ(xml.exitCode, 0);
        EXPECT_EQ(xml.out, XmlErrorDocument(text));
        EXPECT_LT(xml.wallTime.count(), 2000) << c.host;
        EXPECT_FALSE(base.TraceExists()) << c.host;
    }
    const ProcessResult valid = RunWithoutResolver(base, {"-H", nowhere.Address(), "Profiler.Prf", "DB=20,"});
    EXPECT_NE(valid.out.find("<Error>1</Error>"), std::string::npos) << valid.out;
    ASSERT_TRUE(base.TraceExists());
    EXPECT_NE(base.StrippedTrace().find("SPS Starting Connection..."), std::string::npos);
}

// A "=" in the profile's name is no part of the block selection: the
// profile "Hall=7,A.Prf" with "DB=20," reads DB 20, and the document says so.
TEST(SelectionTest, TheBlockNumberComesFromTheBlockSelection) {
    SimulatedPlc plc(kBlocks);
    SensorBase base;
    base.WriteFile("Hall=7,A.Prf", Profile(plc.Address()));
    const ProcessResult result = base.Run({"Hall=7,A.Prf", "DB=20,"});
    EXPECT_EQ(result.out,
              MeasuredDocument(Dialect::Xml, "01000010", "(SPS) Press 3 - Block-Info: DB=20 / Recipe data"));
    const std::vector<plcsim::RequestRecord> asked = plc.BlockInfoRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().block_number, 20);
}

// The check that was asked for, or a refusal: two check options in either
// order, an unknown "--" word after the profile, a block selection for a
// check that takes none with or without a profile. Nothing is sent to the
// controller.
TEST(SelectionTest, OnlyTheCheckThatWasAskedFor) {
    SimulatedPlc plc(kBlocks);
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    const std::string together = " cannot be given together (use one of --posture, --program and --health)";
    const struct {
        std::vector<std::string> arguments;
        std::string text;
    } cases[] = {
        {{"--posture", "--program", "Press3.Prf", "DB=20,"}, "Options --posture and --program" + together},
        {{"--program", "--posture", "Press3.Prf", "DB=20,"}, "Options --program and --posture" + together},
        {{"Press3.Prf", "DB=20,", "--postur"}, "Unknown option \"--postur\" (use --dialect=NAME, --help or --version)"},
        {{"--program", "Press3.Prf", "DB=20,"},
         "Option --program takes no block selection, but \"DB=20,\" was given (use --program PROFILE)"},
        {{"-H", plc.Address(), "--program", "DB=20,"},
         "Option --program takes no block selection, but \"DB=20,\" was given (use --program -H HOST)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> plugin = c.arguments;
        plugin.push_back("--dialect=nagios");
        const ProcessResult line = base.Run(plugin);
        EXPECT_EQ(line.exitCode, 3) << c.text;
        EXPECT_EQ(line.out, "VONDRIK UNKNOWN - " + c.text + "\n");
        const ProcessResult xml = base.Run(c.arguments);
        EXPECT_EQ(xml.out, XmlErrorDocument(c.text));
        std::vector<std::string> statistic = c.arguments;
        statistic.push_back("--dialect=statistic");
        EXPECT_EQ(base.Run(statistic).out, XmlErrorDocument(c.text));
    }
    EXPECT_EQ(plc.CountersAfterConnectionsEnded().tcp_connections, 0);
    // Words that do not begin with "--" are still texts for the trace.
    EXPECT_EQ(base.Run({"Press3.Prf", "DB=20,", "-v", "(trial)"}).out,
              MeasuredDocument(Dialect::Xml, "01000010", "(SPS) Press 3 - Block-Info: DB=20 / Recipe data"));
}

// A controller that does not offer block information (plcsim's S7-1500
// answers every block function with 0x8104) is no broken controller:
// posture still reads and reports CPU mode, mode switch and protection and
// names the block as not supported (WARNING, never CRITICAL for it alone);
// the flag check, whose only reading is the block, keeps its error entry
// and is UNKNOWN.
TEST(NotSupportedTest, PostureOnAControllerWithoutBlockInformation) {
    SimulatedPlc plc("model s7-1500\nrack 0\nslot 1\ncpu-mode run\n" + std::string(kBlocks));
    SensorBase base;
    base.WriteFile("Press3.Prf", CrLfLines({"IP-Addr....: " + plc.Address(), "SPS-Rack...: 0", "SPS-Slot...: 1",
                                            "SPS-Type...: S7-1500", "Description: Line 4"}));
    const ProcessResult posture = base.Run({"--dialect=nagios", "--posture", "Press3.Prf", "DB=20,"});
    EXPECT_EQ(posture.exitCode, 1) << posture.out;
    const std::string line = posture.out.substr(0, posture.out.find('\n'));
    EXPECT_TRUE(line.starts_with("VONDRIK WARNING - ")) << line;
    EXPECT_NE(line.find("block information not supported by this controller"), std::string::npos) << line;
    EXPECT_NE(line.find("RUN"), std::string::npos) << line;
    EXPECT_NE(line.find("cpu_running=1"), std::string::npos) << line;
    EXPECT_NE(line.find("mode_switch="), std::string::npos) << line;
    EXPECT_NE(line.find("protection_level="), std::string::npos) << line;
    EXPECT_EQ(line.find("block_changed"), std::string::npos) << line;
    EXPECT_TRUE(FilesEndingIn(base, ".Baseline").empty());

    const ProcessResult xml = base.Run({"--posture", "Press3.Prf", "DB=20,"});
    EXPECT_EQ(xml.out.find("<Error>"), std::string::npos) << xml.out;
    EXPECT_NE(xml.out.find("<Warning>1</Warning>"), std::string::npos) << xml.out;
    EXPECT_NE(xml.out.find("<Channel>CPU Running</Channel>"), std::string::npos) << xml.out;

    const ProcessResult flags = base.Run({"--dialect=nagios", "Press3.Prf", "DB=20,"});
    EXPECT_EQ(flags.exitCode, 3) << flags.out;
    EXPECT_TRUE(flags.out.starts_with("VONDRIK UNKNOWN - Block-Info: SPS CPU : Error 0x8104")) << flags.out;
}

// Each text of a message keeps its own encoding, and a profile text cut at
// its 99 bytes never leaves half a character: a UTF-8 description whose
// "ä" the cut would split, beside a block description saved as
// Windows-1252. The XML shows both right; the line dialects keep the bytes
// (without the half character).
TEST(EncodingTest, EachTextOnItsOwnAndNoHalfCharacter) {
    SimulatedPlc plc(kBlocks);
    SensorBase base;
    const std::string text98(98, 'a');
    base.WriteFile("Press3.Prf", CrLfLines({"IP-Addr....: " + plc.Address(), "SPS-Rack...: 0", "SPS-Slot...: 2",
                                            "Description: " + text98 + "\xC3\xA4",
                                            "* DB.20: Pr\xFC"
                                            "fstand"}));
    const ProcessResult xml = base.Run({"Press3.Prf", "DB=20,"});
    EXPECT_EQ(xml.out, MeasuredDocument(Dialect::Xml, "01000010",
                                        "(SPS) " + text98 +
                                            " - Block-Info: DB=20 / Pr\xC3\xBC"
                                            "fstand"));
    const ProcessResult statistic = base.Run({"Press3.Prf", "DB=20,", "--dialect=statistic"});
    EXPECT_EQ(statistic.out, MeasuredDocument(Dialect::Statistic, "01000010",
                                              "(SPS) " + text98 +
                                                  " - Block-Info: DB=20 / Pr\xFC"
                                                  "fstand"));

    base.WriteFile("Press3.Prf", CrLfLines({"IP-Addr....: " + plc.Address(), "SPS-Rack...: 0", "SPS-Slot...: 2",
                                            "Description: Gr\xC3\xBC\xC3\x9F"
                                            "e",
                                            "* DB.20: Pr\xFC"
                                            "fstand"}));
    const ProcessResult plugin = base.Run({"Press3.Prf", "DB=20,", "--dialect=nagios"});
    EXPECT_TRUE(
        plugin.out.starts_with("VONDRIK OK - (SPS) Gr\xC3\xBC\xC3\x9F"
                               "e - Block-Info: DB=20 / Pr\xC3\xBC"
                               "fstand | "))
        << plugin.out;
}

}  // namespace
}  // namespace vondrik::test
