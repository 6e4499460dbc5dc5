// Reads the simulator's line-based configuration file.
//
// Every line is a key followed by values separated by blanks; "#" starts a
// comment, a value in double quotes may hold blanks, and a line ending in a
// backslash continues on the next one. README.md lists every key.
#include "plcsim/config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "s7_time.h"

namespace plcsim {
namespace {

// A parse failure: the message without the line number, which the caller adds.
struct ParseError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw ParseError{message}; }

// ---- Reading lines and tokens ------------------------------------------------

// Removes a trailing comment ("#" outside quotes) and trailing blanks.
std::string StripComment(const std::string& line) {
    bool quoted = false;
    size_t end = line.size();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) {
            end = i;
            break;
        }
    }
    std::string text = line.substr(0, end);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// Splits at blanks outside double quotes; the quotes themselves are dropped.
std::vector<std::string> Tokenize(const std::string& text) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    bool in_token = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            in_token = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (in_token) tokens.push_back(current);
            current.clear();
            in_token = false;
        } else {
            current += c;
            in_token = true;
        }
    }
    if (quoted) Fail("unterminated quote");
    if (in_token) tokens.push_back(current);
    return tokens;
}

// ---- Values ------------------------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool AllOf(const std::string& text, bool (*predicate)(char)) {
    return std::all_of(text.begin(), text.end(), predicate);
}
std::string ToUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A decimal or 0x-prefixed hexadecimal number within [0, max].
uint32_t ParseNumber(const std::string& text, uint32_t max, const std::string& what) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 10) Fail("invalid " + what + " '" + text + "'");
    uint64_t value = 0;
    for (char c : digits) {
        int digit;
        if (IsDigit(c)) {
            digit = c - '0';
        } else if (hex && IsHexDigit(c)) {
            digit = (c | 0x20) - 'a' + 10;
        } else {
            Fail("invalid " + what + " '" + text + "'");
        }
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    if (value > max) Fail(what + " out of range (0.." + std::to_string(max) + "): '" + text + "'");
    return static_cast<uint32_t>(value);
}

// A TSAP as a number (0x1000, 4096) or in the LOGO! form "10.00".
uint16_t ParseTsapValue(const std::string& text) {
    if (text.size() == 5 && text[2] == '.') {
        std::string hex = "0x" + text.substr(0, 2) + text.substr(3, 2);
        return static_cast<uint16_t>(ParseNumber(hex, 0xFFFF, "TSAP"));
    }
    return static_cast<uint16_t>(ParseNumber(text, 0xFFFF, "TSAP"));
}

// Exactly `count` decimal digits.
int ParseDigits(const std::string& text, size_t count, const std::string& what) {
    if (text.size() != count || !AllOf(text, IsDigit)) {
        Fail("invalid " + what + " '" + text + "'");
    }
    return std::stoi(text);
}

// "YYYY-MM-DD" into the date fields, any digits allowed.
void ParseDatePart(const std::string& text, DateTime& out) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') Fail("invalid date '" + text + "' (YYYY-MM-DD)");
    out.year = ParseDigits(text.substr(0, 4), 4, "year");
    out.month = ParseDigits(text.substr(5, 2), 2, "month");
    out.day = ParseDigits(text.substr(8, 2), 2, "day");
}

// "HH:MM:SS" or "HH:MM:SS.mmm" into the time fields, any digits allowed.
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

bool LooksLikeTime(const std::string& text) { return text.size() >= 8 && text[2] == ':'; }

// A block timestamp must be a real date and time the S7 format can carry.
DateTime ParseBlockTimestamp(const std::string& date, const std::string& time) {
    DateTime value;
    ParseDatePart(date, value);
    if (!time.empty()) ParseTimePart(time, value);
    if (!IsValidCalendarDate(value.year, value.month, value.day) || value.hour > 23 || value.minute > 59 ||
        value.second > 59) {
        Fail("not a valid date and time: '" + date + (time.empty() ? "" : " " + time) + "'");
    }
    long days = DaysSince1984(value.year, value.month, value.day);
    if (days < 0 || days > 0xFFFF) Fail("date outside 1984-01-01..2163-06-06: '" + date + "'");
    return value;
}

