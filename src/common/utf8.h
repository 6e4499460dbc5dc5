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

// The text as UTF-8, character by character: every well-formed UTF-8
// character stays as it is, every other byte is read as Windows-1252, the
// code page Western-European Windows editors save "ANSI" files in, and
// converted (its five unassigned bytes become U+FFFD). So a message made of
// texts from several sources, a UTF-8 profile text beside a Windows-1252
// one, shows each as it was meant. A last character cut off by a length
// limit, in a text that holds other characters beyond ASCII, is dropped.
// ASCII stays byte for byte.
std::string AsUtf8(std::string_view text);

// Where to cut text to at most length bytes without cutting a well-formed
// UTF-8 character in two: length, or the start of the character that
// crosses it (so the cut may be shorter). The text's bytes beyond length
// tell whether a character crosses it.
std::size_t CutBetweenCharacters(std::string_view text, std::size_t length);

// text cut to at most maxBytes bytes, the last of them the mark ("..."),
// when it is longer; never inside a well-formed UTF-8 character.
std::string CutText(std::string_view text, std::size_t maxBytes, std::string_view mark);

}  // namespace vondrik
