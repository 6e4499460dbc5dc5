// Reads the simulator's line-based configuration file.
//
// Every line is a key followed by values separated by blanks; "#" starts a
// comment, a value in double quotes may hold blanks, and a line ending in a
// backslash continues on the next one. tools/plcsim/README.md lists every key.
#include "plcsim/config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>

#include "config_blocks.h"
#include "config_health.h"
#include "config_values.h"
#include "config_web.h"

namespace plcsim {
namespace {

using namespace config_file;

// ---- Reading lines and tokens ------------------------------------------------

// Removes a trailing comment ("#" outside quotes) and trailing blanks.
std::string StripComment(const std::string& line) {
    // The scan stops at the first "#" met while the quote count is even, so "#" inside a quoted
    // value stays part of the text. The quote state starts afresh with each physical line.
    // Trailing blanks go as well, which lets ParseConfig find a continuation backslash as the last
    // character even when blanks or a comment follow it.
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
    // Tells an empty quoted value from no value at all: two adjacent quotes set it, so an empty
    // token is pushed, while a run of blanks pushes nothing. Quotes may also open inside a token:
    // short="a b" becomes the one token short=a b, which SplitKeyValue can then take apart.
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
    // Checked on the joined logical line, so a quote may open on one physical line and close on
    // its continuation.
    if (quoted) Fail("unterminated quote");
    if (in_token) tokens.push_back(current);
    return tokens;
}

// A TSAP as a number (0x1000, 4096) or in the LOGO! form "10.00".
uint16_t ParseTsapValue(const std::string& text) {
    // Five characters with a dot in the middle select the LOGO! form: "10.00" is rebuilt as
    // "0x1000" and read as 4096. Any other text goes to ParseNumber as it stands. ParseNumber's
    // limit of 0xFFFF means the cast to 16 bits drops nothing.
    if (text.size() == 5 && text[2] == '.') {
        std::string hex = "0x" + text.substr(0, 2) + text.substr(3, 2);
        return static_cast<uint16_t>(ParseNumber(hex, 0xFFFF, "TSAP"));
    }
    return static_cast<uint16_t>(ParseNumber(text, 0xFFFF, "TSAP"));
}

// ---- Keys ------------------------------------------------------------------

class Parser {
public:
    // The group readers write straight into parts of config_: BlockLines and HealthLines keep
    // references to what they are given here. A Parser must therefore not be copied or moved,
    // since the copy's readers would still write into the first object's configuration.
    Parser() : blocks_(config_.blocks), health_(config_.szl), web_(config_.web) {}

    // The number of the line read next, for checks made after the last line.
    void SetLine(int line) { context_.line = line; }
    // Handles one logical line. The tokens must not be empty, because the key is read from
    // tokens[0] without a check; ParseConfig skips blank lines for that reason.
    void ParseLine(const std::vector<std::string>& tokens);
    Config Finish();

private:
    void ExpectCount(const std::vector<std::string>& tokens, size_t min, size_t max) {
        context_.ExpectCount(tokens, min, max);
    }
    void Once(const std::string& key) { context_.Once(key); }

    void ParseConnectionTypes(const std::vector<std::string>& tokens);
    void ParseTsap(const std::vector<std::string>& tokens);
    void ParseRefuseWith(const std::vector<std::string>& tokens);
    void ParseModel(const std::string& name);
    void ParseClock(const std::vector<std::string>& tokens);
    bool ParseJobKey(const std::vector<std::string>& tokens);
    void ParseFault(const std::vector<std::string>& tokens);
    bool ParseSzlKey(const std::vector<std::string>& tokens);
    void ParseProtection(const std::vector<std::string>& tokens);
    void ParseChecksums(const std::vector<std::string>& tokens);
    void ParseSzlError(const std::vector<std::string>& tokens);

