/*
 * Reads the configuration lines about the controller's health: diagnostic events, buffer size,
 * LEDs and OB 1's cycle times. Parse takes one line at a time and hands it to the method for its
 * key, which checks it and writes to the shared status list setting. Single LED states and the
 * buffer size are only remembered, because they depend on the LED list and the model, which other
 * lines may still change. Finish must therefore run after the last line to put them in force.
 */
#include "config_health.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "s7_time.h"

namespace plcsim::config_file {
namespace {

constexpr int kMaxDiagBufferSize = 3200;  // the largest buffer an S7-400 can be set to

const std::map<std::string, uint8_t>& LedIds() {
    static const std::map<std::string, uint8_t> kIds = {
        {"SF", 0x01},    {"INTF", 0x02},  {"EXTF", 0x03},  {"RUN", 0x04},   {"STOP", 0x05},  {"FRCE", 0x06},
        {"CRST", 0x07},  {"BAF", 0x08},   {"USR", 0x09},   {"USR1", 0x0A},  {"BUS1F", 0x0B}, {"BUS2F", 0x0C},
        {"REDF", 0x0D},  {"MSTR", 0x0E},  {"RACK0", 0x0F}, {"RACK1", 0x10}, {"RACK2", 0x11}, {"IFM1F", 0x12},
        {"IFM2F", 0x13}, {"BUS3F", 0x14}, {"MAINT", 0x15}, {"DC24V", 0x16},
    };
    return kIds;
}

// Names match in any letter case, numbers cover LEDs without a name. Both end as an ID, so the
// duplicate checks of the callers also catch one LED given once by name and once by number.
uint8_t ParseLedId(const std::string& text) {
    auto it = LedIds().find(ToUpper(text));
    if (it != LedIds().end()) return it->second;
    // No LED name starts with a digit, so a leading digit marks a number and anything else gets
    // the error that lists the names.
    if (!text.empty() && IsDigit(text[0])) {
        const uint8_t id = static_cast<uint8_t>(ParseNumber(text, 0xFF, "LED ID"));
        if (id == 0) Fail("LED ID 0 names no LED");
        return id;
    }
    Fail("unknown LED '" + text +
         "' (SF INTF EXTF RUN STOP FRCE CRST BAF USR USR1 BUS1F BUS2F REDF MSTR RACK0 RACK1 RACK2 IFM1F IFM2F"
         " BUS3F MAINT DC24V or a number)");
}

LedState ParseLedState(const std::string& text) {
    static const std::map<std::string, LedState> kStates = {{"off", LedState::Off},
                                                            {"on", LedState::On},
                                                            {"flashing", LedState::Flashing},
                                                            {"flashing-slow", LedState::FlashingSlow}};
    // Unlike LED names, states must be written in lower case: "ON" is refused.
    auto it = kStates.find(text);
    if (it == kStates.end()) Fail("unknown LED state '" + text + "' (on off flashing flashing-slow)");
    return it->second;
}

// A diagnostic entry's time: a real date and time whose two-digit year a
// client reads back (1990..2089).
DateTime ParseEventTime(const std::string& date, const std::string& time) {
    const DateTime value = ParseValidDateTime(date, time);
    // With two digits, 90..99 stand for 1990..1999 and 00..89 for 2000..2089; a year outside would
    // read back as another century.
    if (value.year < 1990 || value.year > 2089) Fail("event year outside 1990..2089: '" + date + "'");
    return value;
}

}  // namespace

// The map is ordered by name, so finding an ID takes a walk through it. An ID without a name comes
// back as hex, for example 0x17.
std::string LedName(uint8_t id) {
    for (const auto& [name, led] : LedIds()) {
        if (led == id) return name;
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", id);
    return text;
}

// Returns false, with nothing changed, for a key that is not a health key, so the caller can tell
// it from a line handled here. "diag-event" and "led" may appear on many lines and so skip the
// Once check that the other keys get.
bool HealthLines::Parse(const Tokens& tokens, KeyContext& context) {
    const std::string& key = tokens[0];
    if (key == "diag-event") {
        ParseDiagEvent(tokens);
    } else if (key == "diag-buffer-size") {
        context.Once(key);
        context.ExpectCount(tokens, 1, 1);
        buffer_size_ = static_cast<int>(ParseNumber(tokens[1], kMaxDiagBufferSize, "buffer size"));
        // ParseNumber is given only an upper limit, so zero needs its own check.
        if (*buffer_size_ == 0) Fail("diag-buffer-size below 1");
    } else if (key == "leds") {
        context.Once(key);
        // IDs run from 1 to 255 and may not repeat, so no valid list is longer than 255.
        context.ExpectCount(tokens, 1, 255);
        ParseLeds(tokens);
    } else if (key == "led") {
        context.ExpectCount(tokens, 2, 2);
        ParseLed(tokens, context.line);
    } else if (key == "cycle-time") {
        context.Once(key);
        context.ExpectCount(tokens, 1, 7);
        ParseCycleTime(tokens);
    } else {
        return false;
    }
    return true;
}

void HealthLines::ParseDiagEvent(const Tokens& tokens) {
    if (tokens.size() < 2) Fail("'diag-event' needs an event ID");
    DiagEvent event;
    event.id = static_cast<uint16_t>(ParseNumber(tokens[1], 0xFFFF, "event ID"));
    std::set<std::string> given;
    for (size_t i = 2; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (!given.insert(name).second) Fail("diag-event field '" + name + "' given twice");
        if (name == "time") {
            std::string time;
            // The date and the time of day are separate tokens, so the call needs the token list
            // and the position as well as the value after "time=".
            const std::string date = SplitDateAndTime(tokens, i, value, time);
            event.time = ParseEventTime(date, time);
        } else if (name == "prio") {
            event.priority = static_cast<uint8_t>(ParseNumber(value, 0xFF, "priority"));
        } else if (name == "ob") {
            event.ob = static_cast<uint8_t>(ParseNumber(value, 0xFF, "OB number"));
        } else if (name == "datid") {
            event.data_id = static_cast<uint16_t>(ParseNumber(value, 0xFFFF, "datid"));
        } else if (name == "info1") {
            event.info1 = static_cast<uint16_t>(ParseNumber(value, 0xFFFF, "info1"));
        } else if (name == "info2") {
            event.info2 = ParseNumber(value, 0xFFFFFFFF, "info2");
        } else if (name == "weekday") {
            event.weekday = static_cast<int>(ParseNumber(value, 15, "weekday"));
        } else {
            Fail("unknown diag-event field '" + name + "' (prio ob datid info1 info2 time weekday)");
        }
    }
    // The time is the one field without a usable default; the others keep those of DiagEvent when
    // the line omits them.
    if (!given.count("time")) Fail("diag-event needs time=YYYY-MM-DD HH:MM:SS[.mmm]");
    // Added only once the whole line has passed its checks; events stay in the order of the file.
    szl_.diag_events.push_back(event);
}

void HealthLines::ParseLeds(const Tokens& tokens) {
    // The line replaces the LEDs set so far instead of adding to them: "leds SF RUN" leaves a CPU
    // with exactly two.
    szl_.leds.clear();
    for (size_t i = 1; i < tokens.size(); ++i) {
        const uint8_t id = ParseLedId(tokens[i]);
        if (std::any_of(szl_.leds.begin(), szl_.leds.end(), [id](const Led& led) { return led.id == id; })) {
            Fail("LED " + LedName(id) + " listed twice");
        }
        szl_.leds.push_back(Led{id, {}});
    }
}

// Whether the CPU has this LED is not checked here, since a "leds" line may still follow. The line
// number is kept so that Finish can report the error at the right place.
void HealthLines::ParseLed(const Tokens& tokens, int line) {
    const uint8_t id = ParseLedId(tokens[1]);
    const LedState state = ParseLedState(tokens[2]);
    for (const LedLine& earlier : led_lines_) {
        if (earlier.id == id) Fail("led " + LedName(id) + " given twice");
    }
    led_lines_.push_back(LedLine{id, state, line});
}

void HealthLines::ParseCycleTime(const Tokens& tokens) {
    // Fields are written straight into the setting, so those the line omits keep their earlier
    // values.
    CycleTimes& cycle = szl_.cycle;
    std::set<std::string> given;
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (!given.insert(name).second) Fail("cycle-time field '" + name + "' given twice");
        if (name == "last" || name == "min" || name == "max") {
            // Signed 16-bit milliseconds on the wire; a real cycle is never negative.
            const uint16_t ms = static_cast<uint16_t>(ParseNumber(value, 0x7FFF, name + " cycle time"));
            (name == "last" ? cycle.last : name == "min" ? cycle.min : cycle.max) = ms;
        } else if (name == "scan") {
            cycle.scan_type = static_cast<uint8_t>(ParseNumber(value, 0xFF, "scan type"));
        } else if (name == "al1") {
            cycle.al1 = static_cast<uint16_t>(ParseNumber(value, 0xFFFF, "al1"));
        } else if (name == "al2") {
            cycle.al2 = static_cast<uint16_t>(ParseNumber(value, 0xFFFF, "al2"));
        } else if (name == "al3") {
            cycle.al3 = ParseNumber(value, 0xFFFFFFFF, "al3");
        } else {
            Fail("unknown cycle-time field '" + name + "' (last min max scan al1 al2 al3)");
        }
    }
}

// Applies the remembered "led" lines to the final LED list, which lets "led" stand before or after
// "leds" in the file. LEDs without such a line keep the state they have in the list.
void HealthLines::Finish(Model model) {
    for (const LedLine& line : led_lines_) {
        auto led = std::find_if(szl_.leds.begin(), szl_.leds.end(), [&](const Led& l) { return l.id == line.id; });
        if (led == szl_.leds.end()) {
            FailAtLine(line.line, "led " + LedName(line.id) + ": the CPU has no such LED (add it to 'leds')");
        }
        led->state = line.state;
    }
    // An explicit size wins; otherwise the model decides, 21 entries for an S7-400 and 10 for any
    // other.
    szl_.diag_buffer_size = buffer_size_.value_or(model == Model::S7_400 ? 21 : 10);
}

}  // namespace plcsim::config_file
