// Whole files as bytes, and the trace file's lines without their time stamps.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vondrik::test {

// The file's bytes; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

// Creates or replaces the file with exactly these bytes.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// Trace text with the "hh:mm:ss " stamp removed from every CR LF line; nothing
// when a line lacks a well-formed stamp or its CR LF end.
std::optional<std::string> StripTraceTimes(std::string_view trace);

}  // namespace vondrik::test
