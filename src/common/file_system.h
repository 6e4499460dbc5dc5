// The two questions the run asks the file system before it reads anything.
#pragma once

#include <string>

namespace vondrik {

// The process's current directory, without a trailing separator unless it is
// the root. Throws UncaughtFailure when the system cannot tell it.
std::string CurrentDirectory();

// True only for a regular file (or a link to one): a directory at the path
// counts as no file.
bool RegularFileExists(const std::string& path);

}  // namespace vondrik
