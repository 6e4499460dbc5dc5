/*
 * Turns the "result" values of the controller's web methods into plain structures, checking type,
 * size and range of what is read before it is passed on. The small helpers at the top each check
 * one kind of value and, when it does not fit, write the reason into the caller's problem text and
 * return false. The decoders chain them with ||, so the first misfit ends the work and names
 * itself. A decoder then gives nothing at all, not a partly filled structure. The two syslog
 * functions at the end work apart from this: they cut fields out of a raw line and give an empty
 * text when it does not fit.
 */
#include "plc/web/web_answers.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vondrik {

namespace {

using nlohmann::json;

// Returns false in every case, so that a check can be written as "condition || Fail(...)" and
// yield its verdict and its reason in one expression.
bool Fail(std::string& problem, std::string what) {
    problem = std::move(what);
    return false;
}

bool IsObject(const json& value, std::string_view what, std::string& problem) {
    return value.is_object() || Fail(problem, std::string(what) + " is not an object");
}

// The length is tested here, before a decoder starts copying elements.
bool IsList(const json& value, std::string_view what, std::string& problem) {
    if (!value.is_array()) return Fail(problem, std::string(what) + " is not an array");
    if (value.size() > kMaxWebListElements) return Fail(problem, std::string(what) + " has too many elements");
    return true;
}

// The limit counts bytes, not characters. out is written only after both tests, so a failed read
// leaves the caller's value as it was.
bool TextValue(const json& value, std::string_view what, std::string& out, std::string& problem) {
    if (!value.is_string()) return Fail(problem, std::string(what) + " is not a text");
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() > kMaxWebTextBytes) return Fail(problem, std::string(what) + " is too long");
    out = text;
    return true;
}

// A text member; an absent optional one leaves out as it is.
bool Text(const json& object, const char* key, std::string& out, std::string& problem, bool required = true) {
    // Optional means the member may be absent, not that it may be wrong: one that is present with
    // another type or too long fails in either case.
    const auto it = object.find(key);
    if (it == object.end()) return !required || Fail(problem, std::string("\"") + key + "\" is missing");
    return TextValue(*it, std::string("\"") + key + "\"", out, problem);
}

bool Unsigned(const json& object, const char* key, std::uint64_t& out, std::string& problem) {
    const auto it = object.find(key);
    if (it == object.end()) return Fail(problem, std::string("\"") + key + "\" is missing");
    // Accepts both of the library's integer kinds as long as the value is not negative. -1 is
    // refused, and so is 5.0, which the library holds as a floating-point number.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
        return Fail(problem, std::string("\"") + key + "\" is not a count");
    }
    out = it->get<std::uint64_t>();
    return true;
}

