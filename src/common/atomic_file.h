// Replacing a small file whole or not at all: readers see the old contents or
// the new ones, never a part.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vondrik {

// Writes bytes to a new file beside path, flushes it to the disk and renames
// it over path. Returns nothing on success, otherwise why it failed; the file
// at path is then untouched and the new file removed.
std::optional<std::string> ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// The whole file at path when it is at most maxBytes long; otherwise, or when
// it cannot be read, nothing and why in reason.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& reason);

}  // namespace vondrik