    Config config_;
    // Shared with the health and web readers, so one set of seen keys and one current line serve
    // these groups.
    KeyContext context_;
    BlockLines blocks_;
    HealthLines health_;
    WebLines web_;
    // Set when the file names "rack", "slot" or "connection-types", whatever the value. Finish
    // needs to know that the key was given, which the value alone cannot tell when it equals the
    // default.
    bool rack_slot_named_ = false;
};

// Keys that may stand once call Once before their values are read. "tsap", "block", "blocks",
// "list-error" and "fault" do not, as each such line adds to or edits what earlier lines gave.
// Failures leave through Fail as a ParseError, so settings already written by a failing line never
// reach the caller: ParseConfig then returns no Config.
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
    } else if (key == "silent-first") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        config_.silent_first = static_cast<int>(ParseNumber(tokens[1], 1000000, "count"));
    } else if (key == "pdu") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        config_.pdu_size = static_cast<uint16_t>(ParseNumber(tokens[1], 0xFFFF, "PDU size"));
        // ParseNumber checks the upper limit alone, so a lower limit needs its own test after the
        // value is stored: "pdu 31" fails here, "pdu 32" passes.
        if (config_.pdu_size < 32) Fail("PDU size below 32");
    } else if (key == "model") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        ParseModel(tokens[1]);
    } else if (key == "clock") {
        Once(key);
        ParseClock(tokens);
    } else if (key == "block") {
        blocks_.ParseBlock(tokens);
    } else if (key == "blocks") {
        blocks_.ParseRange(tokens);
    } else if (key == "list-error") {
        ParseListError(tokens, config_.lists);
    } else if (key == "data-unit-ref") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        config_.first_data_unit = static_cast<uint8_t>(ParseNumber(tokens[1], 0xFF, "data unit reference"));
        if (config_.first_data_unit == 0) Fail("data-unit-ref below 1 (0 marks a single-part answer)");
    } else if (key == "upload-protection-error") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        config_.protection_upload_error = static_cast<uint16_t>(ParseNumber(tokens[1], 0xFFFF, "error code"));
        if (config_.protection_upload_error == 0) Fail("upload-protection-error needs a non-zero error code");
    } else if (key == "fault") {
        // Each group reader returns true when it took the key, and the chain stops there. A new
        // group has to return false for keys it does not know, or the readers after it would never
        // see theirs. A "web-" key that nobody knows fails inside web_.Parse and does not reach
        // the last branch.
        ParseFault(tokens);
    } else if (ParseJobKey(tokens) || ParseSzlKey(tokens) || health_.Parse(tokens, context_) ||
               web_.Parse(tokens, context_)) {
        // a key of parallel jobs, of the system status lists, of the health lists or of the web API
    } else {
        Fail("unknown key '" + key + "'");
    }
}

// True when the line was a key of the parallel jobs.
bool Parser::ParseJobKey(const std::vector<std::string>& tokens) {
    const std::string& key = tokens[0];
    JobSetting& jobs = config_.jobs;
    if (key == "jobs") {
        Once(key);
        ExpectCount(tokens, 1, 2);
        jobs.max_jobs = static_cast<uint16_t>(ParseNumber(tokens[1], 0xFFFF, "job count"));
        if (jobs.max_jobs == 0) Fail("jobs below 1");
        // The optional field decides what happens to a job above the limit: "jobs 4 excess=close"
        // sets max_jobs to 4 and close_on_excess to true, while "excess=drop" sets it to false.
        // Without the field, close_on_excess keeps its default.
        if (tokens.size() > 2) {
            auto [name, value] = SplitKeyValue(tokens[2]);
            if (name != "excess") Fail("unknown jobs field '" + name + "' (excess)");
            if (value != "drop" && value != "close") Fail("excess is 'drop' or 'close', got '" + value + "'");
            jobs.close_on_excess = value == "close";
        }
    } else if (key == "answer-delay") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        jobs.answer_delay_ms = ParseNumber(tokens[1], 600000, "answer delay");
    } else if (key == "answer-order") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        if (tokens[1] != "arrival" && tokens[1] != "reverse") {
            Fail("answer-order is 'arrival' or 'reverse', got '" + tokens[1] + "'");
        }
        jobs.newest_first = tokens[1] == "reverse";
    } else {
        // Nothing has been changed or recorded for a foreign key at this point, so ParseLine can
        // offer the same tokens to the next reader.
        return false;
    }
    return true;
}

