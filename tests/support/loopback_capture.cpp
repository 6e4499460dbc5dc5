/*
 * Runs tshark as a child process and decides from its files and exit state whether a capture is
 * really under way. Start spawns it with standard error going to the log file, then polls the
 * capture file, the log and the child until all three agree. Stop interrupts the child and
 * collects it. The shared state is pid_: it is positive while a child is uncollected and -1
 * otherwise, and both Running and Stop reset it once waitpid has collected the child.
 */
#include "loopback_capture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "files.h"

extern char** environ;

namespace vondrik::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<fs::path> FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // An empty PATH entry means the current directory, so "/usr/bin::/bin" also looks in "."
        // between the two.
        fs::path candidate = fs::path(directory.empty() ? "." : directory) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

bool LoopbackCapture::Start(std::uint16_t port, std::string& why_not) {
    std::vector<std::string> arguments = {tshark_.string(),
                                          "-i",
                                          "lo",
                                          "-f",
                                          "tcp port " + std::to_string(port),
                                          "-a",
                                          "duration:" + std::to_string(most_seconds_),
                                          "-w",
                                          file_.string()};
    std::vector<char*> argv;
    // argv points into the strings of arguments, so that vector must stay unchanged until
    // posix_spawn has returned.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // O_TRUNC drops the text of an earlier run, so Log cannot find an old "Capturing on".
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int error = posix_spawn(&pid_, tshark_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        why_not = "cannot start tshark";
        return false;
    }
    // Loading the dissectors takes a while. "Capturing on" comes before
    // the permission check, so only a capture file with its header and a
    // tshark still running a moment later mean that the capture runs.
    for (auto waited = 0ms; waited < 20s; waited += 50ms) {
        std::error_code ignored;
        // On an error file_size returns the largest possible value, which is above 0, so the error
        // code has to be tested too.
        bool file_started = fs::file_size(file_, ignored) > 0 && !ignored;
        if (file_started && Log().find("Capturing on") != std::string::npos) {
            std::this_thread::sleep_for(500ms);
            if (Running()) return true;
        }
        if (!Running()) {
            why_not = "tshark ended: " + Log();
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    // The child may still be running here; Stop or the destructor ends it.
    why_not = "tshark did not start capturing: " + Log();
    return false;
}

void LoopbackCapture::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    int status = 0;
    for (auto waited = 0ms; waited < 10s; waited += 50ms) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    // SIGKILL cannot be caught, so the blocking waitpid that follows does return and leaves no
    // zombie.
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool LoopbackCapture::Running() {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. Its pid comes back once, when it is
    // collected, and must not be used after that.
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
}

std::string LoopbackCapture::Log() const {
    try {
        return ReadFileBytes(log_);
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace vondrik::test