bool Unsigned32(const json& object, const char* key, std::uint32_t& out, std::string& problem) {
    std::uint64_t value = 0;
    if (!Unsigned(object, key, value, problem)) return false;
    // Tested on the 64-bit value, because the cast below would wrap: 4294967296 would become 0 and
    // look valid.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return Fail(problem, std::string("\"") + key + "\" is out of range");
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool Percent(const json& object, const char* key, double& out, std::string& problem) {
    const auto it = object.find(key);
    if (it == object.end()) return Fail(problem, std::string("\"") + key + "\" is missing");
    if (!it->is_number()) return Fail(problem, std::string("\"") + key + "\" is not a number");
    const double value = it->get<double>();
    // Both ends are allowed, so 0 and 100 pass and 100.5 does not.
    if (!std::isfinite(value) || value < 0 || value > 100) {
        return Fail(problem, std::string("\"") + key + "\" is not a percentage");
    }
    out = value;
    return true;
}

// The pointer leads into object and is valid only as long as that lives unchanged. A member that
// is present with the JSON value null gives a real pointer; nullptr means absent, with the problem
// already written.
const json* Member(const json& object, const char* key, std::string& problem) {
    const auto it = object.find(key);
    if (it == object.end()) {
        Fail(problem, std::string("\"") + key + "\" is missing");
        return nullptr;
    }
    return &*it;
}

// The value is in nanoseconds, as ParseWebDuration gives it. A missing or non-text member is
// reported by Text, so the message here stands for a text that does not parse.
bool Duration(const json& object, const char* key, std::int64_t& out, std::string& problem) {
    std::string text;
    if (!Text(object, key, text, problem)) return false;
    const std::optional<std::int64_t> value = ParseWebDuration(text);
    if (!value) return Fail(problem, std::string("\"") + key + "\" is not a duration");
    out = *value;
    return true;
}

// [{"name": ...}, ...], as Api.Browse and Api.GetPermissions answer.
std::optional<std::vector<std::string>> NameList(const json& result, std::string& problem) {
    // One bad element discards the whole list, so a caller cannot mistake a shortened list of
    // methods or permissions for the full one. An empty array is a valid, empty list.
    if (!IsList(result, "the result", problem)) return std::nullopt;
    std::vector<std::string> names;
    for (const json& element : result) {
        std::string name;
        if (!IsObject(element, "an element", problem) || !Text(element, "name", name, problem)) return std::nullopt;
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

// Reads hours, minutes and seconds after "PT" and gives nanoseconds. "PT1M30.5S" goes through the
// loop twice: 1 with M adds 60000000000, then 30 with the fraction 500000000 and S adds
// 30500000000, in all 90500000000. Signs, days and lower-case letters are not accepted.
std::optional<std::int64_t> ParseWebDuration(std::string_view text) {
    // Three characters at least, so a bare "PT" is refused here and does not pass as a duration of
    // zero with the loop never entered.
    if (text.size() < 3 || text.substr(0, 2) != "PT") return std::nullopt;
    constexpr std::int64_t kSecond = 1000000000;
    constexpr std::int64_t kLongest = std::int64_t{366} * 24 * 3600 * kSecond;
    std::int64_t total = 0;
    std::size_t at = 2;
    int lastUnit = -1;  // 0 H, 1 M, 2 S: each once, in that order
    while (at < text.size()) {
        std::int64_t whole = 0;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (++digits > 9) return std::nullopt;
            whole = whole * 10 + (text[at] - '0');
            ++at;
        }
        std::int64_t fraction = 0;
        std::size_t fractionDigits = 0;
        if (at < text.size() && text[at] == '.') {
            ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                if (++fractionDigits > 9) return std::nullopt;
                fraction = fraction * 10 + (text[at] - '0');
                ++at;
            }
            if (fractionDigits == 0) return std::nullopt;
            // Pads the fraction to nine digits, which makes it nanoseconds: ".5" is 5 after one
            // digit and becomes 500000000, ".25" becomes 250000000.
            for (std::size_t i = fractionDigits; i < 9; ++i) fraction *= 10;
        }
        // A number needs a digit before the point and a unit behind it: "PT.5S" fails on the
        // first, "PT30" on the second.
        if (digits == 0 || at >= text.size()) return std::nullopt;
        const char unit = text[at++];
        const int unitIndex = unit == 'H' ? 0 : unit == 'M' ? 1 : unit == 'S' ? 2 : -1;
        // One comparison covers three cases. An unknown letter has index -1 and is not above any
        // lastUnit; a repeated unit is equal to it; "PT5M1H" brings 0 after 1.
        if (unitIndex <= lastUnit) return std::nullopt;
        // The fraction has been scaled as part of a second, so "PT1.5M" would add half a second
        // where half a minute was meant.
        if (fractionDigits > 0 && unitIndex != 2) return std::nullopt;
        lastUnit = unitIndex;
        const std::int64_t scale = unitIndex == 0 ? 3600 * kSecond : unitIndex == 1 ? 60 * kSecond : kSecond;
        total += whole * scale + fraction;
        if (total > kLongest) return std::nullopt;
    }
    return total;
}

std::optional<std::vector<std::string>> DecodeMethodList(const json& result, std::string& problem) {
    return NameList(result, problem);
}

std::optional<std::vector<std::string>> DecodePermissions(const json& result, std::string& problem) {
    return NameList(result, problem);
}

std::optional<std::string> DecodePing(const json& result, std::string& problem) {
    std::string id;
    if (!TextValue(result, "the result", id, problem)) return std::nullopt;
    // The comma operator runs Fail for its text and then returns nothing as the value; the
    // decoders below use the same form.
    if (id.empty() || id.size() > 64) return Fail(problem, "the CPU ID is not 1 to 64 characters"), std::nullopt;
    return id;
}

std::optional<std::string> DecodeApiVersion(const json& result, std::string& problem) {
    if (!result.is_number()) return Fail(problem, "the result is not a number"), std::nullopt;
    // The number is handed on in its JSON spelling, so 4 gives "4" and 2.0 gives "2.0".
    return result.dump();
}

std::optional<std::string> DecodeLoginToken(const json& result, std::string& problem) {
    std::string token;
    if (!IsObject(result, "the result", problem) || !Text(result, "token", token, problem)) return std::nullopt;
    if (token.empty() || token.size() > 256) return Fail(problem, "the token is not 1 to 256 characters"), std::nullopt;
    // Allowed are the printable ASCII characters without the space. A carriage return or line feed
    // in the token would end the header line early and let the rest be read as something else.
    for (const char c : token) {
        // It travels as an HTTP header value.
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) {
            return Fail(problem, "the token holds a character a header cannot carry"), std::nullopt;
        }
    }
    return token;
}