// The line replaces the default list instead of adding to it, hence the clear before the loop.
// Names match in any case and other values are read as numbers, in the order given: "op 0x10"
// yields 2 and 16.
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

// One line adds one pair, and several lines may be given. Both fields are required in either
// order.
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
    // With exactly two values, this also catches a field given twice: "local=1 local=2" leaves
    // remote unset.
    if (!local || !remote) Fail("tsap needs local=... and remote=...");
    config_.tsap_pairs.push_back({*local, *remote});
}

// "close" and "dr" are the two ways to refuse. A reason is accepted after "dr" alone, and "dr"
// without one leaves refuse_reason at its default.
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
    // The lookup is exact, so "S7-300" in capitals is refused.
    auto it = kModels.find(name);
    if (it == kModels.end()) Fail("unknown model '" + name + "' (s7-300 s7-400 s7-1200 s7-1500 logo)");
    config_.model = it->second;
}

// Takes three forms: "host", "raw" with ten bytes, or a date and a time with optional fields. The
// first count check admits the widest form, and each branch then narrows it, which is why
// ExpectCount appears more than once.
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
        // Length and digits are checked before std::stoi sees the text. Its exceptions are not
        // ParseErrors, so ParseConfig would not catch them and a typing mistake would end up
        // outside the normal error path.
        if (hex.size() != 20 || !AllOf(hex, IsHexDigit)) {
            Fail("'clock raw' takes 20 hexadecimal digits");
        }
        for (size_t i = 0; i < 10; ++i)
            clock.raw[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        clock.source = ClockSetting::Source::Raw;
        return;
    }
    // A fixed clock needs both date and time, so the minimum rises to two values. The digits are
    // not required to form a real date: ParseDatePart and ParseTimePart take any, unlike
    // ParseValidDateTime.
    ExpectCount(tokens, 2, 4);
    clock.source = ClockSetting::Source::Fixed;
    ParseDatePart(tokens[1], clock.fixed);
    ParseTimePart(tokens[2], clock.fixed);
    for (size_t i = 3; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "century") {
            // Exactly two digits, so "century=20" passes and "century=2" fails.
            clock.century = ParseDigits(value, 2, "century");
        } else if (name == "weekday") {
            clock.weekday = static_cast<int>(ParseNumber(value, 15, "weekday"));
        } else {
            Fail("unknown clock field '" + name + "' (century, weekday)");
        }
    }
}

