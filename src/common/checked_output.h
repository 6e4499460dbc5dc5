// Writing to standard output and to the trace file with every write checked:
// a write that fails is an uncaught failure, never silently lost.
#pragma once

#include <cstdio>
#include <string_view>

namespace vondrik {

// Every line the sensor writes ends with carriage return and line feed, on
// every platform.
inline constexpr std::string_view kLineEnd = "\r\n";

// Writes bytes to file unchanged; throws UncaughtFailure naming what when the
// write fails.
void WriteChecked(std::FILE* file, std::string_view bytes, std::string_view what);

// Flushes file; throws UncaughtFailure naming what when that fails.
void FlushChecked(std::FILE* file, std::string_view what);

}  // namespace vondrik
