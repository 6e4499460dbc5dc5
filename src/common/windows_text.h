// Texts between the sensor, which works in UTF-8, and the Windows API, which
// takes and gives wide (UTF-16) texts; and the system's words for an error.
// Windows only.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace vondrik {

// The wide form of a UTF-8 text; empty when it cannot be converted.
std::wstring WideText(std::string_view text);

// The UTF-8 form of a wide text; empty when it cannot be converted.
std::string Utf8Text(std::wstring_view text);

// The system's own message for an error of the Windows API, such as "The
// process cannot access the file because it is being used by another
// process.", without its line end; "error N" where it has none.
std::string WindowsErrorText(unsigned long error);

}  // namespace vondrik

#endif
