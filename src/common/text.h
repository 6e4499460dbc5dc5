// Text helpers shared by every part of the sensor.
//
// Texts are sequences of 8-bit characters in the system's single-byte code
// page; nothing is ever converted. Character positions count from 1, so that
// "not found" can be 0 and "cut before the first X" is Sub(s, 1, Find(X, s) - 1).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vondrik {

// The longest piece the sensor takes from an argument or a profile line: a
// profile value, the block selection, a channel description, the text after
// a replaced character of a channel key.
inline constexpr int kMaxTextLength = 99;

// Position (from 1) of the first occurrence of sub in s; 0 when sub does not
// occur or is empty.
int Find(std::string_view sub, std::string_view s);

// At most count characters of s starting at position from. A from below 1
// counts as 1; the result is empty when from lies beyond the end or count is
// 0 or negative.
std::string Sub(std::string_view s, int from, int count);

// s without its leading and trailing characters of code 32 or less.
std::string Trim(std::string_view s);

// s with a-z turned into A-Z; every other character stays as it is.
std::string UpperAscii(std::string_view s);

// The characters of a fixed-size field up to its first NUL, at most size of
// them: the texts a C library fills in.
std::string TextUpToNul(const char* field, std::size_t size);

// A control character: the codes below 0x20 and DEL (0x7F). No output of the
// sensor lets one through where it would end a line or break a document.
bool IsControlCharacter(char c);

// The parts that are not empty, joined by separator: ("a", "", "b") and ", "
// give "a, b".
std::string JoinedNonEmpty(const std::vector<std::string>& parts, std::string_view separator);

// s cut before the first occurrence of sub; empty when sub does not occur.
// This is the profile and command-line parsers' way of taking "the part
// before the separator": a missing separator yields nothing, not everything.
std::string CutBefore(std::string_view s, std::string_view sub);

}  // namespace vondrik
