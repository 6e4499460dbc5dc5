// The plcsim program as a process: port on the first line, serving, a clean
// exit on SIGTERM and SIGINT, exit code 2 for a bad command line or file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "files.h"
#include "raw_client.h"
#include "scratch_dir.h"

namespace plcsim_test {
namespace {

// A running plcsim with its standard output and error read through pipes.
class Process {
public:
    // args is taken by value, so the strings that argv points into belong to this call and stay
    // alive and writable until execv.
    explicit Process(std::vector<std::string> args) {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
        // Everything the child needs is prepared before fork: it only calls
        // async-signal-safe functions.
        std::string program = PLCSIM_EXECUTABLE;
        // execv wants mutable pointers ending in a null one, with the program path as argument
        // zero.
        std::vector<char*> argv{program.data()};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        // The child puts the write ends in place of descriptors 1 and 2. If execv fails it leaves
        // with 127, which no test expects, so a missing program can't pass for a usage error.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent keeps only the read ends. Had it kept its write ends open, a read would never
        // see end of file after the child is gone.
        stdout_ = out[0];
        stderr_ = err[0];
    }

    // Kills and reaps a child that is still running, for example after a failed ASSERT. Once Wait
    // has reaped it the pid may belong to another process, so it is left alone.
    ~Process() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(stdout_);
        ::close(stderr_);
    }

