/*
 * Wraps fwrite and fflush so that a failure throws, naming the target and adding the system's
 * reason when errno holds one.
 */
#include "common/checked_output.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/uncaught_failure.h"

namespace vondrik {

namespace {

[[noreturn]] void ThrowWriteFailure(std::string_view what, int error) {
    std::string message = "cannot write to " + std::string(what);
    if (error != 0) message += ": " + std::string(std::strerror(error));
    throw UncaughtFailure(message);
}

}  // namespace

void WriteChecked(std::FILE* file, std::string_view bytes, std::string_view what) {
    if (bytes.empty()) return;
    // Cleared first, so that an error left by an earlier call is not reported as the cause.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        ThrowWriteFailure(what, errno);
    }
}

void FlushChecked(std::FILE* file, std::string_view what) {
    errno = 0;
    if (std::fflush(file) != 0) ThrowWriteFailure(what, errno);
}

}  // namespace vondrik
