/*
 * Starts a child with fork and exec, collects its two output streams through pipes and then its
 * exit status, all under one deadline. The parent prepares every string before the fork; the child
 * only rearranges descriptors and rights and then becomes the program. Reading goes on until both
 * pipes are closed, and a second loop waits for the process itself. Either loop kills the child at
 * the deadline, and the status is still collected afterwards.
 */
#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vondrik::test {

namespace {

struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
};

Pipe MakePipe() {
    int ends[2];
    // Close-on-exec removes the original pipe ends from the started program; the copies that dup2
    // puts on 1 and 2 stay open. Otherwise a program without captured output would still hold the
    // pipe's write end, and the parent would see no end of data until it exits.
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    return {ends[0], ends[1]};
}

// The reset to -1 makes a repeated call harmless and marks the stream as finished for the read
// loop.
void CloseIfOpen(int& descriptor) {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(const char* program, char* const* argv, const char* directory, const Pipe& out,
                            const Pipe& err, const char* stdoutFile, bool closeStdout,
                            const std::optional<unsigned>& userAndGroupId) {
    // The program reads end of file at once instead of waiting on the test's own input.
    const int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, 0) < 0) _exit(126);
    if (closeStdout) {
        close(1);
    } else if (stdoutFile != nullptr) {
        const int file = open(stdoutFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || dup2(file, 1) < 0) _exit(126);
    } else if (dup2(out.writeEnd, 1) < 0) {
        _exit(126);
    }
    if (dup2(err.writeEnd, 2) < 0) _exit(126);
    if (userAndGroupId) {
        // Groups go first and the user last, since giving up root also gives up the right to
        // change groups.
        if (setgroups(0, nullptr) != 0 || setgid(*userAndGroupId) != 0 || setuid(*userAndGroupId) != 0) {
            _exit(126);
        }
    }
    // Entered after the change of user, so the directory must be accessible to that user. A
    // relative program path is resolved from here, because execv comes later.
    if (chdir(directory) != 0) _exit(126);
    execv(program, argv);
    // Reached only when execv fails. The code 127 tells this apart from the 126 of a failed
    // preparation.
    _exit(127);
}

void ReadAvailable(int& descriptor, std::string& sink) {
    char buffer[4096];
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count > 0) {
        // One read takes at most 4096 bytes; what is left makes the next poll return at once.
        sink.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseIfOpen(descriptor);
    }
}

}  // namespace

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    // These texts are built before the fork because the child may not allocate memory, and they
    // live until it has called exec.
    const std::string programText = program.string();
    const std::string directoryText = options.workingDirectory.string();
    const std::string stdoutFileText = options.stdoutFile ? options.stdoutFile->string() : "";
    std::vector<std::string> argvTexts{programText};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argvTexts) argv.push_back(text.data());
    argv.push_back(nullptr);

    Pipe out = MakePipe();
    Pipe err = MakePipe();
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (child == 0) {
        ExecChild(programText.c_str(), argv.data(), directoryText.c_str(), out, err,
                  options.stdoutFile ? stdoutFileText.c_str() : nullptr, options.closeStdout, options.userAndGroupId);
    }
    // The parent must give up its own write ends, or its reads would never reach end of file.
    CloseIfOpen(out.writeEnd);
    CloseIfOpen(err.writeEnd);

    ProcessResult result;
    const auto deadline = started + options.timeout;
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that is full.
    while (out.readEnd >= 0 || err.readEnd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than one millisecond left already counts as expired.
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            result.timedOut = true;
            break;
        }
        // poll skips entries with a negative descriptor, so a stream that has ended needs no
        // special case.
        std::array<pollfd, 2> watched{{{out.readEnd, POLLIN, 0}, {err.readEnd, POLLIN, 0}}};
        const int ready = poll(watched.data(), watched.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read
        // then finds the end and closes the descriptor.
        if (watched[0].revents != 0) ReadAvailable(out.readEnd, result.out);
        if (watched[1].revents != 0) ReadAvailable(err.readEnd, result.err);
    }
    CloseIfOpen(out.readEnd);
    CloseIfOpen(err.readEnd);

    int status = 0;
    // The pipes can close before the child ends (it may close its outputs), so
    // the wait, too, keeps to the deadline.
    while (true) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
        // The flag keeps the signal from being sent again on each round after a timeout in either
        // loop.
        if (std::chrono::steady_clock::now() >= deadline && !result.timedOut) {
            kill(child, SIGKILL);
            result.timedOut = true;
        }
        usleep(1000);
    }
    result.wallTime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // A child that was killed keeps exitCode at -1 and reports SIGKILL in termSignal.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
}

}  // namespace vondrik::test
