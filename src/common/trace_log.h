// The trace file Profiler.Trc: a time-stamped record of one run for the
// person setting up a profile. It is written only when the command line names
// the test profile "Profiler.Prf"; otherwise every call does nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vondrik {

// The name whose presence anywhere in the command line turns the trace on.
inline constexpr std::string_view kTestProfileName = "Profiler.Prf";
inline constexpr std::string_view kTraceFileName = "Profiler.Trc";

// The "DMP " lines for the first count bytes (at most bytes.size()): sixteen
// bytes per line as hex groups and printable characters; a last, shorter line
// holds only its hex groups, padded with " .." to at least 40 characters.
std::vector<std::string> HexDumpLines(std::span<const std::uint8_t> bytes, int count);

class TraceLog {
public:
    TraceLog() = default;
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;
    ~TraceLog();

    // When the command line contains "Profiler.Prf" (case counts), creates
    // (or replaces) baseDirectory/Profiler.Trc and turns the trace on; returns
    // false when the file cannot be created: also when the path holds a
    // symbolic link (nothing is written through one), a FIFO, a device or a
    // directory. Otherwise does nothing and returns true.
    bool StartTrace(std::string_view baseDirectory, std::string_view commandLine);

    // Appends "hh:mm:ss " (local time) + text + CR LF while the trace is on;
    // each control character of text (below 0x20, and DEL) is written as "?".
    void Trace(std::string_view text);

    // Traces HexDumpLines(bytes, count).
    void DumpHex(std::span<const std::uint8_t> bytes, int count);

    // Closes the file if the trace is on; a failure to write out the last lines
    // throws UncaughtFailure.
    void CloseTrace();

    // Writes out buffered lines without reporting failures; for the way out of
    // a run that ends by an uncaught failure.
    void FlushQuietly();

    bool Enabled() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace vondrik
