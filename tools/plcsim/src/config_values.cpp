#include "config_values.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "s7_time.h"

namespace plcsim::config_file {

void Fail(const std::string& message) { throw ParseError{message, 0}; }
void FailAtLine(int line, const std::string& message) { throw ParseError{message, line}; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool AllOf(const std::string& text, bool (*predicate)(char)) {
    return std::all_of(text.begin(), text.end(), predicate);
}

// Converts only the letters a to z, whatever the locale; all other characters stay as they are.
std::string ToUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

uint32_t ParseNumber(const std::string& text, uint32_t max, const std::string& what) {
    // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and fails at the
    // "x".
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    // Ten digits are enough for any 32-bit value and stay far below the limit of the 64-bit sum
    // (ten hexadecimal digits are 40 bits), so the range check below sees the true value.
    if (digits.empty() || digits.size() > 10) Fail("invalid " + what + " '" + text + "'");
    uint64_t value = 0;
    for (char c : digits) {
        int digit;
        if (IsDigit(c)) {
            digit = c - '0';
        } else if (hex && IsHexDigit(c)) {
            // Setting bit 0x20 turns an upper-case letter into its lower-case form: "B" becomes
            // "b" and gives 11.
            digit = (c | 0x20) - 'a' + 10;
        } else {
            Fail("invalid " + what + " '" + text + "'");
        }
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    if (value > max) Fail(what + " out of range (0.." + std::to_string(max) + "): '" + text + "'");
    return static_cast<uint32_t>(value);
}

int ParseDigits(const std::string& text, size_t count, const std::string& what) {
    if (text.size() != count || !AllOf(text, IsDigit)) {
        Fail("invalid " + what + " '" + text + "'");
    }
    // All characters are digits by now, so std::stoi cannot meet a sign or a blank. Callers ask
    // for four digits at most, which fit an int.
    return std::stoi(text);
}

void ParseDatePart(const std::string& text, DateTime& out) {
    // The length is tested first, so that the fixed positions below exist.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') Fail("invalid date '" + text + "' (YYYY-MM-DD)");
    out.year = ParseDigits(text.substr(0, 4), 4, "year");
    out.month = ParseDigits(text.substr(5, 2), 2, "month");
    out.day = ParseDigits(text.substr(8, 2), 2, "day");
}

void ParseTimePart(const std::string& text, DateTime& out) {
    if ((text.size() != 8 && text.size() != 12) || text[2] != ':' || text[5] != ':' ||
        (text.size() == 12 && text[8] != '.')) {
        Fail("invalid time '" + text + "' (HH:MM:SS or HH:MM:SS.mmm)");
    }
    out.hour = ParseDigits(text.substr(0, 2), 2, "hour");
    out.minute = ParseDigits(text.substr(3, 2), 2, "minute");
    out.second = ParseDigits(text.substr(6, 2), 2, "second");
    out.millisecond = text.size() == 12 ? ParseDigits(text.substr(9, 3), 3, "milliseconds") : 0;
}

DateTime ParseValidDateTime(const std::string& date, const std::string& time) {
    DateTime value;
    ParseDatePart(date, value);
    if (!time.empty()) ParseTimePart(time, value);
    // The milliseconds need no check, since three digits cannot exceed 999.
    if (!IsValidCalendarDate(value.year, value.month, value.day) || value.hour > 23 || value.minute > 59 ||
        value.second > 59) {
        Fail("not a valid date and time: '" + date + (time.empty() ? "" : " " + time) + "'");
    }
    return value;
}

namespace {
bool LooksLikeTime(const std::string& text) { return text.size() >= 8 && text[2] == ':'; }
}  // namespace

// Accepts a date and time in one quoted value or as two tokens. In the second case index moves on
// to the time, so the caller's loop does not read it as a field of its own.
std::string SplitDateAndTime(const Tokens& tokens, size_t& index, const std::string& value, std::string& time) {
    time.clear();
    if (index + 1 < tokens.size() && LooksLikeTime(tokens[index + 1])) time = tokens[++index];
    const size_t blank = value.find(' ');
    if (blank == std::string::npos) return value;
    time = value.substr(blank + 1);
    return value.substr(0, blank);
}

std::pair<std::string, std::string> SplitKeyValue(const std::string& token) {
    // Splits at the first "=", so the value may hold further ones and may be empty; an empty key
    // is refused.
    size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0) Fail("expected key=value, got '" + token + "'");
    return {token.substr(0, eq), token.substr(eq + 1)};
}

namespace {
// One table serves both directions, name to number and back, so a type added here is known to
// ParseBlockType and BlockTypeName alike.
const std::map<std::string, uint8_t>& BlockTypes() {
    static const std::map<std::string, uint8_t> kTypes = {{"OB", 0x08},  {"DB", 0x0A}, {"SDB", 0x0B}, {"FC", 0x0C},
                                                          {"SFC", 0x0D}, {"FB", 0x0E}, {"SFB", 0x0F}};
    return kTypes;
}
}  // namespace

uint8_t ParseBlockType(const std::string& text) {
    auto it = BlockTypes().find(ToUpper(text));
    if (it != BlockTypes().end()) return it->second;
    if (!text.empty() && IsDigit(text[0])) {
        return static_cast<uint8_t>(ParseNumber(text, 0xFF, "block type"));
    }
    Fail("unknown block type '" + text + "' (OB DB SDB FC SFC FB SFB or a number)");
}

std::string BlockTypeName(uint8_t sub_block_type) {
    for (const auto& [name, type] : BlockTypes()) {
        if (type == sub_block_type) return name;
    }
    // Numbers without a name are shown in hexadecimal, such as "0x41"; with the closing null that
    // takes five of the eight characters.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", sub_block_type);
    return text;
}

std::vector<uint8_t> ParseHexBytes(const std::string& hex, size_t max_bytes, const std::string& what) {
    // An empty text passes all three tests and gives an empty vector.
    if (hex.size() % 2 != 0 || hex.size() > 2 * max_bytes || !AllOf(hex, IsHexDigit)) {
        Fail(what + " takes pairs of hexadecimal digits (at most " + std::to_string(max_bytes) + " bytes)");
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void KeyContext::Once(const std::string& key) {
    // insert reports false when the key is already in the set, so one call both checks and records
    // it.
    if (!seen_.insert(key).second) Fail("'" + key + "' given twice");
}

void KeyContext::ExpectCount(const Tokens& tokens, size_t min, size_t max) const {
    // The key itself is not counted, which is why tokens must hold at least that one entry: `rack
    // 0` has two tokens and one value.
    size_t values = tokens.size() - 1;
    if (values < min || values > max) {
        Fail("'" + tokens[0] + "' takes " +
             (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) + " value(s)");
    }
}

}  // namespace plcsim::config_file