std::optional<std::string> DecodeOperatingMode(const json& result, std::string& problem) {
    std::string mode;
    // Any text within the length limit passes; whether it names a known mode is not looked at
    // here.
    if (!TextValue(result, "the result", mode, problem)) return std::nullopt;
    return mode;
}

std::optional<WebTime> DecodeSystemTime(const json& result, std::string& problem) {
    std::string text;
    if (!IsObject(result, "the result", problem) || !Text(result, "timestamp", text, problem)) return std::nullopt;
    const std::optional<WebTime> time = ParseWebTime(text);
    if (!time) return Fail(problem, "\"timestamp\" is not a time"), std::nullopt;
    return time;
}

std::optional<std::string> DecodeModeSelector(const json& result, std::string& problem) {
    std::string selector;
    if (!IsObject(result, "the result", problem) || !Text(result, "mode_selector", selector, problem)) {
        return std::nullopt;
    }
    return selector;
}

std::optional<WebCpuType> DecodeCpuType(const json& result, std::string& problem) {
    WebCpuType type;
    if (!IsObject(result, "the result", problem) || !Text(result, "product_name", type.productName, problem) ||
        !Text(result, "order_number", type.orderNumber, problem)) {
        return std::nullopt;
    }
    return type;
}

// Reads two levels: the numbers from "data", the version from "software_revision" inside it. Each
// Member result is tested for nullptr before it is dereferenced, which the order of the || terms
// ensures.
std::optional<WebIdentification> DecodeIdentification(const json& result, std::string& problem) {
    if (!IsObject(result, "the result", problem)) return std::nullopt;
    const json* data = Member(result, "data", problem);
    if (!data || !IsObject(*data, "\"data\"", problem)) return std::nullopt;
    WebIdentification identification;
    if (!Text(*data, "order_number", identification.orderNumber, problem) ||
        !Text(*data, "serial_number", identification.serialNumber, problem)) {
        return std::nullopt;
    }
    // Takes off the spaces that pad the order number at its end, so that it can be compared with
    // one written without them. Spaces inside stay: "AB 12  " becomes "AB 12".
    while (!identification.orderNumber.empty() && identification.orderNumber.back() == ' ') {
        identification.orderNumber.pop_back();
    }
    const json* revision = Member(*data, "software_revision", problem);
    if (!revision || !IsObject(*revision, "\"software_revision\"", problem)) return std::nullopt;
    std::string type;
    std::uint32_t major = 0, minor = 0, patch = 0;
    if (!Text(*revision, "type", type, problem) || !Unsigned32(*revision, "major", major, problem) ||
        !Unsigned32(*revision, "minor", minor, problem) || !Unsigned32(*revision, "patch", patch, problem)) {
        return std::nullopt;
    }
    if (type.size() > 8) return Fail(problem, "\"type\" is too long"), std::nullopt;
    // Type "V" with 3, 1 and 0 gives "V3.1.0". The type comes directly before the number, with no
    // separator added.
    identification.firmware = type + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    return identification;
}