std::string ParseBlockText(const std::string& text, const std::string& what) {
    if (text.size() > 8) Fail(what + " longer than 8 characters: '" + text + "'");
    return text;
}

uint8_t ParseBlockType(const std::string& text) {
    static const std::map<std::string, uint8_t> kTypes = {{"OB", 0x08},  {"DB", 0x0A}, {"SDB", 0x0B}, {"FC", 0x0C},
                                                          {"SFC", 0x0D}, {"FB", 0x0E}, {"SFB", 0x0F}};
    auto it = kTypes.find(ToUpper(text));
    if (it != kTypes.end()) return it->second;
    if (!text.empty() && IsDigit(text[0])) {
        return static_cast<uint8_t>(ParseNumber(text, 0xFF, "block type"));
    }
    Fail("unknown block type '" + text + "' (OB DB SDB FC SFC FB SFB or a number)");
}

// Extra block information bytes: at most this many, and what "extra=N" fills
// them with (a value no decoder mistakes for a text or a zero field).
constexpr uint32_t kMaxExtraBytes = 1024;
constexpr uint8_t kExtraByte = 0xEE;

// "extra-data=0E0CA7..": the extra bytes as hexadecimal digits, two per byte.
std::vector<uint8_t> ParseExtraData(const std::string& hex) {
    if (hex.size() % 2 != 0 || hex.size() > 2 * kMaxExtraBytes || !AllOf(hex, IsHexDigit)) {
        Fail("extra-data takes pairs of hexadecimal digits (at most " + std::to_string(kMaxExtraBytes) + " bytes)");
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

uint8_t DefaultLanguage(uint8_t sub_block_type) {
    if (sub_block_type == 0x0A) return 0x05;  // DB
    if (sub_block_type == 0x0B) return 0x07;  // SDB
    return 0x01;                              // AWL
}

// Splits "key=value"; fails when there is no "=".
std::pair<std::string, std::string> SplitKeyValue(const std::string& token) {
    size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0) Fail("expected key=value, got '" + token + "'");
    return {token.substr(0, eq), token.substr(eq + 1)};
}

// ---- Keys ------------------------------------------------------------------

class Parser {
public:
    void ParseLine(const std::vector<std::string>& tokens);
    Config Finish();

private:
    void ExpectCount(const std::vector<std::string>& tokens, size_t min, size_t max);
    void Once(const std::string& key);

    void ParseConnectionTypes(const std::vector<std::string>& tokens);
    void ParseTsap(const std::vector<std::string>& tokens);
    void ParseRefuseWith(const std::vector<std::string>& tokens);
    void ParseModel(const std::string& name);
    void ParseClock(const std::vector<std::string>& tokens);
    void ParseBlock(const std::vector<std::string>& tokens);
    void ParseFault(const std::vector<std::string>& tokens);
    bool ParseSzlKey(const std::vector<std::string>& tokens);
    void ParseProtection(const std::vector<std::string>& tokens);
    void ParseChecksums(const std::vector<std::string>& tokens);
    void ParseSzlError(const std::vector<std::string>& tokens);

    Config config_;
    std::set<std::string> seen_;
    bool rack_slot_named_ = false;
};

void Parser::ExpectCount(const std::vector<std::string>& tokens, size_t min, size_t max) {
    size_t values = tokens.size() - 1;
    if (values < min || values > max) {
        Fail("'" + tokens[0] + "' takes " +
             (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) + " value(s)");
    }
}

void Parser::Once(const std::string& key) {
    if (!seen_.insert(key).second) Fail("'" + key + "' given twice");
}

void Parser::ParseLine(const std::vector<std::string>& tokens) {
    const std::string& key = tokens[0];
    if (key == "rack") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        config_.rack = static_cast<int>(ParseNumber(tokens[1], 7, "rack"));
        rack_slot_named_ = true;
    } else if (key == "slot") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        config_.slot = static_cast<int>(ParseNumber(tokens[1], 31, "slot"));
        rack_slot_named_ = true;
    } else if (key == "connection-types") {
        Once(key);
        ParseConnectionTypes(tokens);
        rack_slot_named_ = true;
    } else if (key == "tsap") {
        ParseTsap(tokens);
    } else if (key == "refuse-with") {
        Once(key);
        ParseRefuseWith(tokens);
    } else if (key == "refuse-first") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        config_.refuse_first = static_cast<int>(ParseNumber(tokens[1], 1000000, "count"));
    } else if (key == "pdu") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        config_.pdu_size = static_cast<uint16_t>(ParseNumber(tokens[1], 0xFFFF, "PDU size"));
        if (config_.pdu_size < 32) Fail("PDU size below 32");
    } else if (key == "model") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        ParseModel(tokens[1]);
    } else if (key == "clock") {
        Once(key);
        ParseClock(tokens);
    } else if (key == "block") {
        ParseBlock(tokens);
    } else if (key == "fault") {
        ParseFault(tokens);
    } else if (ParseSzlKey(tokens)) {
        // a key of the system status lists
    } else {
        Fail("unknown key '" + key + "'");
    }
}

