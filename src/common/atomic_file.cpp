#include "common/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/file_system.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vondrik {

namespace {

std::string ErrnoText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// ---- What differs between systems: process id, flushing to disk.
#ifdef _WIN32
unsigned long ProcessId() { return static_cast<unsigned long>(_getpid()); }
bool FlushToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }
#else
unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }
bool FlushToDisk(std::FILE* file) { return fsync(fileno(file)) == 0; }
#endif

std::optional<std::string> Replace(const std::string& from, const std::string& to) {
    const std::optional<std::string> reason = RenameReplacing(from, to);
    if (!reason) return std::nullopt;
    return "cannot rename " + from + " to " + to + ": " + *reason;
}

// A name no other run uses at the same time: the process id and the clock.
std::string TemporaryNameFor(const std::string& path) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return path + "." + std::to_string(ProcessId()) + "-" + std::to_string(ticks % 1000000) + ".tmp";
}

std::optional<std::string> WriteFlushed(const std::string& path, std::string_view bytes) {
    errno = 0;
    UniqueFile file(OpenFile(path, "wb"));
    if (!file) return "cannot create " + path + ": " + ErrnoText(errno);
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0 ||
        !FlushToDisk(file.get())) {
        return "cannot write " + path + ": " + ErrnoText(errno);
    }
    errno = 0;
    if (std::fclose(file.release()) != 0) return "cannot write " + path + ": " + ErrnoText(errno);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string temporary = TemporaryNameFor(path);
    std::optional<std::string> failure = WriteFlushed(temporary, bytes);
    if (!failure) failure = Replace(temporary, path);
    if (failure) RemoveFileQuietly(temporary);
    return failure;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& reason) {
    errno = 0;
    const UniqueFile file(OpenFile(path, "rb"));
    if (!file) {
        reason = ErrnoText(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, count);
        if (text.size() > maxBytes) {
            reason = "larger than " + std::to_string(maxBytes) + " bytes";
            return std::nullopt;
        }
    }
    if (std::ferror(file.get()) != 0) {
        reason = ErrnoText(errno);
        return std::nullopt;
    }
    return text;
}

}  // namespace vondrik
