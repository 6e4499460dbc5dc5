// The values on the configuration file's lines (numbers, dates, names,
// key=value pairs), the failure every key's parser throws, and what the
// parsers of the key groups share while one file is read.
#ifndef PLCSIM_CONFIG_VALUES_H
#define PLCSIM_CONFIG_VALUES_H

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plcsim/config.h"

namespace plcsim::config_file {

// A line split into its key (first) and values.
using Tokens = std::vector<std::string>;

// A parse failure. Line 0 stands for the line being read, which the caller
// adds; a check made after the last line names the line it concerns.
struct ParseError {
    std::string message;
    int line = 0;
};

[[noreturn]] void Fail(const std::string& message);
[[noreturn]] void FailAtLine(int line, const std::string& message);

bool IsDigit(char c);
bool IsHexDigit(char c);
bool AllOf(const std::string& text, bool (*predicate)(char));
std::string ToUpper(std::string text);

// A decimal or 0x-prefixed hexadecimal number within [0, max]; `what` names
// the value in the error.
uint32_t ParseNumber(const std::string& text, uint32_t max, const std::string& what);

// Exactly `count` decimal digits.
int ParseDigits(const std::string& text, size_t count, const std::string& what);

// "YYYY-MM-DD" and "HH:MM:SS[.mmm]" into the fields of `out`, any digits allowed.
void ParseDatePart(const std::string& text, DateTime& out);
void ParseTimePart(const std::string& text, DateTime& out);
// A date with an optional time (empty: midnight) that names a real day and
// time of day; fails with both texts otherwise.
DateTime ParseValidDateTime(const std::string& date, const std::string& time);

// A "key=DATE [TIME]" value: the time may stand in the quoted value after a
// blank or be the next token, which is then consumed (`index` moves on).
// Returns the date and sets `time` (empty when there is none).
std::string SplitDateAndTime(const Tokens& tokens, size_t& index, const std::string& value, std::string& time);

// Splits "key=value"; fails when there is no "=".
std::pair<std::string, std::string> SplitKeyValue(const std::string& token);

// OB DB SDB FC SFC FB SFB (any case) or a sub-block type number.
uint8_t ParseBlockType(const std::string& text);
// The name of a sub-block type for messages ("FC", or "0x09").
std::string BlockTypeName(uint8_t sub_block_type);

// Pairs of hexadecimal digits, at most `max_bytes` bytes; `what` names the
// field in the error.
std::vector<uint8_t> ParseHexBytes(const std::string& hex, size_t max_bytes, const std::string& what);

// What every key's parser needs: the line being read and the keys seen.
class KeyContext {
public:
    int line = 0;

    // Fails when the key was given before.
    void Once(const std::string& key);
    // Fails unless the line has min..max values after its key.
    void ExpectCount(const Tokens& tokens, size_t min, size_t max) const;
    bool Seen(const std::string& key) const { return seen_.count(key) > 0; }

private:
    std::set<std::string> seen_;
};

}  // namespace plcsim::config_file

#endif