std::optional<std::vector<std::string>> DecodeLanguages(const json& result, std::string& problem) {
    if (!IsObject(result, "the result", problem)) return std::nullopt;
    const json* list = Member(result, "languages", problem);
    if (!list || !IsList(*list, "\"languages\"", problem)) return std::nullopt;
    std::vector<std::string> languages;
    for (const json& element : *list) {
        std::string language;
        if (!IsObject(element, "a language", problem) || !Text(element, "language", language, problem)) {
            return std::nullopt;
        }
        languages.push_back(std::move(language));
    }
    return languages;
}

// The counts are required, the entries are not. A caller can therefore get countCurrent above zero
// together with an empty entries list.
std::optional<WebDiagnosticBuffer> DecodeDiagnosticBuffer(const json& result, std::string& problem) {
    if (!IsObject(result, "the result", problem)) return std::nullopt;
    WebDiagnosticBuffer buffer;
    if (!Unsigned(result, "count_current", buffer.countCurrent, problem) ||
        !Unsigned(result, "count_max", buffer.countMax, problem) ||
        !Text(result, "language", buffer.language, problem, false)) {
        return std::nullopt;
    }
    std::string lastModified;
    if (!Text(result, "last_modified", lastModified, problem, false)) return std::nullopt;
    // An absent member and an empty text are treated alike and leave lastModified unset. A text
    // that is there but does not parse fails the answer.
    if (!lastModified.empty()) {
        buffer.lastModified = ParseWebTime(lastModified);
        if (!buffer.lastModified) return Fail(problem, "\"last_modified\" is not a time"), std::nullopt;
    }
    const auto entries = result.find("entries");
    if (entries == result.end()) return buffer;
    if (!IsList(*entries, "\"entries\"", problem)) return std::nullopt;
    for (const json& element : *entries) {
        WebDiagnosticEntry entry;
        std::string status;
        if (!IsObject(element, "an entry", problem) || !Text(element, "timestamp", entry.timestamp, problem) ||
            !Text(element, "status", status, problem) ||
            !Text(element, "short_text", entry.shortText, problem, false) ||
            !Text(element, "long_text", entry.longText, problem, false) ||
            !Text(element, "help_text", entry.helpText, problem, false)) {
            return std::nullopt;
        }
        // The entry keeps both forms, the text as the controller wrote it and the parsed time.
        const std::optional<WebTime> time = ParseWebTime(entry.timestamp);
        if (!time) return Fail(problem, "an entry's \"timestamp\" is not a time"), std::nullopt;
        entry.time = *time;
        // Needed because the next step reduces the status to a bool: without this test any unknown
        // word would be taken as outgoing.
        if (status != "incoming" && status != "outgoing") {
            return Fail(problem, "an entry's \"status\" is neither incoming nor outgoing"), std::nullopt;
        }
        entry.incoming = status == "incoming";
        // The event's two numbers are required though the three texts are optional, so an entry
        // without texts can still be told apart by its textlistId and textId.
        const json* event = Member(element, "event", problem);
        if (!event || !IsObject(*event, "\"event\"", problem) ||
            !Unsigned32(*event, "textlist_id", entry.textlistId, problem) ||
            !Unsigned32(*event, "text_id", entry.textId, problem)) {
            return std::nullopt;
        }
        buffer.entries.push_back(std::move(entry));
    }
    return buffer;
}

