// tshark capturing one loopback TCP port into a file, for the tests in which
// Wireshark's own dissector judges what passed on the wire. POSIX only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vondrik::test {

// The first executable of that name on PATH.
std::optional<std::filesystem::path> FindOnPath(const std::string& program);

// tshark writing what passes one loopback TCP port into a file, from Start
// until Stop (SIGINT, as at a terminal, so that it closes the file properly).
// tshark also ends by itself after `most_seconds`, so that a capture left
// behind by a test that died does not run on.
class LoopbackCapture {
public:
    LoopbackCapture(std::filesystem::path tshark, std::filesystem::path file, std::filesystem::path log,
                    int most_seconds = 120)
        : tshark_(std::move(tshark)), file_(std::move(file)), log_(std::move(log)), most_seconds_(most_seconds) {}
    ~LoopbackCapture() { Stop(); }
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    // True once tshark reports that it captures; otherwise why not.
    bool Start(std::uint16_t port, std::string& why_not);
    // Ends the capture; the file is complete afterwards.
    void Stop();
    bool Running();
    // What tshark wrote on standard error.
    std::string Log() const;

private:
    std::filesystem::path tshark_, file_, log_;
    int most_seconds_;
    pid_t pid_ = -1;
};

}  // namespace vondrik::test