// Reads "fault REQUEST MODE [VALUE]". The two tables translate the names, the mode's rule checks
// the value, and the fault is added when no other one exists for the same request. FindFault later
// chooses among the stored faults.
void Parser::ParseFault(const std::vector<std::string>& tokens) {
    ExpectCount(tokens, 2, 3);
    static const std::map<std::string, FaultTarget> kTargets = {
        {"connect", FaultTarget::Connect}, {"setup", FaultTarget::Setup}, {"blockinfo", FaultTarget::BlockInfo},
        {"list", FaultTarget::BlockList},  {"clock", FaultTarget::Clock}, {"szl", FaultTarget::Szl},
        {"upload", FaultTarget::Upload},   {"any", FaultTarget::Any}};
    // What one mode demands of its value. A mode may need one, take one or refuse one; min and max
    // bound it, and the default stands in when an optional value is missing. A default has to lie
    // within the bounds too, since it passes through the same minimum check.
    struct ModeRule {
        FaultMode mode;
        bool needs_argument;
        bool takes_argument;
        uint32_t default_argument;
        uint32_t min_argument;
        uint32_t max_argument;
        bool s7_only;  // meaningless for the COTP connection confirm
    };
    // A new mode needs a row here and its name in the error text below. Examples: "fault list
    // garbage-after" gets the value 16, "fault list garbage-after 0" is below the minimum of 1,
    // and "fault list truncated 5" is refused because that mode takes no value.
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

    // "szl=0x0132": the fault of one list only.
    std::optional<uint16_t> szl_id;
    // Worked on as a copy, so that error messages can still quote the text as written.
    // "szl=0x0132" is cut into the list number and the plain request "szl", which the target table
    // knows; for a bare "szl" the list number stays empty and the fault covers every list.
    std::string request = tokens[1];
    if (request.starts_with("szl=")) {
        szl_id = static_cast<uint16_t>(ParseNumber(request.substr(4), 0xFFFF, "SZL-ID"));
        request = "szl";
    }
    auto target = kTargets.find(request);
    if (target == kTargets.end()) {
        Fail("unknown fault request '" + tokens[1] + "' (connect setup blockinfo list clock szl any)");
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
    // Refused for "connect" by name, but "any" is accepted with these modes, as it covers other
    // exchanges where they do apply. FindFault leaves the connect exchange out in that case.
    if (r.s7_only && target->second == FaultTarget::Connect) {
        Fail("fault mode '" + tokens[2] + "' does not apply to connect");
    }
    Fault fault;
    fault.target = target->second;
    fault.szl_id = szl_id;
    fault.mode = r.mode;
    // The upper bound is checked while the number is read, the lower one on the next line.
    fault.argument = tokens.size() > 3 ? ParseNumber(tokens[3], r.max_argument, "fault value") : r.default_argument;
    if (fault.argument < r.min_argument) Fail("fault value below " + std::to_string(r.min_argument));
    // The mode plays no part in this comparison: one request has one fault. "szl" and "szl=0x0132"
    // may stand together because an empty list number differs from a given one, whereas
    // "szl=0x0132" and "szl=306" name the same list and clash.
    for (const Fault& existing : config_.faults) {
        if (existing.target == fault.target && existing.szl_id == fault.szl_id) {
            Fail("a fault for '" + tokens[1] + "' is already given");
        }
    }
    config_.faults.push_back(fault);
}

// ---- System status lists ------------------------------------------------------

// A mode by name or as the 4-bit number the 0x0424 list carries.
uint8_t ParseCpuMode(const std::string& text) {
    static const std::map<std::string, uint8_t> kModes = {{"stop", 4}, {"startup", 5}, {"restart", 7},
                                                          {"run", 8},  {"hold", 10},   {"defect", 13}};
    // Names are tried first, and text starting with a digit is read as a number up to 15, so "run"
    // and "8" give the same mode. Anything else gets the message with the known names instead of a
    // complaint about a bad number.
    auto it = kModes.find(text);
    if (it != kModes.end()) return it->second;
    if (!text.empty() && IsDigit(text[0])) return static_cast<uint8_t>(ParseNumber(text, 15, "CPU mode"));
    Fail("unknown CPU mode '" + text + "' (run stop startup restart hold defect or 0..15)");
}

// Works like ParseCpuMode, but a number may use the full 16 bits, so positions without a name can
// be set as well.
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
    // The check keeps std::stoi from throwing on bad digits. The bytes keep the written order:
    // "12AB00FF" becomes 0x12, 0xAB, 0x00, 0xFF, whatever the byte order of the host.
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
        // The previous mode takes the same names and numbers as the current one. When the field is
        // missing, previous_mode keeps its default and is not derived from the new mode.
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
        // Blanks inside the number count towards the 20 characters. Such a number must be quoted,
        // otherwise it splits into several values and the count check refuses the line.
        if (tokens[1].size() > 20) Fail("order number longer than 20 characters: '" + tokens[1] + "'");
        szl.order_number = tokens[1];
    } else if (key == "szl-error") {
        // No Once here: one line is given per list, and ParseSzlError refuses a second line for
        // the same list.
        ParseSzlError(tokens);
    } else if (key == "szl-sequence") {
        Once(key);
        ExpectCount(tokens, 1, 1);
        szl.sequence = static_cast<uint8_t>(ParseNumber(tokens[1], 0xFF, "sequence number"));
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

// Takes one to three fields in any order; levels that are not named keep their defaults.
void Parser::ParseProtection(const std::vector<std::string>& tokens) {
    ExpectCount(tokens, 1, 3);
    SzlSetting& szl = config_.szl;
    std::set<std::string> given;
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        // insert reports whether the name is new, so a repeated field fails instead of silently
        // replacing the first value.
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

// Follows the pattern of ParseProtection, except that each field has its own value format, so the
// value is read after the name is known.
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
    // Compares the numbers and not the text, so "0x0011" and "17" count as the same list.
    for (const auto& refused : config_.szl.refused) {
        if (refused.first == id) Fail("szl-error for list '" + tokens[1] + "' given twice");
    }
    config_.szl.refused.emplace_back(id, code);
}

// Called once after the last line, for what depends on several keys. The LED check and the buffer
// size need the model, and "model" may stand below the health lines, so they cannot be settled
// while reading.
Config Parser::Finish() {
    health_.Finish(config_.model);
    // A file that names TSAP pairs describes a LOGO!-style controller: it
    // accepts rack/slot connections only when it says so.
    if (!config_.tsap_pairs.empty() && !rack_slot_named_) config_.accept_rack_slot = false;
    return config_;
}

}  // namespace

