#include "common/file_system.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/uncaught_failure.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vondrik {

namespace {

#ifdef _WIN32

// The C runtime and std::filesystem take narrow texts in the ANSI code page;
// every path of the sensor is UTF-8, so each goes to the system as wide text.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                      nullptr);
  return narrow;
}

std::filesystem::path SystemPath(const std::string& path) { return std::filesystem::path(Wide(path)); }
std::string PathText(const std::filesystem::path& path) { return Utf8(path.wstring()); }

#else

std::filesystem::path SystemPath(const std::string& path) { return std::filesystem::path(path); }
std::string PathText(const std::filesystem::path& path) { return path.string(); }

#endif

}  // namespace

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::current_path(error);
  if (error) throw UncaughtFailure("cannot determine the current directory: " + error.message());
  return PathText(directory);
}

std::optional<std::string> ChangeDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::current_path(SystemPath(path), error);
  if (error) return error.message();
  return std::nullopt;
}

bool RegularFileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(SystemPath(path), error);
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace vondrik
