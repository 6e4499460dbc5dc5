// The controller named on the command line (-H, --rack, --slot,
// --connection, --logo-tsaps), with and without a profile file, and options
// written after the profile, with the real vondrik against plcsim.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_output.h"
#include "files.h"
#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

constexpr std::string_view kDb20 =
    "clock 2025-03-14 10:30:15\n"
    "block DB 20 flags=0x42 lang=5 mc7=120 load=218 checksum=0x3A5F version=0x12 author=ACME\n";

std::string Profile(const std::string& address) {
    return CrLfLines({"IP-Addr....: " + address, "SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-Type...: S7 - 300",
                      "Description: Press 3", "* DB.20: Recipe data"});
}

std::string FirstLine(const std::string& out) { return out.substr(0, out.find('\n')); }

// An option after the profile (and after the block) is honoured in every
// dialect: no monitor runs the default by mistake.
TEST(HostOptionsTest, OptionAfterTheProfileIsHonouredInEveryDialect) {
    SimulatedPlc plc(kDb20);
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    const std::string message = "(SPS) Press 3 - Block-Info: DB=20 / Recipe data";
    for (const Dialect dialect : {Dialect::Xml, Dialect::Statistic, Dialect::Context}) {
        const ProcessResult result = base.Run({"Press3.Prf", "DB=20,", DialectOption(dialect)});
        EXPECT_EQ(result.out, MeasuredDocument(dialect, "01000010", message)) << DialectOption(dialect);
    }
    const ProcessResult nagios = base.Run({"Press3.Prf", "DB=20,", "--dialect=nagios"});
    EXPECT_EQ(nagios.exitCode, 0);
    EXPECT_TRUE(nagios.out.starts_with("VONDRIK OK - " + message + " | flag0=0;;;0;1 ")) << nagios.out;
    // The posture option after the block is a posture run.
    const ProcessResult posture = base.Run({"Press3.Prf", "DB=20,", "--dialect=nagios", "--posture"});
    EXPECT_NE(posture.out.find("baseline recorded"), std::string::npos) << posture.out;
}

// -H names the controller: no profile file is needed. The address stands
// where the profile's description would, and the files a run keeps are
// named from address, rack and slot.
TEST(HostOptionsTest, HostWithoutAProfileFile) {
    SimulatedPlc plc(kDb20);
    SensorBase base;
    const std::string address = plc.Address();
    const ProcessResult flags = base.Run({"--dialect=nagios", "-H", address, "DB=20,"});
    EXPECT_EQ(flags.exitCode, 0) << flags.out;
    EXPECT_EQ(FirstLine(flags.out), "VONDRIK OK - (SPS) " + address +
                                        " - Block-Info: DB=20, | flag0=0;;;0;1 flag1=1;;;0;1 flag2=0;;;0;1 "
                                        "flag3=0;;;0;1 flag4_non_retain=0;;;0;1 flag5=0;;;0;1 "
                                        "flag6_standard_block=1;;;0;1 flag7_linked=0;;;0;1");

    const ProcessResult posture = base.Run({"--posture", "--host=" + address, "DB=20,"});
    EXPECT_NE(posture.out.find("baseline recorded"), std::string::npos) << posture.out;
    const std::string stem = "127.0.0.1_" + std::to_string(plc.Server().Port()) + "-r0-s2";
    const std::string baseline = ReadFileBytes(base.Dir() / (stem + ".DB20.Baseline"));
    EXPECT_NE(baseline.find("\r\nrecorded-for=" + address + " rack 0 slot 2\r\n"), std::string::npos) << baseline;

    // A slot the controller does not serve is refused by the controller; one
    // out of range is refused before anything is sent.
    EXPECT_EQ(base.Run({"--dialect=nagios", "-H", address, "--slot=3", "DB=20,"}).exitCode, 2);
    const ProcessResult outOfRange = base.Run({"--dialect=nagios", "-H", address, "--slot=32", "DB=20,"});
    EXPECT_EQ(outOfRange.exitCode, 3);
    EXPECT_EQ(outOfRange.out, "VONDRIK UNKNOWN - Invalid slot \"32\" (use --slot=N, N from 0 to 31)\n");
}

// With a profile and options, the options win for the address, rack, slot
// and connection type; the profile still gives its texts.
TEST(HostOptionsTest, OptionsWinOverTheProfile) {
    SimulatedPlc plc(std::string(kDb20) + "connection-types OP\n");
    const RefusingPort nowhere;
    SensorBase base;
    base.WriteFile("Press3.Prf", Profile(nowhere.Address()));
    const ProcessResult result =
        base.Run({"Press3.Prf", "DB=20,", "-H", plc.Address(), "--connection=OP", "--rack=0", "--slot=2"});
    EXPECT_EQ(result.out,
              MeasuredDocument(Dialect::Xml, "01000010", "(SPS) Press 3 - Block-Info: DB=20 / Recipe data"));
    // Without the connection option the profile's PG is refused.
    EXPECT_NE(base.Run({"Press3.Prf", "DB=20,", "-H", plc.Address()}).out.find("<Error>1</Error>"), std::string::npos);
}

// A LOGO! without a profile: its TSAPs as an option.
TEST(HostOptionsTest, LogoByItsTsaps) {
    SimulatedPlc plc(
        "tsap local=0x1000 remote=0x2000\nmodel logo\n"
        "block DB 1 flags=0x01 lang=5 mc7=850 load=40 sbb=30 checksum=0x4C1D version=0x10\n");
    SensorBase base;
    const ProcessResult result = base.Run({"-H", plc.Address(), "--logo-tsaps=10.00,20.00", "DB=1,"});
    EXPECT_EQ(result.out,
              MeasuredDocument(Dialect::Xml, "00000001", "(SPS) " + plc.Address() + " - Block-Info: DB=1,"));
    EXPECT_FALSE(plc.ReceivedClockRequest());
}

}  // namespace
}  // namespace vondrik::test