std::optional<std::vector<WebLed>> DecodeLeds(const json& result, std::string& problem) {
    if (!IsObject(result, "the result", problem)) return std::nullopt;
    const json* list = Member(result, "leds", problem);
    if (!list || !IsList(*list, "\"leds\"", problem)) return std::nullopt;
    std::vector<WebLed> leds;
    for (const json& element : *list) {
        WebLed led;
        if (!IsObject(element, "an LED", problem) || !Text(element, "type", led.type, problem) ||
            !Text(element, "status", led.status, problem)) {
            return std::nullopt;
        }
        const auto colors = element.find("colors");
        // An LED without "colors" keeps an empty list. When the member is there, every element has
        // to be a text, or the whole answer is refused.
        if (colors != element.end()) {
            if (!IsList(*colors, "\"colors\"", problem)) return std::nullopt;
            for (const json& color : *colors) {
                std::string name;
                if (!TextValue(color, "a color", name, problem)) return std::nullopt;
                led.colors.push_back(std::move(name));
            }
        }
        leds.push_back(std::move(led));
    }
    return leds;
}

std::optional<WebModuleStatus> DecodeModuleStatus(const json& result, std::string& problem) {
    if (!IsObject(result, "the result", problem)) return std::nullopt;
    const json* status = Member(result, "status", problem);
    WebModuleStatus module;
    // "own" must be present; "subordinate" may be missing and then leaves its text as constructed.
    if (!status || !IsObject(*status, "\"status\"", problem) || !Text(*status, "own", module.own, problem) ||
        !Text(*status, "subordinate", module.subordinate, problem, false)) {
        return std::nullopt;
    }
    return module;
}

std::optional<std::vector<WebIoModule>> DecodeModuleChildren(const json& result, std::string& problem) {
    if (!IsObject(result, "the result", problem)) return std::nullopt;
    const json* nodes = Member(result, "nodes", problem);
    if (!nodes || !IsList(*nodes, "\"nodes\"", problem)) return std::nullopt;
    std::vector<WebIoModule> modules;
    // Checks one node and appends it. Shared by both answer shapes, so a module below a station
    // and one standing alone meet the same rules.
    const auto add = [&](const json& node) {
        WebIoModule module;
        if (!IsObject(node, "a node", problem) || !Unsigned32(node, "hwid", module.hwid, problem) ||
            !Text(node, "name", module.name, problem, false) ||
            !Text(node, "subtype", module.subtype, problem, false)) {
            return false;
        }
        // Limits the total. IsList bounds each list by itself, but the children of several nodes
        // add up in modules, and two lists within the limit can exceed it together.
        if (modules.size() >= kMaxWebListElements) return Fail(problem, "too many modules");
        modules.push_back(std::move(module));
        return true;
    };
    for (const json& node : *nodes) {
        // The station itself, with its modules below it (mode "node"), or
        // the modules alone (mode "children").
        const auto children = node.is_object() ? node.find("children") : node.end();
        // A node with "children" is not listed itself, only the modules directly below it: a
        // station with two children gives two modules, one with an empty list gives none.
        // Something that is no object falls through to add, which writes the problem.
        if (node.is_object() && children != node.end()) {
            if (!IsList(*children, "\"children\"", problem)) return std::nullopt;
            for (const json& child : *children) {
                if (!add(child)) return std::nullopt;
            }
        } else if (!add(node)) {
            return std::nullopt;
        }
    }
    return modules;
}

