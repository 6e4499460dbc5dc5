// Running a program as a child process for end-to-end tests: arguments, a
// working directory, standard output and error captured as bytes, the exit
// code and the wall time, with a hard timeout after which the child is killed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vondrik::test {

struct ProcessOptions {
    std::filesystem::path workingDirectory = ".";
    std::chrono::milliseconds timeout{10000};
    // Where the child's standard output goes instead of being captured: a file
    // path such as "/dev/full", or closed altogether.
    std::optional<std::filesystem::path> stdoutFile;
    bool closeStdout = false;
    // Run the child under this user and group id (the caller must be root):
    // how a test running as root sees what an ordinary user would.
    std::optional<unsigned> userAndGroupId;
};

struct ProcessResult {
    std::string out;        // standard output, byte for byte
    std::string err;        // standard error, byte for byte
    int exitCode = -1;      // -1 unless the child exited normally
    int termSignal = 0;     // the signal that ended the child, 0 if none
    bool timedOut = false;  // killed after the timeout
    std::chrono::milliseconds wallTime{0};
};

// Starts program with arguments (without the program name) and waits for it.
// Throws std::runtime_error when the child cannot be started.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

}  // namespace vondrik::test
