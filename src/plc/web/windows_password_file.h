// The password file of the web route on Windows: read only when no one but
// its owner, SYSTEM and the Administrators group may read it, as its access
// list (DACL) says. The Linux rule (owned by the user the sensor runs as,
// readable by its owner alone) has no meaning there: Windows' files carry
// access lists, not mode bits, and PRTG's probe runs as SYSTEM.
#pragma once

#ifdef _WIN32

#include <cstddef>
#include <optional>
#include <string>

namespace vondrik {

// The file's first line (up to the first CR or LF); nothing, and problem
// set, when the file cannot be read, is no regular file, is longer than
// maxBytes or may be read by someone else: "the password file PATH may be
// read by BUILTIN\Users (...)".
std::optional<std::string> ReadWindowsPasswordFile(const std::string& path, std::size_t maxBytes, std::string& problem);

// Who besides the owner, SYSTEM and the Administrators group may read what
// an access list guards ("BUILTIN\Users", "anyone" when there is no list);
// empty when no one. The owner is a SID, the list an ACL (or null), as
// GetSecurityInfo gives them.
std::string ForeignReader(const void* ownerSid, const void* dacl);

}  // namespace vondrik

#endif
