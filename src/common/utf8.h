// Texts the sensor passes on come from the profile (saved by some editor in
// some encoding) and from the controller (bytes). Readers of the XML document
// and of the plugin line need UTF-8; this is where texts become it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vondrik {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The text as UTF-8. Well-formed UTF-8 stays as it is (a last character cut
// off by a length limit, in a text that holds other characters beyond
// ASCII, is dropped); any other text is read as Windows-1252,
// the code page Western-European Windows editors save "ANSI" files in, each
// byte one character, and converted (its five unassigned bytes become
// U+FFFD). ASCII stays byte for byte.
std::string AsUtf8(std::string_view text);

// text cut to at most maxBytes bytes, the last of them the mark ("..."),
// when it is longer; well-formed UTF-8 is cut between characters, never
// inside one.
std::string CutText(std::string_view text, std::size_t maxBytes, std::string_view mark);

}  // namespace vondrik