std::optional<WebRuntimeInformation> DecodeRuntimeInformation(const json& result, std::string& problem) {
    if (!IsObject(result, "the result", problem)) return std::nullopt;
    const json* load = Member(result, "load", problem);
    // Looked up only if "load" was found, so the first missing member keeps its message. It also
    // means that testing cycle alone is enough below: if it is set, load is set too. The two
    // "actual" members are handled in the same way.
    const json* cycle = load ? Member(result, "cycle_time", problem) : nullptr;
    if (!cycle || !IsObject(*load, "\"load\"", problem) || !IsObject(*cycle, "\"cycle_time\"", problem)) {
        return std::nullopt;
    }
    const json* loadNow = Member(*load, "actual", problem);
    const json* cycleNow = loadNow ? Member(*cycle, "actual", problem) : nullptr;
    if (!cycleNow || !IsObject(*loadNow, "\"load.actual\"", problem) ||
        !IsObject(*cycleNow, "\"cycle_time.actual\"", problem)) {
        return std::nullopt;
    }
    WebRuntimeInformation info;
    // The cycle times arrive as duration texts and are stored in nanoseconds, the loads as numbers
    // from 0 to 100.
    if (!Duration(*cycleNow, "shortest", info.shortestCycle, problem) ||
        !Duration(*cycleNow, "current", info.currentCycle, problem) ||
        !Duration(*cycleNow, "longest", info.longestCycle, problem) ||
        !Percent(*loadNow, "program_load_cyclic_program_obs_percentage", info.cyclicLoad, problem) ||
        !Percent(*loadNow, "program_load_high_priority_obs_percentage", info.highPriorityLoad, problem) ||
        !Percent(*loadNow, "current_communication_load_percentage", info.communicationLoad, problem)) {
        return std::nullopt;
    }
    const auto cycleSet = cycle->find("configured");
    // The configured limits may be missing as a block, but not by halves: once the block is there,
    // both min and max must parse. They are read into locals first and stored together.
    if (cycleSet != cycle->end()) {
        std::int64_t min = 0, max = 0;
        if (!IsObject(*cycleSet, "\"cycle_time.configured\"", problem) || !Duration(*cycleSet, "min", min, problem) ||
            !Duration(*cycleSet, "max", max, problem)) {
            return std::nullopt;
        }
        info.configuredMinCycle = min;
        info.configuredMaxCycle = max;
    }
    const auto loadSet = load->find("configured");
    // The same rule for the load: without the block maxCommunicationLoad stays unset, which a
    // caller can tell from a configured limit of 0.
    if (loadSet != load->end()) {
        double max = 0;
        if (!IsObject(*loadSet, "\"load.configured\"", problem) ||
            !Percent(*loadSet, "max_communication_load_percentage", max, problem)) {
            return std::nullopt;
        }
        info.maxCommunicationLoad = max;
    }
    return info;
}

