// The failures that no part of a run handles: a text that is not an integer,
// a profile that exists but cannot be read, a line that cannot be written to
// standard output or to the trace file. They travel up to the entry point,
// which flushes what was written, names the failure on standard error and
// ends the process with exit code 1.
#pragma once

#include <stdexcept>
#include <string>

namespace vondrik {

class UncaughtFailure : public std::runtime_error {
public:
    explicit UncaughtFailure(const std::string& message) : std::runtime_error(message) {}
};

// A text that should hold an integer but does not.
class ConversionFailure : public UncaughtFailure {
public:
    using UncaughtFailure::UncaughtFailure;
};

}  // namespace vondrik