void Parser::ParseConnectionTypes(const std::vector<std::string>& tokens) {
    ExpectCount(tokens, 1, 16);
    static const std::map<std::string, uint8_t> kNames = {{"PG", 0x01}, {"OP", 0x02}, {"S7BASIC", 0x03}};
    config_.connection_types.clear();
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto it = kNames.find(ToUpper(tokens[i]));
        uint8_t type =
            it != kNames.end() ? it->second : static_cast<uint8_t>(ParseNumber(tokens[i], 0xFF, "connection type"));
        config_.connection_types.push_back(type);
    }
}

void Parser::ParseTsap(const std::vector<std::string>& tokens) {
    ExpectCount(tokens, 2, 2);
    std::optional<uint16_t> local;
    std::optional<uint16_t> remote;
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "local") {
            local = ParseTsapValue(value);
        } else if (name == "remote") {
            remote = ParseTsapValue(value);
        } else {
            Fail("unknown tsap field '" + name + "' (local, remote)");
        }
    }
    if (!local || !remote) Fail("tsap needs local=... and remote=...");
    config_.tsap_pairs.push_back({*local, *remote});
}

void Parser::ParseRefuseWith(const std::vector<std::string>& tokens) {
    ExpectCount(tokens, 1, 2);
    if (tokens[1] == "close") {
        if (tokens.size() > 2) Fail("'refuse-with close' takes no reason");
        config_.refuse_with = RefuseMethod::Close;
    } else if (tokens[1] == "dr") {
        config_.refuse_with = RefuseMethod::DisconnectRequest;
        if (tokens.size() > 2) config_.refuse_reason = static_cast<uint8_t>(ParseNumber(tokens[2], 0xFF, "reason"));
    } else {
        Fail("refuse-with is 'close' or 'dr [REASON]'");
    }
}

void Parser::ParseModel(const std::string& name) {
    static const std::map<std::string, Model> kModels = {{"s7-300", Model::S7_300},
                                                         {"s7-400", Model::S7_400},
                                                         {"s7-1200", Model::S7_1200},
                                                         {"s7-1500", Model::S7_1500},
                                                         {"logo", Model::Logo}};
    auto it = kModels.find(name);
    if (it == kModels.end()) Fail("unknown model '" + name + "' (s7-300 s7-400 s7-1200 s7-1500 logo)");
    config_.model = it->second;
}

