// The plcsim program as a process: port on the first line, serving, a clean
// exit on SIGTERM and SIGINT, exit code 2 for a bad command line or file.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "files.h"
#include "plcsim_process.h"
#include "raw_client.h"
#include "scratch_dir.h"

namespace plcsim_test {
namespace {

using namespace std::chrono_literals;

const std::string kExample = std::string(PLCSIM_EXAMPLES_DIR) + "/plcsim.conf";

TEST(ExecutableTest, PrintsItsPortFirstServesAndStopsOnSignals) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        // Port 0 leaves the choice to the system, so tests can run next to each other; the port to
        // connect to is known only from the printed line.
        PlcsimProcess plcsim({"--config", kExample, "--port", "0"});
        const std::string port_line = plcsim.Line();
        ASSERT_FALSE(port_line.empty());
        // Checked before std::stoi, which would throw on a line without digits and quietly take
        // "102 ready" as 102.
        ASSERT_EQ(port_line.find_first_not_of("0123456789"), std::string::npos) << port_line;
        const int port = std::stoi(port_line);
        ASSERT_GT(port, 0);
        {
            RawClient client(static_cast<uint16_t>(port));
            ASSERT_TRUE(client.ConnectAndSetup());
            client.Send(BlockInfoRequest("0A", "00020", 7));
            std::optional<Bytes> answer = client.ReadFrame();
            ASSERT_TRUE(answer);
            // 7 bytes of framing, 26 of S7 headers and 78 of block information make 111; the index
            // below is byte 9 of those 78.
            ASSERT_EQ(answer->size(), 111u);
            EXPECT_EQ((*answer)[7 + 26 + 9], 0x42) << "flags of DB 20 in the example";
            plcsim.Signal(signal_number);  // with the client still connected
            // Wait gives -1 when the time runs out, so a program that hangs on its open connection
            // fails here as well.
            EXPECT_EQ(plcsim.Wait(3s), 0);
        }
    }
}

TEST(ExecutableTest, VerboseLogsConnectionsToStderr) {
    PlcsimProcess plcsim({"--verbose", "--config", kExample, "--bind", "127.0.0.1"});
    const int port = std::stoi(plcsim.Line());
    {
        RawClient client(static_cast<uint16_t>(port));
        // ConnectAndSetup calls TSAP 0x0102; this one differs in its last byte, and the log prints
        // it as "01 05".
        client.Send(ConnectionRequest(0x0100, 0x0105));
        EXPECT_TRUE(client.WaitClosed());
    }
    // The program has to end before its log is read: AllStderr returns at once when the pipe ends,
    // but otherwise waits out its silence time.
    plcsim.Signal(SIGTERM);
    EXPECT_EQ(plcsim.Wait(3s), 0);
    const std::string log = plcsim.AllStderr();
    EXPECT_NE(log.find("called TSAP 01 05: refused (TSAP)"), std::string::npos) << log;
}

// The program checksums (0x0132 index 4) a new connection reads.
std::string ProgramChecksums(int port) {
    RawClient client(static_cast<uint16_t>(port));
    if (!client.ConnectAndSetup()) return "no connection";
    client.Send(DataFrame("320700000100000800080001120411440100ff09000401320004"));
    std::optional<Bytes> answer = client.ReadFrame();
    // The checksum is bytes 28 to 31 of the data, so the frame needs at least 7 + 26 + 32 = 65
    // bytes before the slice is taken.
    if (!answer || answer->size() < 7 + 26 + 32) return "no list";
    return ToHex(Bytes(answer->begin() + 7 + 26 + 28, answer->begin() + 7 + 26 + 32));
}

TEST(ExecutableTest, ReReadsItsConfigurationForEveryConnection) {
    vondrik::test::ScratchDir scratch;
    const std::filesystem::path file = scratch / "plc.conf";
    // Writes a second file and renames it over the first. The rename swaps the whole file in one
    // step, so a connection never reads a half-written configuration.
    auto replace = [&](const std::string& text) {
        vondrik::test::WriteFileBytes(scratch / "next.conf", text);
        std::filesystem::rename(scratch / "next.conf", file);
    };
    replace("checksums program=8401D6B2\n");
    PlcsimProcess plcsim({"--config", file.string()});
    const int port = std::stoi(plcsim.Line());
    // ToHex writes lower case, hence the different spelling from the file.
    EXPECT_EQ(ProgramChecksums(port), "8401d6b2");
    replace("checksums program=8401D6C3\n");
    EXPECT_EQ(ProgramChecksums(port), "8401d6c3");
    replace("checksums program=nonsense\n");
    // The value from the second file, not the first: a file that does not parse leaves the last
    // good configuration in force.
    EXPECT_EQ(ProgramChecksums(port), "8401d6c3");
    plcsim.Signal(SIGTERM);
    EXPECT_EQ(plcsim.Wait(3s), 0);
    const std::string log = plcsim.AllStderr();
    EXPECT_NE(log.find("plc.conf: line 1: checksums take 8 hexadecimal digits"), std::string::npos) << log;
    EXPECT_NE(log.find("keeping the configuration in force"), std::string::npos) << log;
}

TEST(ExecutableTest, BadUsageOrConfigurationExitsWith2) {
    // The process id keeps test runs going on at the same time from sharing the file.
    const std::string bad_config = ::testing::TempDir() + "/plcsim_bad_" + std::to_string(::getpid()) + ".conf";
    std::ofstream(bad_config) << "rack 0\n\nslot 40\n";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "--config is required"},
        {{"--config"}, "unknown or incomplete option '--config'"},
        {{"--config", kExample, "--port", "70000"}, "invalid port '70000'"},
        {{"--config", kExample, "--bind", "not-an-address"}, "invalid bind address"},
        {{"--config", "/nonexistent/plcsim.conf"}, "cannot open /nonexistent/plcsim.conf"},
        {{"--config", bad_config}, "line 3: slot out of range"},
    };
    for (const Case& c : cases) {
        PlcsimProcess plcsim(c.args);
        // Exit code 2 is told apart from 127, a program that could not be started, and from -1,
        // one that went on running.
        EXPECT_EQ(plcsim.Wait(3s), 2) << c.message;
        const std::string err = plcsim.AllStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    std::remove(bad_config.c_str());
}

}  // namespace
}  // namespace plcsim_test
