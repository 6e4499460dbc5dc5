#include "common/utf8.h"

#include <cstdint>

namespace vondrik {

namespace {

// The length of the well-formed UTF-8 character at the start of text; 0 when
// none starts there. incomplete is set when the bytes there begin a
// well-formed character that the text's end cuts off.
std::size_t CharacterLength(std::string_view text, bool& incomplete) {
    incomplete = false;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;   // the range of the second byte, which rules out
    std::uint8_t high = 0xBF;  // overlong forms, surrogates and values above U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size()) {
            incomplete = true;
            return 0;
        }
        const std::uint8_t next = byte(i);
        if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return 0;
    }
    return length;
}

// How much of text is well-formed UTF-8 from its start.
std::size_t WellFormedPrefix(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Plain ASCII, most of every text, needs no closer look.
        if (static_cast<std::uint8_t>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        bool incomplete = false;
        const std::size_t length = CharacterLength(text.substr(at), incomplete);
        if (length == 0) break;
        at += length;
    }
    return at;
}

// Windows-1252's bytes 0x80 to 0x9F; the rest from 0xA0 on are Latin-1.
// 0xFFFD for the five bytes the code page leaves unassigned.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendWindows1252(std::string& out, char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
        out += c;
    } else {
        AppendUtf8(out, byte < 0xA0 ? kWindows1252High[byte - 0x80] : char32_t{byte});
    }
}

}  // namespace

bool IsValidUtf8(std::string_view text) { return WellFormedPrefix(text) == text.size(); }

std::string AsUtf8(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    // Character by character: texts from several sources (a UTF-8 profile
    // text beside a Windows-1252 one, a controller's bytes) each keep their
    // own reading in one message.
    std::string out;
    out.reserve(text.size() * 2);
    bool multiByteSeen = false;
    for (std::size_t at = 0; at < text.size();) {
        bool incomplete = false;
        const std::size_t length = CharacterLength(text.substr(at), incomplete);
        if (length > 0) {
            out.append(text.substr(at, length));
            multiByteSeen = multiByteSeen || length > 1;
            at += length;
            continue;
        }
        // A character cut off by the text's end in a text that is UTF-8
        // beyond doubt (a Windows-1252 text may end in a letter such as "Ö").
        if (incomplete && multiByteSeen) break;
        AppendWindows1252(out, text[at]);
        ++at;
    }
    return out;
}

std::size_t CutBetweenCharacters(std::string_view text, std::size_t length) {
    if (length >= text.size()) return text.size();
    // Back to the start of a well-formed character the cut would fall into.
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        const std::size_t start = length - back;
        if ((static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) continue;
        bool incomplete = false;
        if (CharacterLength(text.substr(start), incomplete) > back) return start;
        break;
    }
    return length;
}

std::string CutText(std::string_view text, std::size_t maxBytes, std::string_view mark) {
    if (text.size() <= maxBytes) return std::string(text);
    const std::size_t keep = CutBetweenCharacters(text, maxBytes > mark.size() ? maxBytes - mark.size() : 0);
    return std::string(text.substr(0, keep)) + std::string(mark);
}

}  // namespace vondrik
