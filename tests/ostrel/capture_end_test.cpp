// A capture a test starts ends by itself even when the test dies: a child
// process starts a bounded capture around a fake controller whose script
// crashes the whole process (abort: no destructor stops the capture). The
// capture outlives the crash, and once its bound has passed no process
// captures into its file any more. Skipped where tshark is missing or may not
// capture.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_plc.h"
#include "loopback_capture.h"
#include "ostrel.h"
#include "scratch_dir.h"

namespace ostrel_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vondrik::test::FindOnPath;
using vondrik::test::LoopbackCapture;

constexpr int kBoundSeconds = 4;

// The processes (tshark and the dumpcap it runs) whose command line names the
// capture file. A process that has ended but is not yet reaped has an empty
// command line and does not count.
std::vector<std::string> ProcessesCapturingInto(const fs::path& file) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string command_line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (char& c : command_line)
            if (c == '\0') c = ' ';
        if (command_line.find(file.string()) != std::string::npos) found.push_back(pid + ": " + command_line);
    }
    return found;
}

std::string Listed(const std::vector<std::string>& processes) {
    std::string text;
    for (const std::string& process : processes) text += "\n  " + process;
    return text;
}

TEST(CaptureEnd, EndsByItselfAfterTheFakeControllerCrashedTheTest) {
    const std::optional<fs::path> tshark = FindOnPath("tshark");
    if (!tshark) GTEST_SKIP() << "tshark is not installed";
    vondrik::test::ScratchDir scratch;
    const fs::path file = scratch / "crashed.pcapng";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);

    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // The dying test: its fake controller aborts on the first request.
        close(ready[0]);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        FakePlc plc([](PeerLink& link) {
            link.ReadFrame();
            std::abort();
        });
        LoopbackCapture capture(*tshark, file, scratch / "tshark.log", kBoundSeconds);
        std::string why_not;
        const char started = capture.Start(plc.port(), why_not) ? 'y' : 'n';
        if (write(ready[1], &started, 1) != 1 || started != 'y') _exit(3);
        ClientHandle client;
        Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2);
        _exit(4);  // not reached: the controller's abort ends the process
    }
    close(ready[1]);
    char started = 'n';
    const bool told = read(ready[0], &started, 1) == 1;
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(test, &status, 0), test);
    if (!told || started != 'y') GTEST_SKIP() << "cannot capture on the loopback interface";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;

    // The crash left the capture running: without its bound it would run on.
    const auto crashed = std::chrono::steady_clock::now();
    EXPECT_FALSE(ProcessesCapturingInto(file).empty()) << "the capture ended with the test, not by itself";
    std::vector<std::string> left;
    do {
        std::this_thread::sleep_for(200ms);
        left = ProcessesCapturingInto(file);
    } while (!left.empty() && std::chrono::steady_clock::now() - crashed < std::chrono::seconds(kBoundSeconds + 20));
    EXPECT_TRUE(left.empty()) << "still capturing " << kBoundSeconds + 20 << " s after the crash:" << Listed(left);
    std::error_code ignored;
    EXPECT_GT(fs::file_size(file, ignored), 0u) << "the capture wrote no file";
}

}  // namespace
}  // namespace ostrel_test