void Parser::ParseClock(const std::vector<std::string>& tokens) {
    ExpectCount(tokens, 1, 4);
    ClockSetting& clock = config_.clock;
    if (tokens[1] == "host") {
        if (tokens.size() > 2) Fail("'clock host' takes no further values");
        clock.source = ClockSetting::Source::Host;
        return;
    }
    if (tokens[1] == "raw") {
        ExpectCount(tokens, 2, 2);
        const std::string& hex = tokens[2];
        if (hex.size() != 20 || !AllOf(hex, IsHexDigit)) {
            Fail("'clock raw' takes 20 hexadecimal digits");
        }
        for (size_t i = 0; i < 10; ++i)
            clock.raw[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        clock.source = ClockSetting::Source::Raw;
        return;
    }
    ExpectCount(tokens, 2, 4);
    clock.source = ClockSetting::Source::Fixed;
    ParseDatePart(tokens[1], clock.fixed);
    ParseTimePart(tokens[2], clock.fixed);
    for (size_t i = 3; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "century") {
            clock.century = ParseDigits(value, 2, "century");
        } else if (name == "weekday") {
            clock.weekday = static_cast<int>(ParseNumber(value, 15, "weekday"));
        } else {
            Fail("unknown clock field '" + name + "' (century, weekday)");
        }
    }
}

void Parser::ParseBlock(const std::vector<std::string>& tokens) {
    if (tokens.size() < 3) Fail("'block' needs a type and a number");
    BlockInfo block;
    block.sub_block_type = ParseBlockType(tokens[1]);
    block.number = static_cast<uint16_t>(ParseNumber(tokens[2], 0xFFFF, "block number"));
    block.language = DefaultLanguage(block.sub_block_type);
    if (FindBlock(config_, block.sub_block_type, block.number)) Fail("block defined twice");

    using Setter = std::function<void(const std::string&)>;
    auto u8 = [](uint8_t& field, const char* what) {
        return Setter(
            [&field, what](const std::string& v) { field = static_cast<uint8_t>(ParseNumber(v, 0xFF, what)); });
    };
    auto u16 = [](uint16_t& field, const char* what) {
        return Setter(
            [&field, what](const std::string& v) { field = static_cast<uint16_t>(ParseNumber(v, 0xFFFF, what)); });
    };
    auto u32 = [](uint32_t& field, const char* what) {
        return Setter([&field, what](const std::string& v) { field = ParseNumber(v, 0xFFFFFFFF, what); });
    };
    auto text = [](std::string& field, const char* what) {
        return Setter([&field, what](const std::string& v) { field = ParseBlockText(v, what); });
    };
    const std::map<std::string, Setter> setters = {
        {"flags", u8(block.flags, "flags")},
        {"lang", u8(block.language, "language")},
        {"load", u32(block.load_size, "load size")},
        {"security", u32(block.security, "security")},
        {"sbb", u16(block.sbb_length, "SBB length")},
        {"add", u16(block.add_length, "ADD length")},
        {"local", u16(block.local_data, "local data")},
        {"mc7", u16(block.mc7_size, "MC7 size")},
        {"author", text(block.author, "author")},
        {"family", text(block.family, "family")},
        {"header", text(block.header, "header")},
        {"version", u8(block.version, "version")},
        {"checksum", u16(block.checksum, "checksum")},
        {"unknown2", u16(block.unknown2, "unknown2")},
        {"byte8", u8(block.byte8, "byte8")},
        {"reserved1", u32(block.reserved1, "reserved1")},
        {"reserved2", u32(block.reserved2, "reserved2")},
    };

    std::set<std::string> given;
    for (size_t i = 3; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (!given.insert(name).second) Fail("block field '" + name + "' given twice");
        if (name == "code-date" || name == "intf-date") {
            // The date may be followed by its time as a token of its own.
            std::string time;
            if (i + 1 < tokens.size() && LooksLikeTime(tokens[i + 1])) time = tokens[++i];
            size_t blank = value.find(' ');
            if (blank != std::string::npos) {
                time = value.substr(blank + 1);
                value = value.substr(0, blank);
            }
            DateTime stamp = ParseBlockTimestamp(value, time);
            (name == "code-date" ? block.code_date : block.interface_date) = stamp;
            continue;
        }
        if (name == "extra" || name == "extra-data") {
            if (given.count("extra") + given.count("extra-data") > 1) Fail("give either extra or extra-data");
            block.extra = name == "extra"
                              ? std::vector<uint8_t>(ParseNumber(value, kMaxExtraBytes, "extra byte count"), kExtraByte)
                              : ParseExtraData(value);
            continue;
        }
        auto it = setters.find(name);
        if (it == setters.end()) Fail("unknown block field '" + name + "'");
        it->second(value);
    }
    // A real CPU that sends extra bytes says how many in the low byte of
    // unknown 2; do the same unless the file sets it.
    if (!block.extra.empty() && !given.count("unknown2")) {
        block.unknown2 = static_cast<uint16_t>((block.unknown2 & 0xFF00) | (block.extra.size() & 0xFF));
    }
    config_.blocks.push_back(block);
}

