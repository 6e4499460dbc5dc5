/*
 * Stateless string helpers that build a new string and leave their input untouched. They avoid
 * exceptions for odd positions: a position or count out of range gives an empty result. Find and
 * Sub fit together, since a failed search, less one, becomes a count that Sub answers with
 * nothing.
 */
#include "common/text.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vondrik {

int Find(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    const std::size_t index = s.find(sub);
    // Adding 1 to INT_MAX would overflow, so a match that far in counts as not found.
    if (index == std::string_view::npos || index >= static_cast<std::size_t>(INT_MAX)) return 0;
    return static_cast<int>(index) + 1;
}

std::string Sub(std::string_view s, int from, int count) {
    if (count <= 0) return {};
    // Raising from to 1 before the cast keeps the subtraction from wrapping round to a huge start.
    const std::size_t start = static_cast<std::size_t>(std::max(from, 1)) - 1;
    if (start >= s.size()) return {};
    return std::string(s.substr(start, static_cast<std::size_t>(count)));
}

namespace {

// Where char is signed, bytes from 0x80 up are negative; without the cast Trim would strip them.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string Trim(std::string_view s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && IsBlankOrControl(s[first])) ++first;
    while (last > first && IsBlankOrControl(s[last - 1])) --last;
    return std::string(s.substr(first, last - first));
}

std::string UpperAscii(std::string_view s) {
    std::string upper(s);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

std::string JoinedNonEmpty(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// For "a=b" and "=", Find gives 2 and Sub takes 1 character, "a"; without a match the count is -1.
std::string CutBefore(std::string_view s, std::string_view sub) { return Sub(s, 1, Find(sub, s) - 1); }

std::string TextUpToNul(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, '\0', size);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size;
    return std::string(field, length);
}

}  // namespace vondrik
