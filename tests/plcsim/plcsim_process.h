// The plcsim program as a child process (POSIX), for the tests that start
// the program itself rather than the library's server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace plcsim_test {

// A running plcsim with its standard output and error read through pipes. It
// dies with the test process: a test that died leaves no simulator behind.
class PlcsimProcess {
public:
    explicit PlcsimProcess(std::vector<std::string> args);
    ~PlcsimProcess();
    PlcsimProcess(const PlcsimProcess&) = delete;
    PlcsimProcess& operator=(const PlcsimProcess&) = delete;

    // The next line of standard output without its newline; what came of it
    // when none ended within `within`.
    std::string Line(std::chrono::milliseconds within = std::chrono::seconds(5));

    // Standard error until it ends or stays silent for `silence`.
    std::string AllStderr(std::chrono::milliseconds silence = std::chrono::seconds(5));

    void Signal(int number);

    // The exit code once the program ends by itself; -1 when it has not
    // exited normally within `within` (the destructor kills it).
    int Wait(std::chrono::milliseconds within);

    // SIGTERM, then the exit code (-1 when it did not exit normally).
    int Stop();

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
};

}  // namespace plcsim_test