void Parser::ParseFault(const std::vector<std::string>& tokens) {
    ExpectCount(tokens, 2, 3);
    static const std::map<std::string, FaultTarget> kTargets = {
        {"connect", FaultTarget::Connect}, {"setup", FaultTarget::Setup}, {"blockinfo", FaultTarget::BlockInfo},
        {"clock", FaultTarget::Clock},     {"szl", FaultTarget::Szl},     {"any", FaultTarget::Any}};
    struct ModeRule {
        FaultMode mode;
        bool needs_argument;
        bool takes_argument;
        uint32_t default_argument;
        uint32_t min_argument;
        uint32_t max_argument;
        bool s7_only;  // meaningless for the COTP connection confirm
    };
    static const std::map<std::string, ModeRule> kModes = {
        {"silent", {FaultMode::Silent, false, false, 0, 0, 0, false}},
        {"s7-error", {FaultMode::S7Error, true, true, 0, 0, 0xFFFF, true}},
        {"header-error", {FaultMode::HeaderError, true, true, 0, 0, 0xFFFF, true}},
        {"close-mid-answer", {FaultMode::CloseMidAnswer, false, false, 0, 0, 0, false}},
        {"truncated", {FaultMode::Truncated, false, false, 0, 0, 0, false}},
        {"oversized", {FaultMode::Oversized, false, true, 0xFFFF, 8, 0xFFFF, false}},
        {"wrong-pduref", {FaultMode::WrongPduRef, false, false, 0, 0, 0, true}},
        {"garbage-after", {FaultMode::GarbageAfter, false, true, 16, 1, 4096, false}},
        {"dribble", {FaultMode::Dribble, false, true, 10, 0, 600000, false}},
        {"empty-fragments", {FaultMode::EmptyFragments, false, true, 30000, 0, 600000, false}},
    };

    auto target = kTargets.find(tokens[1]);
    if (target == kTargets.end()) {
        Fail("unknown fault request '" + tokens[1] + "' (connect setup blockinfo clock szl any)");
    }
    auto rule = kModes.find(tokens[2]);
    if (rule == kModes.end()) {
        Fail("unknown fault mode '" + tokens[2] +
             "' (silent s7-error header-error close-mid-answer truncated oversized wrong-pduref garbage-after dribble"
             " empty-fragments)");
    }
    const ModeRule& r = rule->second;
    if (r.needs_argument && tokens.size() < 4) Fail("fault mode '" + tokens[2] + "' needs a value");
    if (!r.takes_argument && tokens.size() > 3) Fail("fault mode '" + tokens[2] + "' takes no value");
    if (r.s7_only && target->second == FaultTarget::Connect) {
        Fail("fault mode '" + tokens[2] + "' does not apply to connect");
    }
    Fault fault;
    fault.target = target->second;
    fault.mode = r.mode;
    fault.argument = tokens.size() > 3 ? ParseNumber(tokens[3], r.max_argument, "fault value") : r.default_argument;
    if (fault.argument < r.min_argument) Fail("fault value below " + std::to_string(r.min_argument));
    for (const Fault& existing : config_.faults) {
        if (existing.target == fault.target) Fail("a fault for '" + tokens[1] + "' is already given");
    }
    config_.faults.push_back(fault);
}

