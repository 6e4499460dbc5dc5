#include "common/trace_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/checked_output.h"
#include "common/date_time.h"
#include "common/file_system.h"
#include "common/hex.h"
#include "common/path.h"
#include "common/text.h"
#include "common/uncaught_failure.h"

namespace vondrik {

namespace {

constexpr int kBytesPerDumpLine = 16;
constexpr std::size_t kShortestPartialHexPart = 40;

bool IsShownInDump(std::uint8_t byte) {
    return byte == ' ' || byte == '$' || byte == '-' || byte == '_' || (byte >= '0' && byte <= '9') ||
           (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

std::string HexGroup(std::uint8_t byte) { return {HexDigit(byte >> 4), HexDigit(byte), ' '}; }

}  // namespace

std::vector<std::string> HexDumpLines(std::span<const std::uint8_t> bytes, int count) {
    std::vector<std::string> lines;
    if (count <= 0) return lines;
    const std::size_t dumped = std::min(static_cast<std::size_t>(count), bytes.size());
    std::string hexPart;
    std::string characterPart;
    for (std::size_t index = 0; index < dumped; ++index) {
        const std::uint8_t byte = bytes[index];
        hexPart += HexGroup(byte);
        characterPart += IsShownInDump(byte) ? static_cast<char>(byte) : '.';
        if ((index + 1) % kBytesPerDumpLine == 0) {
            lines.push_back("DMP " + hexPart + "  " + characterPart);
            hexPart.clear();
            characterPart.clear();
        }
    }
    if (!hexPart.empty()) {
        while (hexPart.size() < kShortestPartialHexPart) hexPart += " ..";
        lines.push_back("DMP " + hexPart);
    }
    return lines;
}

TraceLog::~TraceLog() {
    // Only reached without CloseTrace when the run ended by an uncaught
    // failure; the lines written so far are still worth keeping.
    if (file_ != nullptr) std::fclose(file_);
}

bool TraceLog::StartTrace(std::string_view baseDirectory, std::string_view commandLine) {
    if (Find(kTestProfileName, commandLine) == 0) return true;
    path_ = JoinPath(baseDirectory, kTraceFileName);
    // Only a regular file of its own is written: never through a symbolic
    // link, and never a FIFO or device that would hold the run up.
    file_ = OpenRegularFile(path_, FileAccess::Replace).file.release();
    return file_ != nullptr;
}

void TraceLog::Trace(std::string_view text) {
    if (file_ == nullptr) return;
    std::string line = DateTime::LocalNow().TimeText();
    line += ' ';
    for (const char c : text) line += IsControlCharacter(c) ? '?' : c;
    line += kLineEnd;
    WriteChecked(file_, line, "the trace file " + path_);
}

void TraceLog::DumpHex(std::span<const std::uint8_t> bytes, int count) {
    // Without a trace file the lines would be built only to be dropped.
    if (file_ == nullptr) return;
    for (const std::string& line : HexDumpLines(bytes, count)) Trace(line);
}

void TraceLog::CloseTrace() {
    if (file_ == nullptr) return;
    std::FILE* file = file_;
    file_ = nullptr;
    const bool hadWriteError = std::ferror(file) != 0;
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    if (hadWriteError || !closed) {
        const int error = errno;
        std::string message = "cannot write to the trace file " + path_;
        if (error != 0) message += ": " + std::string(std::strerror(error));
        throw UncaughtFailure(message);
    }
}

void TraceLog::FlushQuietly() {
    if (file_ != nullptr) std::fflush(file_);
}

}  // namespace vondrik
