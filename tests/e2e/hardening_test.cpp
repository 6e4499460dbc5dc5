// What a hostile or careless surrounding can put in the sensor's way, with the
// real vondrik against plcsim: FIFOs and symbolic links where the sensor reads
// or writes, lists a comparison needs that do not come, bytes that are no
// UTF-8, profiles with a byte-order mark, two profiles that share a baseline,
// a baseline cut short.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_output.h"
#include "files.h"
#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr std::string_view kDb20 =
    "clock 2025-03-14 10:30:15\n"
    "block DB 20 flags=0x42 lang=5 mc7=120 load=218 checksum=0x3A5F version=0x12 author=ACME\n";

std::string Profile(const std::string& address, const std::string& description = "Press 3") {
    return CrLfLines({"IP-Addr....: " + address, "SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-Type...: S7 - 300",
                      "Description: " + description, "* DB.20: Recipe data"});
}

// FIFOs and links are POSIX things; the Windows sensor under Wine is spared
// them.
bool PosixSensor() { return !SensorBase::Sensor().windows; }

void MakeFifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; }

ProcessOptions Bounded(std::chrono::milliseconds timeout) {
    ProcessOptions options;
    options.timeout = timeout;
    return options;
}

// ---- Files: FIFOs and links ---------------------------------------------

// A FIFO at any path the sensor opens is no file of its: the run neither
// waits for a writer or reader nor takes it.
TEST(HardeningTest, FifoAtEveryPathNeverHoldsTheRunUp) {
    if (!PosixSensor()) GTEST_SKIP() << "POSIX FIFOs";
    SimulatedPlc plc(kDb20);
    {
        SensorBase base;
        MakeFifo(base.Dir() / "Press3.Prf");
        const ProcessResult result = base.Run({"Press3.Prf", "DB=20,"}, Bounded(std::chrono::seconds(10)));
        ASSERT_FALSE(result.timedOut);
        EXPECT_NE(result.out.find("<Text>Error 1006: Profile "), std::string::npos) << result.out;
    }
    {
        SensorBase base;
        base.WriteFile("Profiler.Prf", Profile(plc.Address()));
        MakeFifo(base.Dir() / "Profiler.Trc");
        const ProcessResult result = base.Run({"Profiler.Prf", "DB=20,"}, Bounded(std::chrono::seconds(10)));
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.out, "* Trace-File failed...\r\n");
        EXPECT_EQ(result.exitCode, 0);
    }
    {
        SensorBase base;
        base.WriteFile("Press3.Prf", Profile(plc.Address()));
        MakeFifo(base.Dir() / "Press3.DB20.Baseline");
        for (const char* accept : {"--posture", "--accept"}) {
            std::vector<std::string> arguments{"--posture", "Press3.Prf", "DB=20,"};
            if (std::string(accept) == "--accept") arguments.insert(arguments.begin(), "--accept");
            const ProcessResult result = base.Run(arguments, Bounded(std::chrono::seconds(10)));
            ASSERT_FALSE(result.timedOut) << accept;
            EXPECT_NE(result.out.find("<Error>1</Error>\r\n<Text>Posture baseline " +
                                      SensorPath(SensorBase::Sensor(), base.Dir().Path(), "Press3.DB20.Baseline")),
                      std::string::npos)
                << result.out;
            EXPECT_NE(result.out.find("not a regular file"), std::string::npos) << result.out;
        }
        EXPECT_TRUE(fs::is_fifo(base.Dir() / "Press3.DB20.Baseline"));
    }
}