    // The first line of standard output, without its newline.
    std::string FirstLine(int timeout_ms = 5000) {
        // Reading byte by byte leaves everything after the newline in the pipe. The timeout counts
        // for each byte, not the whole line, and on timeout or end of file the text so far is
        // returned, possibly empty.
        std::string line;
        char c;
        while (Readable(stdout_, timeout_ms) && ::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    // Reads until end of file or until nothing arrives for timeout_ms. Called after Wait it
    // returns without that delay, because the pipe keeps the text and then reports its end.
    std::string AllStderr(int timeout_ms = 5000) {
        std::string text;
        char buffer[256];
        ssize_t n;
        while (Readable(stderr_, timeout_ms) && (n = ::read(stderr_, buffer, sizeof buffer)) > 0)
            text.append(buffer, n);
        return text;
    }

    // Call this before Wait has reaped the child, as the pid is no longer its own afterwards.
    void Signal(int number) { ::kill(pid_, number); }

    // The exit code, or -1 when the process has not exited normally in time.
    int Wait(int timeout_ms) {
        // Checks every 10 ms, so 3000 allows 301 checks. Only the sleeps are counted, which makes
        // the limit approximate.
        for (int waited = 0; waited <= timeout_ms; waited += 10) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // Death by a signal gives -1, so a program that doesn't handle SIGTERM can't look
                // like a clean exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    // poll also reports a closed write end, so end of file counts as readable and the following
    // read returns 0.
    static bool Readable(int fd, int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeout_ms) > 0;
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    // Set once waitpid has reaped the child; tells the destructor that there is nothing left to
    // kill.
    bool exited_ = false;
};

const std::string kExample = std::string(PLCSIM_EXAMPLES_DIR) + "/plcsim.conf";

TEST(ExecutableTest, PrintsItsPortFirstServesAndStopsOnSignals) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        Process plcsim({"--config", kExample, "--port", "0"});
        // Waiting for this line also makes sure that the port is known before the client connects.
        const std::string port_line = plcsim.FirstLine();
        ASSERT_FALSE(port_line.empty());
        ASSERT_EQ(port_line.find_first_not_of("0123456789"), std::string::npos) << port_line;
        const int port = std::stoi(port_line);
        ASSERT_GT(port, 0);
        {
            RawClient client(static_cast<uint16_t>(port));
            ASSERT_TRUE(client.ConnectAndSetup());
            client.Send(BlockInfoRequest("0A", "00020", 7));
            std::optional<Bytes> answer = client.ReadFrame();
            ASSERT_TRUE(answer);
            // 111 bytes are 7 of TPKT and COTP framing and a 104-byte S7 PDU.
            ASSERT_EQ(answer->size(), 111u);
            // After the framing come 26 bytes of S7 header (10), parameters (12) and data header
            // (4); the flags are at offset 9 of the block data behind them.
            EXPECT_EQ((*answer)[7 + 26 + 9], 0x42) << "flags of DB 20 in the example";
            plcsim.Signal(signal_number);  // with the client still connected
            EXPECT_EQ(plcsim.Wait(3000), 0);
        }
    }
}

TEST(ExecutableTest, VerboseLogsConnectionsToStderr) {
    Process plcsim({"--verbose", "--config", kExample, "--bind", "127.0.0.1"});
    const int port = std::stoi(plcsim.FirstLine());
    {
        RawClient client(static_cast<uint16_t>(port));
        client.Send(ConnectionRequest(0x0100, 0x0105));
        EXPECT_TRUE(client.WaitClosed());
    }
    plcsim.Signal(SIGTERM);
    EXPECT_EQ(plcsim.Wait(3000), 0);
    // Read after the exit, so the log is complete.
    const std::string log = plcsim.AllStderr();
    EXPECT_NE(log.find("called TSAP 01 05: refused (TSAP)"), std::string::npos) << log;
}

// The program checksums (0x0132 index 4) a new connection reads.
std::string ProgramChecksums(int port) {
    RawClient client(static_cast<uint16_t>(port));
    // The failure texts can't equal a checksum, so the caller's comparison fails and prints the
    // reason.
    if (!client.ConnectAndSetup()) return "no connection";
    client.Send(DataFrame("320700000100000800080001120411440100ff09000401320004"));
    std::optional<Bytes> answer = client.ReadFrame();
    if (!answer || answer->size() < 7 + 26 + 32) return "no list";
    // The last 4 of the 32 bytes checked for above, as 8 lower-case hexadecimal digits.
    return ToHex(Bytes(answer->begin() + 7 + 26 + 28, answer->begin() + 7 + 26 + 32));
}

TEST(ExecutableTest, ReReadsItsConfigurationForEveryConnection) {
    vondrik::test::ScratchDir scratch;
    const std::filesystem::path file = scratch / "plc.conf";
    // Writing a second file and renaming it over the first means that the simulator sees either
    // the old or the new text, never a half-written one.
    auto replace = [&](const std::string& text) {
        vondrik::test::WriteFileBytes(scratch / "next.conf", text);
        std::filesystem::rename(scratch / "next.conf", file);
    };
    replace("checksums program=8401D6B2\n");
    Process plcsim({"--config", file.string()});
    const int port = std::stoi(plcsim.FirstLine());
    EXPECT_EQ(ProgramChecksums(port), "8401d6b2");
    replace("checksums program=8401D6C3\n");
    EXPECT_EQ(ProgramChecksums(port), "8401d6c3");
    // A file that no longer parses must not end the service: the connection is still answered,
    // with the previous checksum.
    replace("checksums program=nonsense\n");
    EXPECT_EQ(ProgramChecksums(port), "8401d6c3");
    plcsim.Signal(SIGTERM);
    EXPECT_EQ(plcsim.Wait(3000), 0);
    const std::string log = plcsim.AllStderr();
    EXPECT_NE(log.find("plc.conf: line 1: checksums take 8 hexadecimal digits"), std::string::npos) << log;
    EXPECT_NE(log.find("keeping the configuration in force"), std::string::npos) << log;
}

TEST(ExecutableTest, BadUsageOrConfigurationExitsWith2) {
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
        Process plcsim(c.args);
        // A wrongly accepted command line would keep serving, and Wait would then return -1 after
        // 3 seconds.
        EXPECT_EQ(plcsim.Wait(3000), 2) << c.message;
        const std::string err = plcsim.AllStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    std::remove(bad_config.c_str());
}

}  // namespace
}  // namespace plcsim_test
