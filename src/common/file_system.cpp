#include "common/file_system.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <filesystem>
#include <system_error>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

#include "common/uncaught_failure.h"

namespace vondrik {

#ifdef _WIN32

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

#else

// The system calls themselves: std::filesystem would bring its path
// conversions and most of the C++ runtime's locale code into every start of
// the program, for two questions.

std::string CurrentDirectory() {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      throw UncaughtFailure("cannot determine the current directory: " +
                            std::string(std::strerror(errno)));
    }
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool RegularFileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

#endif

}  // namespace vondrik