// Nothing is written through a symbolic link: a link planted as the trace or
// the baseline leaves the file it points to as it was. A linked profile is
// only read, and is read.
TEST(HardeningTest, LinksAreNeverWrittenThroughButALinkedProfileIsRead) {
    if (!PosixSensor()) GTEST_SKIP() << "POSIX links";
    SimulatedPlc plc(kDb20);
    SensorBase base;
    base.WriteFile("precious.txt", "keep me\n");
    base.WriteFile("real-profile.txt", Profile(plc.Address()));
    fs::create_symlink("real-profile.txt", base.Dir() / "Profiler.Prf");
    fs::create_symlink("precious.txt", base.Dir() / "Profiler.Trc");

    ProcessResult result = base.Run({"Profiler.Prf", "DB=20,"});
    EXPECT_EQ(result.out, "* Trace-File failed...\r\n");
    EXPECT_EQ(ReadFileBytes(base.Dir() / "precious.txt"), "keep me\n");

    fs::remove(base.Dir() / "Profiler.Trc");
    fs::create_symlink("precious.txt", base.Dir() / "Profiler.DB20.Baseline");
    for (const bool accept : {false, true}) {
        std::vector<std::string> arguments{"--posture", "Profiler.Prf", "DB=20,"};
        if (accept) arguments.insert(arguments.begin(), "--accept");
        result = base.Run(arguments);
        EXPECT_NE(result.out.find("Posture baseline "), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("a symbolic link"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("keep me"), std::string::npos) << "a file's contents in an error text";
        EXPECT_EQ(ReadFileBytes(base.Dir() / "precious.txt"), "keep me\n");
        EXPECT_TRUE(fs::is_symlink(base.Dir() / "Profiler.DB20.Baseline"));
    }
    // The linked profile itself was read: the trace of the last run is there.
    EXPECT_NE(base.StrippedTrace().find("ZRN IP=" + plc.Address()), std::string::npos);
}

// ---- Comparisons that could not be made ----------------------------------

// After a baseline, the program changes (or the CPU stops) and the list that
// would show it is refused or does not come in time: never OK, never "no
// changes". The Xml document carries PRTG's warning mark, the plugin line
// says WARNING.
TEST(HardeningTest, ComparisonNotMadeIsAWarningNeverNoChanges) {
    const struct {
        const char* name;
        const char* change;
        const char* expected;  // in the message
    } cases[] = {
        {"0x0132 refused", "checksums program=8401D6C3\nszl-error 0x0132 0xD402\n",
         "program, hardware and protection level not compared; unchanged: block"},
        {"0x0424 refused", "cpu-mode stop\nszl-error 0x0424 0xD402\n",
         "CPU mode not checked; unchanged: program, hardware, block"},
        {"0x0132 late", "checksums program=8401D6C3\nfault szl=0x0132 silent\n",
         "program, hardware and protection level not compared; unchanged: block"},
        {"0x0424 late", "cpu-mode stop\nfault szl silent\n",
         "CPU mode not checked; program, hardware and protection level not compared; unchanged: block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPlc plc(kDb20);
        SensorBase base;
        base.WriteFile("Press3.Prf", Profile(plc.Address()));
        ASSERT_EQ(base.Run({"--posture", "Press3.Prf", "DB=20,"}).exitCode, 0);
        plc.Reconfigure(std::string(kDb20) + c.change);

        // Short step bounds: the late list costs one.
        const ProcessResult xml = base.Run({"--step-timeout=0.5", "--posture", "Press3.Prf", "DB=20,"});
        EXPECT_NE(xml.out.find(c.expected), std::string::npos) << xml.out;
        EXPECT_EQ(xml.out.find("no changes"), std::string::npos) << xml.out;
        // The mark stands in the first channel, before its value.
        const std::size_t firstResult = xml.out.find("<Result>");
        const std::size_t firstEnd = xml.out.find("</Result>");
        const std::size_t warning = xml.out.find("<Warning>1</Warning>\r\n<Value>");
        EXPECT_TRUE(firstResult < warning && warning < firstEnd) << xml.out;

        const ProcessResult nagios =
            base.Run({"--step-timeout=0.5", "--dialect=nagios", "--posture", "Press3.Prf", "DB=20,"});
        EXPECT_EQ(nagios.exitCode, 1) << nagios.out;
        EXPECT_TRUE(nagios.out.starts_with("VONDRIK WARNING - ")) << nagios.out;
        EXPECT_EQ(nagios.out.find("no changes"), std::string::npos) << nagios.out;
    }
}

// ---- Bytes that are no UTF-8 -----------------------------------------------

// Texts from the controller (the order number, a block's author in a change)
// and from a profile saved as Windows-1252 become UTF-8 in the Xml document
// and the plugin line; the line dialects keep the bytes.
TEST(HardeningTest, AnyByteInGivesValidUtf8Out) {
    SimulatedPlc plc(std::string(kDb20) + "order-number \"Caf\xE9 \xFF\xFE\"\n");
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address(),
                                         "Pr\xFC"
                                         "fstand"));
    ASSERT_EQ(base.Run({"--posture", "Press3.Prf", "DB=20,"}).exitCode, 0);
    plc.Reconfigure(
        "clock 2025-03-14 10:30:15\norder-number \"Caf\xE9 \xFF\xFE\"\n"
        "block DB 20 flags=0x42 lang=5 mc7=120 load=218 checksum=0x3A5F version=0x12 author=Z\xE9\n");

    const ProcessResult xml = base.Run({"--posture", "Press3.Prf", "DB=20,"});
    EXPECT_NE(xml.out.find("(SPS) Pr\xC3\xBC"
                           "fstand - Block-Info"),
              std::string::npos)
        << xml.out;
    EXPECT_NE(xml.out.find("Caf\xC3\xA9 \xC3\xBF\xC3\xBE"), std::string::npos) << xml.out;
    EXPECT_NE(xml.out.find("block author ACME -&gt; Z\xC3\xA9"), std::string::npos) << xml.out;
    const std::optional<std::string> problems = XmlProblems(xml.out);
    if (problems) {
        EXPECT_EQ(*problems, "") << xml.out;
    }

    const ProcessResult nagios = base.Run({"--dialect=nagios", "--posture", "Press3.Prf", "DB=20,"});
    EXPECT_NE(nagios.out.find("Pr\xC3\xBC"
                              "fstand"),
              std::string::npos)
        << nagios.out;
    EXPECT_NE(nagios.out.find("Z\xC3\xA9"), std::string::npos) << nagios.out;

    const ProcessResult line = base.Run({"--dialect=context", "--posture", "Press3.Prf", "DB=20,"});
    EXPECT_NE(line.out.find("# (SPS) Pr\xFC"
                            "fstand - Block-Info"),
              std::string::npos)
        << line.out;
}