std::optional<std::vector<WebCodeBlock>> DecodeCodeBlocks(const json& result, std::string& problem) {
    if (!IsList(result, "the result", problem)) return std::nullopt;
    std::vector<WebCodeBlock> blocks;
    for (const json& element : result) {
        WebCodeBlock block;
        if (!IsObject(element, "a block", problem) || !Text(element, "block_type", block.type, problem) ||
            !Unsigned32(element, "block_number", block.number, problem) ||
            !Text(element, "name", block.name, problem, false)) {
            return std::nullopt;
        }
        // An empty type is refused too, since a block is named by its type and number. The name is
        // optional and may be empty.
        if (block.type.empty() || block.type.size() > 8) {
            return Fail(problem, "a block's \"block_type\" is not 1 to 8 characters"), std::nullopt;
        }
        // The highest number that fits 16 bits. Unsigned32 has already refused negative and
        // fractional values, so this is the last bound needed.
        if (block.number > 65535) return Fail(problem, "a block's number is beyond 65535"), std::nullopt;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::optional<WebFailsafe> DecodeFailsafe(const json& result, std::string& problem) {
    WebFailsafe failsafe;
    if (!IsObject(result, "the result", problem) || !Text(result, "safety_mode", failsafe.safetyMode, problem) ||
        !Text(result, "type", failsafe.type, problem)) {
        return std::nullopt;
    }
    const auto parameters = result.find("parameters");
    // Without "parameters" the signature and the modification text stay as constructed, and the
    // same holds when the block is there but lacks one of them. Neither is a failure.
    if (parameters != result.end()) {
        if (!IsObject(*parameters, "\"parameters\"", problem) ||
            !Text(*parameters, "collective_signature", failsafe.collectiveSignature, problem, false) ||
            !Text(*parameters, "last_f_program_modification", failsafe.lastModification, problem, false)) {
            return std::nullopt;
        }
    }
    return failsafe;
}

std::optional<WebSyslog> DecodeSyslog(const json& result, std::string& problem) {
    WebSyslog syslog;
    if (!IsObject(result, "the result", problem) || !Unsigned(result, "count_total", syslog.countTotal, problem) ||
        !Unsigned(result, "count_lost", syslog.countLost, problem)) {
        return std::nullopt;
    }
    const auto entries = result.find("entries");
    // Counts without entries are a complete answer; lines is then empty whatever countTotal says.
    if (entries == result.end()) return syslog;
    if (!IsList(*entries, "\"entries\"", problem)) return std::nullopt;
    for (const json& element : *entries) {
        std::string raw;
        if (!IsObject(element, "an entry", problem) || !Text(element, "raw", raw, problem)) return std::nullopt;
        // Lines are stored unparsed and in the order of the answer. SyslogTimestamp and
        // SyslogMessageName take such a line apart when a field is wanted.
        syslog.lines.push_back(std::move(raw));
    }
    return syslog;
}

// Gives the text between the first and the second space. In "<14>1 TIME host" the spaces are at 5
// and 10, so four characters from 6 on give "TIME". If there is no second space, the rest of the
// line is the field.
std::string SyslogTimestamp(std::string_view raw) {
    const std::size_t first = raw.find(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t second = raw.find(' ', first + 1);
    const std::string_view field =
        raw.substr(first + 1, second == std::string_view::npos ? raw.npos : second - first - 1);
    // "-" is how syslog writes a field without a value, so it gives the same empty text as a line
    // with no such field.
    if (field == "-" || field.size() > 40) return {};
    return std::string(field);
}

std::string SyslogMessageName(std::string_view raw) {
    // PRI+VERSION TIMESTAMP HOSTNAME APP-NAME PROCID MSGID STRUCTURED-DATA MSG
    std::size_t at = 0;
    // Steps over six spaces, one behind each header field, and so stops on the first character of
    // the structured data. A line with fewer spaces gives an empty text.
    for (int field = 0; field < 6; ++field) {
        at = raw.find(' ', at);
        if (at == std::string_view::npos) return {};
        ++at;
    }
    if (at >= raw.size()) return {};
    // A single "-" stands for no structured data. If neither "-" nor "[" is found here, at does
    // not move and the test for a space below decides.
    if (raw[at] == '-') {
        ++at;
    } else {
        // [SD-ID name="value" ...]...: quoted values may hold "]" and \".
        while (at < raw.size() && raw[at] == '[') {
            bool quoted = false;
            for (++at; at < raw.size(); ++at) {
                // Skips the escaped character as well, so a \" inside a value does not end the
                // quotes. In [x a="b]c\"d"] both the inner bracket and the escaped quote are
                // passed over, and the element ends at the last bracket.
                if (quoted && raw[at] == '\\') {
                    ++at;
                } else if (raw[at] == '"') {
                    quoted = !quoted;
                } else if (!quoted && raw[at] == ']') {
                    ++at;
                    break;
                }
            }
        }
    }
    // An element that is not closed runs at to the end of the line, or one past it if the line
    // ends in a backslash, hence >= and not ==. The length is tested first so that raw[at] is not
    // read out of bounds.
    if (at >= raw.size() || raw[at] != ' ') return {};
    std::string_view message = raw.substr(at + 1);
    // A UTF-8 byte order mark may start it.
    if (message.substr(0, 3) == "\xEF\xBB\xBF") message.remove_prefix(3);
    // The name is the first word of the message: "LOGIN from panel" gives "LOGIN". Without a space
    // find gives npos, and substr then takes the whole message, which may be empty.
    const std::size_t end = message.find(' ');
    return std::string(message.substr(0, end));
}

}  // namespace vondrik