// ---- System status lists ------------------------------------------------------

// A mode by name or as the 4-bit number the 0x0424 list carries.
uint8_t ParseCpuMode(const std::string& text) {
    static const std::map<std::string, uint8_t> kModes = {{"stop", 4}, {"startup", 5}, {"restart", 7},
                                                          {"run", 8},  {"hold", 10},   {"defect", 13}};
    auto it = kModes.find(text);
    if (it != kModes.end()) return it->second;
    if (!text.empty() && IsDigit(text[0])) return static_cast<uint8_t>(ParseNumber(text, 15, "CPU mode"));
    Fail("unknown CPU mode '" + text + "' (run stop startup restart hold defect or 0..15)");
}

uint16_t ParseModeSwitch(const std::string& text) {
    static const std::map<std::string, uint16_t> kPositions = {
        {"undefined", 0}, {"run", 1}, {"run-p", 2}, {"stop", 3}, {"mres", 4}};
    auto it = kPositions.find(text);
    if (it != kPositions.end()) return it->second;
    if (!text.empty() && IsDigit(text[0])) return static_cast<uint16_t>(ParseNumber(text, 0xFFFF, "mode switch"));
    Fail("unknown mode switch position '" + text + "' (undefined run run-p stop mres or a number)");
}

// Two checksum words as the four bytes sent, written as 8 hexadecimal digits.
std::array<uint8_t, 4> ParseChecksumBytes(const std::string& text) {
    if (text.size() != 8 || !AllOf(text, IsHexDigit)) Fail("checksums take 8 hexadecimal digits, got '" + text + "'");
    std::array<uint8_t, 4> bytes{};
    for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

// True when the line was a key of the system status lists.
bool Parser::ParseSzlKey(const std::vector<std::string>& tokens) {
    const std::string& key = tokens[0];
    SzlSetting& szl = config_.szl;
    if (key == "cpu-mode") {
        Once(key);
        ExpectCount(tokens, 1, 2);
        szl.mode = ParseCpuMode(tokens[1]);
        if (tokens.size() > 2) {
            auto [name, value] = SplitKeyValue(tokens[2]);
            if (name != "previous") Fail("unknown cpu-mode field '" + name + "' (previous)");
            szl.previous_mode = ParseCpuMode(value);
        }
    } else if (key == "mode-switch") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        szl.mode_switch = ParseModeSwitch(tokens[1]);
    } else if (key == "protection") {
        Once(key);
        ParseProtection(tokens);
    } else if (key == "checksums") {
        Once(key);
        ParseChecksums(tokens);
    } else if (key == "order-number") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        if (tokens[1].size() > 20) Fail("order number longer than 20 characters: '" + tokens[1] + "'");
        szl.order_number = tokens[1];
    } else if (key == "szl-error") {
        ParseSzlError(tokens);
    } else if (key == "szl-part-size") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        szl.part_size = static_cast<uint16_t>(ParseNumber(tokens[1], 0xFFFF, "part size"));
        if (szl.part_size < 8) Fail("part size below 8 (the list header must fit the first part)");
    } else {
        return false;
    }
    return true;
}

void Parser::ParseProtection(const std::vector<std::string>& tokens) {
    ExpectCount(tokens, 1, 3);
    SzlSetting& szl = config_.szl;
    std::set<std::string> given;
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (!given.insert(name).second) Fail("protection field '" + name + "' given twice");
        uint16_t level = static_cast<uint16_t>(ParseNumber(value, 0xFFFF, "protection level"));
        if (name == "key") {
            szl.key_level = level;
        } else if (name == "param") {
            szl.param_level = level;
        } else if (name == "valid") {
            szl.valid_level = level;
        } else {
            Fail("unknown protection field '" + name + "' (key, param, valid)");
        }
    }
}