// Editors on Windows save a byte-order mark before the first key.
TEST(HardeningTest, ProfileWithAByteOrderMarkRuns) {
    SimulatedPlc plc(kDb20);
    SensorBase base;
    base.WriteFile("Press3.Prf", "\xEF\xBB\xBF" + Profile(plc.Address()));
    const ProcessResult result = base.Run({"Press3.Prf", "DB=20,"});
    EXPECT_EQ(result.out,
              MeasuredDocument(Dialect::Xml, "01000010", "(SPS) Press 3 - Block-Info: DB=20 / Recipe data"));
}

// ---- Baseline files ------------------------------------------------------

// Press3.Prf and Press3.old share the stem and so the baseline file: the
// second refuses the first's and keeps it.
TEST(HardeningTest, TwoProfilesWithOneStemDoNotShareABaseline) {
    SimulatedPlc plc(kDb20);
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    base.WriteFile("Press3.old", Profile(plc.Address()));
    ASSERT_EQ(base.Run({"--posture", "Press3.Prf", "DB=20,"}).exitCode, 0);
    const std::string kept = ReadFileBytes(base.Dir() / "Press3.DB20.Baseline");
    EXPECT_NE(kept.find("\r\nrecorded-for=Press3.Prf\r\n"), std::string::npos) << kept;

    const ProcessResult other = base.Run({"--posture", "Press3.old", "DB=20,"});
    EXPECT_NE(other.out.find("was recorded for Press3.Prf, not for Press3.old"), std::string::npos) << other.out;
    // What the controller said stands, but nothing compared with another's baseline.
    EXPECT_NE(other.out.find("<Channel>CPU Running</Channel>"), std::string::npos) << other.out;
    EXPECT_EQ(other.out.find("<Channel>Program Changed</Channel>"), std::string::npos) << other.out;
    EXPECT_EQ(ReadFileBytes(base.Dir() / "Press3.DB20.Baseline"), kept);
    // The profile it was recorded for still compares with it.
    EXPECT_NE(base.Run({"--posture", "Press3.Prf", "DB=20,"}).out.find("no changes"), std::string::npos);
}

// A baseline whose last line was cut off is no baseline: an error entry, no
// false change, the file kept.
TEST(HardeningTest, CutBaselineIsRefusedAndKept) {
    SimulatedPlc plc(kDb20);
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    ASSERT_EQ(base.Run({"--posture", "Press3.Prf", "DB=20,"}).exitCode, 0);
    std::string text = ReadFileBytes(base.Dir() / "Press3.DB20.Baseline");
    text.resize(text.size() - 4);  // "...header=" and the end of its value
    base.WriteFile("Press3.DB20.Baseline", text);
    const ProcessResult result = base.Run({"--dialect=context", "--posture", "Press3.Prf", "DB=20,"});
    EXPECT_NE(result.out.find("unreadable: its last line has no line end (the file was cut short) (delete it or run "
                              "with --accept)"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("changed"), std::string::npos) << result.out;
    EXPECT_EQ(ReadFileBytes(base.Dir() / "Press3.DB20.Baseline"), text);
}

}  // namespace
}  // namespace vondrik::test
