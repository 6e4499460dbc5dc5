/*
 * Runs plcsim as a forked child whose standard output and error end in two pipes that the test
 * reads. Reads are preceded by a poll, so a silent child cannot block the test for good. The
 * process id ties the methods together: Wait and Stop collect the ended child and set it to -1,
 * and the destructor kills and collects only a child that is still held. A test therefore reads
 * and signals first and waits last.
 */
#include "plcsim_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace plcsim_test {

namespace {

// A closed pipe also counts as readable: poll reports the hang-up, and the read that follows
// returns 0 and ends the caller's loop.
bool Readable(int fd, std::chrono::milliseconds within) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(within.count())) > 0;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

PlcsimProcess::PlcsimProcess(std::vector<std::string> args) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
    // Everything the child needs is prepared before fork: it only calls
    // async-signal-safe functions.
    std::string program = PLCSIM_EXECUTABLE;
    // These pointers reach into `program` and `args`, so neither may change before execv; the null
    // pointer ends the list.
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // With its copies of the write ends closed, the parent sees end of file once the child is
    // gone.
    stdout_ = out[0];
    stderr_ = err[0];
}

PlcsimProcess::~PlcsimProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
    ::close(stderr_);
}

std::string PlcsimProcess::Line(std::chrono::milliseconds within) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        // Short polls let the loop look at its deadline about every 100 ms.
        if (!Readable(stdout_, std::chrono::milliseconds(100))) continue;
        char c;
        // One byte at a time, so nothing after the newline is taken from the next call.
        if (::read(stdout_, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

std::string PlcsimProcess::AllStderr(std::chrono::milliseconds silence) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while (Readable(stderr_, silence) && (n = ::read(stderr_, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

void PlcsimProcess::Signal(int number) { ::kill(pid_, number); }

int PlcsimProcess::Wait(std::chrono::milliseconds within) {
    constexpr auto kStep = std::chrono::milliseconds(10);
    // Tries before sleeping, so even a wait of 0 checks once.
    for (auto waited = std::chrono::milliseconds(0); waited <= within; waited += kStep) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return ExitCode(status);
        }
        std::this_thread::sleep_for(kStep);
    }
    return -1;
}

int PlcsimProcess::Stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return ExitCode(status);
}

}  // namespace plcsim_test