void Parser::ParseChecksums(const std::vector<std::string>& tokens) {
    ExpectCount(tokens, 1, 3);
    SzlSetting& szl = config_.szl;
    std::set<std::string> given;
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (!given.insert(name).second) Fail("checksums field '" + name + "' given twice");
        if (name == "hardware") {
            szl.hardware_checksums = ParseChecksumBytes(value);
        } else if (name == "program") {
            szl.program_checksums = ParseChecksumBytes(value);
        } else if (name == "ken-rel") {
            szl.checksum_validity = static_cast<uint16_t>(ParseNumber(value, 0xFFFF, "ken-rel"));
        } else {
            Fail("unknown checksums field '" + name + "' (hardware, program, ken-rel)");
        }
    }
}

void Parser::ParseSzlError(const std::vector<std::string>& tokens) {
    ExpectCount(tokens, 2, 2);
    uint16_t id = static_cast<uint16_t>(ParseNumber(tokens[1], 0xFFFF, "SZL-ID"));
    uint16_t code = static_cast<uint16_t>(ParseNumber(tokens[2], 0xFFFF, "error code"));
    if (code == 0) Fail("szl-error needs a non-zero error code");
    for (const auto& refused : config_.szl.refused) {
        if (refused.first == id) Fail("szl-error for list '" + tokens[1] + "' given twice");
    }
    config_.szl.refused.emplace_back(id, code);
}

Config Parser::Finish() {
    // A file that names TSAP pairs describes a LOGO!-style controller: it
    // accepts rack/slot connections only when it says so.
    if (!config_.tsap_pairs.empty() && !rack_slot_named_) config_.accept_rack_slot = false;
    return config_;
}

}  // namespace

std::optional<Config> ParseConfig(std::istream& in, std::string& error) {
    Parser parser;
    std::string physical;
    std::string logical;
    int line_number = 0;
    int logical_start = 0;
    try {
        while (std::getline(in, physical)) {
            ++line_number;
            if (logical.empty()) logical_start = line_number;
            if (!physical.empty() && physical.back() == '\r') physical.pop_back();
            std::string text = StripComment(physical);
            bool continues = !text.empty() && text.back() == '\\';
            if (continues) text.pop_back();
            logical += text + " ";
            if (continues) continue;
            std::vector<std::string> tokens = Tokenize(logical);
            logical.clear();
            if (!tokens.empty()) parser.ParseLine(tokens);
        }
        if (!logical.empty()) {
            std::vector<std::string> tokens = Tokenize(logical);
            if (!tokens.empty()) parser.ParseLine(tokens);
        }
    } catch (const ParseError& e) {
        error = "line " + std::to_string(logical_start) + ": " + e.message;
        return std::nullopt;
    }
    return parser.Finish();
}

std::optional<Config> LoadConfigFile(const std::string& path, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    std::optional<Config> config = ParseConfig(file, error);
    if (!config) error = path + ": " + error;
    return config;
}

bool RefusesBlockFunctions(Model model) { return model == Model::S7_1200 || model == Model::S7_1500; }

const BlockInfo* FindBlock(const Config& config, uint8_t sub_block_type, uint16_t number) {
    for (const BlockInfo& block : config.blocks) {
        if (block.sub_block_type == sub_block_type && block.number == number) return &block;
    }
    return nullptr;
}

const Fault* FindFault(const Config& config, FaultTarget exchange) {
    const Fault* any = nullptr;
    for (const Fault& fault : config.faults) {
        if (fault.target == exchange) return &fault;
        if (fault.target == FaultTarget::Any) any = &fault;
    }
    if (any && exchange == FaultTarget::Connect &&
        (any->mode == FaultMode::S7Error || any->mode == FaultMode::HeaderError ||
         any->mode == FaultMode::WrongPduRef)) {
        return nullptr;  // these modes need an S7 answer; the connect exchange has none
    }
    return any;
}

}  // namespace plcsim
