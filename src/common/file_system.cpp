#include "common/file_system.h"

#include <filesystem>
#include <system_error>

#include "common/uncaught_failure.h"

namespace vondrik {

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::current_path(error);
  if (error) throw UncaughtFailure("cannot determine the current directory: " + error.message());
  return directory.string();
}

bool RegularFileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace vondrik
