/*
 * Joins path parts as plain text, without looking for existing separators.
 */
#include "common/path.h"

namespace vondrik {

std::string JoinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    path += kPathSeparator;
    path += name;
    return path;
}

}  // namespace vondrik
