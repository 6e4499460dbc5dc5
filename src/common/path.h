// Joining the base directory with a file name. Windows builds join with "\",
// every other system with "/"; this is the only place that knows.
#pragma once

#include <string>
#include <string_view>

namespace vondrik {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// directory + separator + name, both unchanged: an empty name gives the
// directory followed by the separator.
std::string JoinPath(std::string_view directory, std::string_view name);

}  // namespace vondrik