// Joins physical lines into logical ones, hands each to the Parser and turns a ParseError into the
// error text. On failure the result is empty, and a partly filled configuration is never returned.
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
            // The added blank keeps the last word of one line from merging with the first word of
            // the next. It also makes the text non-empty when a line holds nothing but the
            // backslash, so the start line is kept.
            logical += text + " ";
            if (continues) continue;
            std::vector<std::string> tokens = Tokenize(logical);
            logical.clear();
            parser.SetLine(logical_start);
            if (!tokens.empty()) parser.ParseLine(tokens);
        }
        // Reached with text left over when the file's last line ends in a backslash; without this
        // step that line would be dropped unnoticed.
        if (!logical.empty()) {
            std::vector<std::string> tokens = Tokenize(logical);
            parser.SetLine(logical_start);
            if (!tokens.empty()) parser.ParseLine(tokens);
        }
        return parser.Finish();
    } catch (const ParseError& e) {
        error = "line " + std::to_string(e.line != 0 ? e.line : logical_start) + ": " + e.message;
        return std::nullopt;
    }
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

// A linear search, so the cost of a lookup grows with the number of blocks. The pointer leads into
// config.blocks: it ends with the config and may dangle once blocks are added. Null means there is
// no such block.
const BlockInfo* FindBlock(const Config& config, uint8_t sub_block_type, uint16_t number) {
    for (const BlockInfo& block : config.blocks) {
        if (block.sub_block_type == sub_block_type && block.number == number) return &block;
    }
    return nullptr;
}

// Picks the fault for one exchange by rank: first the one naming this very list, then the one
// naming the exchange, then "any". With "any silent", "szl truncated" and "szl=0x0132 s7-error"
// configured, list 0x0132 gets s7-error, another list gets truncated, and the clock gets silent.
// The order in the file does not matter.
const Fault* FindFault(const Config& config, FaultTarget exchange, std::optional<uint16_t> szl_id) {
    const Fault* any = nullptr;
    const Fault* named = nullptr;
    for (const Fault& fault : config.faults) {
        // A fault of one list wins over one of every list.
        if (fault.target == exchange && fault.szl_id) {
            if (szl_id == fault.szl_id) return &fault;
            // A fault meant for another list must not pass for the general one, so it is skipped
            // before the exchange itself is compared.
            continue;
        }
        if (fault.target == exchange) named = &fault;
        if (fault.target == FaultTarget::Any) any = &fault;
    }
    // Decided after the loop, because a fault for the exact list may stand further down.
    if (named) return named;
    if (any && exchange == FaultTarget::Connect &&
        (any->mode == FaultMode::S7Error || any->mode == FaultMode::HeaderError ||
         any->mode == FaultMode::WrongPduRef)) {
        return nullptr;  // these modes need an S7 answer; the connect exchange has none
    }
    return any;
}

}  // namespace plcsim
