/*
 * Answers the JSON-RPC methods of the simulated controller's web API. CallMethod finds the handler
 * by name; the handler checks its parameters first and then builds its result from the
 * configuration, while logins and the controller's own diagnostic entries come from the shared
 * WebState. Errors leave a handler as a thrown RpcError. Which methods exist depends on the
 * firmware version or a configured list, and CallMethod checks neither that list nor the caller's
 * rights: OfferedMethods, Implemented, NeededRight and RightsOf give its caller what it needs to
 * do so first.
 */
#include "api_methods.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "../web_time.h"

namespace plcsim::web {
namespace {

using nlohmann::json;

constexpr uint32_t kCpuHwid = 49;      // a standard PLC's CPU
constexpr uint32_t kStationHwid = 32;  // the central device

const RpcError kInvalidParams{-32602, "Invalid Params"};
const RpcError kInvalidHwid{1100, "The requested hardware identifier is invalid"};

// ---- Parameters -----------------------------------------------------------

const json& ParamsObject(const json& params, bool required) {
    // Static because a reference to it is returned and must outlive the call.
    static const json kEmpty = json::object();
    // Absent parameters arrive as null. They count as an empty object only for methods that need
    // none; an array is refused in either case.
    if (params.is_null() && !required) return kEmpty;
    if (!params.is_object()) throw kInvalidParams;
    return params;
}

// A member whose value is null counts as present, so it then fails the type check in Unsigned or
// Text instead of being taken as left out.
bool Has(const json& params, const char* name) { return params.is_object() && params.contains(name); }

// Negative numbers and fractions are refused, and so is 3.0, which the parser stores as floating
// point. Callers check an optional member with Has first, since at() throws when it is missing.
uint64_t Unsigned(const json& params, const char* name) {
    const json& value = params.at(name);
    if (!value.is_number_unsigned()) throw kInvalidParams;
    return value.get<uint64_t>();
}

std::string Text(const json& params, const char* name) {
    const json& value = params.at(name);
    if (!value.is_string()) throw kInvalidParams;
    return value.get<std::string>();
}

// Only these members may appear.
void OnlyMembers(const json& params, std::initializer_list<const char*> allowed) {
    // Needs an object, so callers pass the result of ParamsObject. With an empty list of allowed
    // names, a single member is enough to be refused.
    for (const auto& item : params.items()) {
        const std::string& name = item.key();
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; })) {
            throw kInvalidParams;
        }
    }
}

uint32_t Hwid(const json& params) {
    if (!Has(params, "hwid")) throw kInvalidParams;
    const uint64_t hwid = Unsigned(params, "hwid");
    // A number that is too large becomes 0, which is neither the CPU nor the station, so it is
    // treated as an ID and not as a malformed parameter. Without the bound, 4294967345 would
    // narrow to 49 and reach the CPU.
    return hwid > 0xFFFF ? 0 : static_cast<uint32_t>(hwid);
}

// ---- Firmware -------------------------------------------------------------

// The S7-1500 firmware whose method set the configured one has (an S7-1200's
// 4.5, 4.6 and 4.7 pair with 2.9, 3.0 and 3.1).
int MethodGeneration(const Config& config) {
    const WebSetting& web = config.web;
    // One comparable number: 3.1 gives 31. The minor version is capped at 9 because 3.10 would
    // otherwise give 40 and pass for 4.0.
    int version = web.firmware_major * 10 + std::min(web.firmware_minor, 9);
    // An S7-1200's numbers are on a different scale: its 4.7 would read as 47 and unlock the
    // methods of generation 41, so it is mapped to 31. Versions below 4.6 all count as 29.
    if (config.model == Model::S7_1200) {
        if (version >= 47) return 31;
        if (version >= 46) return 30;
        return 29;
    }
    return version;
}

bool Generation31(const Config& config) { return MethodGeneration(config) >= 31; }

// Each group holds only the methods that its generation adds, and OfferedMethods joins all groups
// up to the configured one. The keys are on the scale of MethodGeneration, so 29 gets the first
// group alone. A new method also needs an entry in Handlers.
const std::vector<std::pair<int, std::vector<std::string>>>& MethodsByGeneration() {
    static const std::vector<std::pair<int, std::vector<std::string>>> kMethods = {
        {0,
         {"Api.Browse", "Api.GetCertificateUrl", "Api.GetPermissions", "Api.Login", "Api.Logout", "Api.Ping",
          "Api.Version", "Plc.ReadOperatingMode", "PlcProgram.Browse"}},
        {30, {"Plc.ReadSystemTime"}},
        {31,
         {"DiagnosticBuffer.Browse", "Plc.ReadModeSelectorState", "Syslog.Browse", "Project.ReadLanguages",
          "Failsafe.ReadParameters", "Api.GetQuantityStructures"}},
        {40, {"Plc.ReadCpuType", "Api.GetSessionInfo"}},
        {41,
         {"Modules.Browse", "Modules.ReadStatus", "Modules.ReadLeds", "Modules.ReadIdentificationMaintenance",
          "Plc.ReadRuntimeInformation"}},
    };
    return kMethods;
}

// ---- Answers --------------------------------------------------------------

std::string OperatingMode(const Config& config) {
    // A configured text wins and is passed on unchanged, even if it is none of the words below;
    // Leds then follows it too.
    if (config.web.operating_mode) return *config.web.operating_mode;
    switch (config.szl.mode) {
        case 4:
        case 13: return "stop";
        case 5:
        case 6:
        case 7: return "startup";
        case 8: return "run";
        case 10: return "hold";
        default: return "unknown";
    }
}

std::string ModeSelector(const Config& config) {
    if (config.web.mode_selector) return *config.web.mode_selector;
    switch (config.szl.mode_switch) {
        case 1:
        case 2: return "run";
        case 3:
        case 4: return "stop";
        default: return "unknown";
    }
}

// The LEDs of the CPU: as configured, else the run/stop LED after the mode
// and the error and maintenance LEDs off.
json Leds(const Config& config) {
    json leds = json::array();
    const std::string mode = OperatingMode(config);
    // The answer has exactly these three LEDs in this order; a configured LED of another type does
    // not appear.
    for (const char* type : {"run_stop", "error", "maintenance"}) {
        WebLed led{type, "off", {}, ""};
        if (led.type == "run_stop") {
            if (mode == "run") {
                led = {type, "on", {"green"}, ""};
            } else if (mode == "startup") {
                led = {type, "flashing", {"green", "yellow"}, "PT0.500S"};
            } else {
                // Stop, hold and unknown all end here, as does a configured mode with any other
                // text.
                led = {type, "on", {"yellow"}, ""};
            }
        }
        for (const WebLed& configured : config.web.leds) {
            // A configured LED replaces the derived one completely, colors and period included.
            // The loop runs on after a match, so the last of several entries for one type wins.
            if (configured.type == led.type) led = configured;
        }
        json entry = {{"type", led.type}, {"status", led.status}};
        // An LED that is off has no colors member, and only a flashing one has a period; clients
        // see the member missing, not empty.
        if (led.status != "off") entry["colors"] = led.colors;
        if (led.status == "flashing") entry["period"] = led.period;
        leds.push_back(entry);
    }
    return leds;
}

// The language an answer's texts are in: a project language, else "invalid".
std::string AnswerLanguage(const WebSetting& web, const std::string& asked) {
    return std::find(web.languages.begin(), web.languages.end(), asked) != web.languages.end() ? asked : "invalid";
}

// Checks the parameters, merges the configured and the written entries into one ring, and cuts it
// to the ring's size before the requested count applies. The counters and last_modified therefore
// describe the whole ring, not just the entries sent.
json DiagnosticBufferBrowse(const json& raw, CallContext& context) {
    const json& params = ParamsObject(raw, true);
    OnlyMembers(params, {"language", "count", "filters"});
    if (!Has(params, "language")) throw kInvalidParams;
    const std::string asked = Text(params, "language");
    const WebSetting& web = context.config.web;
    // A count of 0 is valid: the answer then has no entries member but still carries the counters.
    uint64_t count = Has(params, "count") ? Unsigned(params, "count") : web.diag_default_count;
    // Holds the texts to send, all of them without a filter. Until the filter is applied it also
    // serves as the list of valid attribute names.
    std::set<std::string> attributes = {"short_text", "long_text", "help_text"};
    if (Has(params, "filters")) {
        const json& filters = params.at("filters");
        if (!filters.is_object() || !Has(filters, "mode") || !Has(filters, "attributes")) throw kInvalidParams;
        const std::string mode = Text(filters, "mode");
        const json& names = filters.at("attributes");
        if ((mode != "include" && mode != "exclude") || !names.is_array()) throw kInvalidParams;
        std::set<std::string> named;
        for (const json& name : names) {
            // Must run before the set changes below, or a valid name could be refused. Naming an
            // attribute twice does no harm, as a set collects them.
            if (!name.is_string() || !attributes.count(name.get<std::string>())) throw kInvalidParams;
            named.insert(name.get<std::string>());
        }
        // Including an empty list leaves no texts, excluding one keeps all three. Excluding
        // help_text leaves short_text and long_text.
        if (mode == "include") {
            attributes = named;
        } else {
            for (const std::string& name : named) attributes.erase(name);
        }
    }

    // The ring: configured entries and the controller's own, newest first,
    // as many as it holds.
    std::vector<WebDiagEntry> entries = web.diag;
    std::vector<WebDiagEntry> written = context.state.WrittenEntries();
    entries.insert(entries.end(), written.begin(), written.end());
    // The sort is stable, so entries with equal times keep their order, the configured ones ahead
    // of the controller's own.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const WebDiagEntry& a, const WebDiagEntry& b) { return a.nanoseconds > b.nanoseconds; });
    // With the newest in front, cutting the tail drops the oldest entries, as a full ring would.
    if (entries.size() > web.diag_max) entries.resize(web.diag_max);

    const std::string language = AnswerLanguage(web, asked);
    json answer = json::object();
    if (count > 0) {
        // The newest entries are picked whichever order is configured; the setting only turns the
        // selection around. With five entries and a count of 2, the two newest go out, the older
        // of them first if newest-first is off. A count above the ring's size sends everything.
        std::vector<WebDiagEntry> sent(entries.begin(), entries.begin() + std::min<size_t>(count, entries.size()));
        if (!web.diag_newest_first) std::reverse(sent.begin(), sent.end());
        json list = json::array();
        for (const WebDiagEntry& entry : sent) {
            json item = {{"timestamp", entry.timestamp},
                         {"status", entry.incoming ? "incoming" : "outgoing"},
                         {"event", {{"textlist_id", entry.textlist_id}, {"text_id", entry.text_id}}}};
            WebTexts texts;
            if (language != "invalid") {
                auto it = entry.texts.find(language);
                // Without texts for the asked language, a second lookup may stand in, but only if
                // the entry applies to every language or the asked one is the first project
                // language. front() needs a non-empty list, which holds because the language was
                // found in it.
                if (it == entry.texts.end() && (entry.every_language || language == web.languages.front())) {
                    it = entry.texts.find("");
                }
                if (it != entry.texts.end()) texts = it->second;
            }
            // The short and long texts are sent even when no texts were found. The help text is
            // left out unless the entry is incoming and has one.
            if (attributes.count("short_text")) item["short_text"] = texts.short_text;
            if (attributes.count("long_text")) item["long_text"] = texts.long_text;
            if (attributes.count("help_text") && entry.incoming && texts.help_text)
                item["help_text"] = *texts.help_text;
            list.push_back(item);
        }
        answer["entries"] = list;
    }
    // Taken from the front of the sorted ring, so it is the newest entry's time even when the
    // count is 0 or the order sent is reversed.
    answer["last_modified"] = entries.empty() ? FormatRfc3339(0) : entries.front().timestamp;
    answer["count_current"] = entries.size();
    answer["count_max"] = web.diag_max;
    answer["language"] = language;
    return answer;
}

// PlcProgram.Browse: the code blocks (from the block lines); tag browsing
// finds no tags.
json PlcProgramBrowse(const json& raw, CallContext& context) {
    const json& params = ParamsObject(raw, true);
    OnlyMembers(params, {"mode", "type", "var"});
    if (!Has(params, "mode")) throw kInvalidParams;
    const std::string mode = Text(params, "mode");
    if (mode != "children" && mode != "var") throw kInvalidParams;
    bool code_blocks = false;
    if (Has(params, "type")) {
        const json& types = params.at("type");
        if (!types.is_array()) throw kInvalidParams;
        // Type names other than code_blocks are accepted and have no effect, but one element that
        // is not a string refuses the whole call.
        for (const json& type : types) {
            if (!type.is_string()) throw kInvalidParams;
            if (type.get<std::string>() == "code_blocks") code_blocks = true;
        }
        // Code-block browsing came with 3.1.
        if (code_blocks && !Generation31(context.config)) throw kInvalidParams;
    }
    json list = json::array();
    // The empty array is a regular result, not an error, and is given in both modes.
    if (!code_blocks) return list;
    static const std::map<uint8_t, std::pair<const char*, const char*>> kCodeTypes = {{0x08, {"ob", "OB"}},
                                                                                      {0x0C, {"fc", "FC"}},
                                                                                      {0x0D, {"sfc", "SFC"}},
                                                                                      {0x0E, {"fb", "FB"}},
                                                                                      {0x0F, {"sfb", "SFB"}}};
    for (const BlockInfo& block : context.config.blocks) {
        auto type = kCodeTypes.find(block.sub_block_type);
        // A block whose type is not in the table is left out of the list.
        if (type == kCodeTypes.end()) continue;
        // The block's own header name comes first. Without one, type 0x08 and number 1 give OB_1.
        const std::string name = !block.header.empty()
                                     ? block.header
                                     : std::string(type->second.second) + "_" + std::to_string(block.number);
        list.push_back({{"name", name}, {"block_number", block.number}, {"block_type", type->second.first}});
    }
    return list;
}

json SyslogBrowse(const json& raw, CallContext& context) {
    const json& params = ParamsObject(raw, false);
    OnlyMembers(params, {"count", "first", "redundancy_id"});
    const WebSetting& web = context.config.web;
    const uint64_t count = Has(params, "count") ? Unsigned(params, "count") : 50;
    if (Has(params, "first")) Unsigned(params, "first");
    if (Has(params, "redundancy_id")) throw kInvalidParams;  // a standard PLC
    json answer = json::object();
    if (count > 0) {
        json entries = json::array();
        const size_t skip = web.syslog.size() > count ? web.syslog.size() - count : 0;
        for (size_t i = skip; i < web.syslog.size(); ++i) entries.push_back({{"raw", web.syslog[i]}});
        answer["entries"] = entries;
    }
    // Lost lines count towards the total: 100 held and 20 lost give 120, so the total can exceed
    // what a client can ever read.
    answer["count_total"] = web.syslog.size() + web.syslog_lost;
    answer["count_lost"] = web.syslog_lost;
    return answer;
}

// The modules form a tree of two levels: the station on top, the CPU and the configured modules
// side by side below it. An ID is looked up among these, and one found nowhere ends in the
// invalid-identifier error.
json ModulesBrowse(const json& raw, CallContext& context) {
    const json& params = ParamsObject(raw, true);
    OnlyMembers(params, {"hwid", "mode"});
    const uint32_t hwid = Hwid(params);
    const std::string mode = Has(params, "mode") ? Text(params, "mode") : "node";
    if (mode != "node" && mode != "children") throw kInvalidParams;
    const WebSetting& web = context.config.web;
    auto module_node = [](uint32_t id, const std::string& name, const std::string& subtype) {
        return json{{"hwid", id}, {"name", name}, {"type", "module"}, {"subtype", subtype}, {"has_children", false}};
    };
    json children = json::array();
    children.push_back(module_node(kCpuHwid, web.product_name, "cpu"));
    for (const WebModule& module : web.modules)
        children.push_back(module_node(module.hwid, module.name, module.subtype));
    json nodes = json::array();
    if (hwid == kStationHwid) {
        json station = {{"hwid", kStationHwid},
                        {"name", web.product_name},
                        {"type", "device"},
                        {"subtype", "central_device"},
                        {"has_children", true}};
        // Asked for its children, the station returns them as the nodes themselves; asked for the
        // node, it returns itself with the children nested inside.
        if (mode == "children") {
            nodes = children;
        } else {
            station["children"] = children;
            nodes.push_back(station);
        }
        return {{"nodes", nodes}};
    }
    for (const json& child : children) {
        if (child["hwid"] == hwid) {
            // Modules have nothing below them, so asking one for its children gives an empty node
            // list and no error.
            if (mode == "node") nodes.push_back(child);
            return {{"nodes", nodes}};
        }
    }
    throw kInvalidHwid;
}

// The states of a module: own and worst below it; the station's are the
// worst of all.
json ModulesReadStatus(const json& raw, CallContext& context) {
    const json& params = ParamsObject(raw, true);
    OnlyMembers(params, {"hwid", "language"});
    const uint32_t hwid = Hwid(params);
    const WebSetting& web = context.config.web;
    // An omitted language gives the first project language, while one that the project lacks gives
    // "invalid". A project without languages gives "invalid" in either case.
    const std::string language = Has(params, "language") ? AnswerLanguage(web, Text(params, "language"))
                                                         : (web.languages.empty() ? "invalid" : web.languages[0]);
    std::string own, subordinate;
    if (hwid == kCpuHwid) {
        own = web.cpu_own;
        subordinate = web.cpu_subordinate;
    } else if (hwid == kStationHwid) {
        own = web.cpu_own;
        subordinate = "good";
        for (const WebModule& module : web.modules) {
            if (module.own != "good") subordinate = module.own;
        }
    } else {
        // Configured modules are searched last, so one that reused the number of the CPU or the
        // station would not be reached here.
        auto it =
            std::find_if(web.modules.begin(), web.modules.end(), [&](const WebModule& m) { return m.hwid == hwid; });
        if (it == web.modules.end()) throw kInvalidHwid;
        own = it->own;
        subordinate = it->subordinate;
    }
    return {
        {"status", {{"own", own}, {"subordinate", subordinate}}}, {"messages", json::array()}, {"language", language}};
}

json ModulesReadLeds(const json& raw, CallContext& context) {
    const json& params = ParamsObject(raw, true);
    OnlyMembers(params, {"hwid"});
    // Only the CPU has LEDs to read: the station and existing modules get the same error as an
    // unknown ID.
    if (Hwid(params) != kCpuHwid) throw kInvalidHwid;
    return {{"leds", Leds(context.config)}};
}

json ModulesReadIdentification(const json& raw, CallContext& context) {
    const json& params = ParamsObject(raw, true);
    OnlyMembers(params, {"hwid", "number", "type"});
    const uint32_t hwid = Hwid(params);
    if (!Has(params, "number") || !Has(params, "type")) throw kInvalidParams;
    const uint64_t number = Unsigned(params, "number");
    const std::string type = Text(params, "type");
    // The order of the checks decides the error. Number 4 is an invalid parameter for any module;
    // numbers 1 to 3 pass here and get error 1101 on the CPU, but error 1103 elsewhere.
    if (number > 3 || (type != "actual" && type != "configured")) throw kInvalidParams;
    if (hwid != kCpuHwid)
        throw RpcError{1103, "Reading of I and M data is not supported for the requested hardware identifier"};
    if (number != 0) throw RpcError{1101, "Invalid data record index"};
    const WebSetting& web = context.config.web;
    // Both types return this same record. The order number carries a trailing blank here, whereas
    // Plc.ReadCpuType returns it without one.
    return {{"data",
             {{"manufacturer_id", 42},
              {"order_number", web.order_number + " "},
              {"serial_number", web.serial_number},
              {"hardware_revision", 0},
              {"software_revision",
               {{"type", "V"},
                {"major", web.firmware_major},
                {"minor", web.firmware_minor},
                {"patch", web.firmware_patch}}},
              {"revision_counter", 0},
              {"profile_id", 0},
              {"profile_specific_type", 0},
              {"im_version", {{"major", 1}, {"minor", 1}}},
              {"im_supported", 14}}}};
}

json FailsafeReadParameters(const json& raw, CallContext& context) {
    const json& params = ParamsObject(raw, true);
    OnlyMembers(params, {"hwid"});
    if (Hwid(params) != kCpuHwid) throw kInvalidHwid;
    const WebFailsafe& failsafe = context.config.web.failsafe;
    // The error code comes from the configuration while the text stays fixed. A wrong identifier
    // was already refused above with its own code.
    if (!failsafe.f_cpu) throw RpcError{failsafe.error_code, "The requested hardware identifier is invalid"};
    return {{"safety_mode", "enabled"},
            {"type", "f_cpu"},
            {"parameters",
             {{"last_f_program_modification", failsafe.last_modification},
              {"collective_signature", failsafe.collective_signature},
              {"remaining_time", failsafe.remaining_time}}}};
}

json RuntimeInformation(const json& raw, CallContext& context) {
    OnlyMembers(ParamsObject(raw, false), {});
    const WebRuntime& r = context.config.web.runtime;
    return {{"load",
             {{"actual",
               {{"program_load_cyclic_program_obs_percentage", r.cyclic_load},
                {"program_load_high_priority_obs_percentage", r.high_priority_load},
                {"current_communication_load_percentage", r.communication_load}}},
              {"configured", {{"max_communication_load_percentage", r.max_communication_load}}}}},
            {"cycle_time",
             {{"actual", {{"shortest", r.shortest}, {"current", r.current}, {"longest", r.longest}}},
              {"configured", {{"min", r.configured_min}, {"max", r.configured_max}}}}}};
}

json ProjectReadLanguages(const json& raw, CallContext& context) {
    const json& params = ParamsObject(raw, false);
    OnlyMembers(params, {"mode"});
    // The mode is only checked: both values return the same list, since every project language is
    // reported as active.
    if (Has(params, "mode")) {
        const std::string mode = Text(params, "mode");
        if (mode != "all" && mode != "active") throw kInvalidParams;
    }
    // The active member appears from generation 40 on. An S7-1200 never sends it, because its
    // generation ends at 31.
    const bool v40 = MethodGeneration(context.config) >= 40;
    json languages = json::array();
    for (const std::string& language : context.config.web.languages) {
        json entry = {{"language", language}};
        if (v40) entry["active"] = true;
        languages.push_back(entry);
    }
    return {{"languages", languages}};
}

json SessionInfo(const CallContext& context) {
    if (!context.caller.logged_in) return {{"authentication_mode", "none"}, {"username", "Anonymous"}};
    // A login under the name Anonymous also reports no authentication, but unlike a caller without
    // a session it gets a runtime timeout.
    const bool anonymous = context.caller.user == "Anonymous";
    return {{"authentication_mode", anonymous ? "none" : "local"},
            {"username", context.caller.user},
            {"runtime_timeout", "PT30M"}};
}

json Login(const json& raw, CallContext& context) {
    const json& params = ParamsObject(raw, true);
    OnlyMembers(params, {"user", "password", "mode", "include_web_application_cookie"});
    if (!Has(params, "user") || !Has(params, "password")) throw kInvalidParams;
    const std::string user = Text(params, "user");
    const std::string password = Text(params, "password");
    if (Has(params, "mode")) {
        const std::string mode = Text(params, "mode");
        // Another mode is well-formed but unsupported, so it gets an error of its own instead of
        // the one for invalid parameters.
        if (mode != "local") throw RpcError{6, "Not accepted"};
    }
    // Checked before the credentials, so a caller with a session cannot log in again, even with
    // the right password, until it logs out.
    if (context.caller.logged_in) throw RpcError{101, "Already Authenticated"};
    std::string token;
    switch (context.state.Login(user, password, context.config.web, token)) {
        case WebState::LoginResult::Failed: throw RpcError{100, "Login Failed"};
        case WebState::LoginResult::NoResources: throw RpcError{4, "No Resources"};
        case WebState::LoginResult::LoggedIn: break;
    }
    return {{"token", token}};
}

using Handler = std::function<json(const json&, CallContext&)>;

// Called for its check alone: it throws unless the parameters are absent or an empty object. The
// returned null is not used.
json NoParams(const json& raw) {
    OnlyMembers(ParamsObject(raw, false), {});
    return json();
}

// Maps each method name to its function and is built once, on the first call. Small methods are
// written in place, larger ones are named functions above. A method listed here is callable but is
// offered only if OfferedMethods names it too.
const std::map<std::string, Handler>& Handlers() {
    static const std::map<std::string, Handler> kHandlers = {
        {"Api.Browse",
         [](const json& p, CallContext& c) {
             NoParams(p);
             json list = json::array();
             // Lists what the configuration offers, which can include configured names that have
             // no handler.
             for (const std::string& name : OfferedMethods(c.config)) list.push_back({{"name", name}});
             return list;
         }},
        {"Api.GetCertificateUrl",
         [](const json& p, CallContext&) {
             NoParams(p);
             return json("");  // no certificate file is served
         }},
        {"Api.GetPermissions",
         [](const json& p, CallContext& c) {
             NoParams(p);
             json list = json::array();
             for (const std::string& right : RightsOf(c.config.web, c.caller)) list.push_back({{"name", right}});
             return list;
         }},
        {"Api.GetQuantityStructures",
         [](const json& p, CallContext& c) {
             NoParams(p);
             const WebSetting& web = c.config.web;
             // A configured limit of 0 is reported as 131072 bytes, that is 128 KiB.
             return json{{"webapi_max_http_request_body_size", web.max_body != 0 ? web.max_body : 131072},
                         {"webapi_max_parallel_requests", 4},
                         {"webapi_max_parallel_user_sessions", web.max_sessions}};
         }},
        {"Api.GetSessionInfo",
         [](const json& p, CallContext& c) {
             NoParams(p);
             return SessionInfo(c);
         }},
        {"Api.Login", Login},
        {"Api.Logout",
         [](const json& p, CallContext& c) {
             NoParams(p);
             // Without a session, Logout is not called at all. A token that the state refuses gets
             // the same error, so the client cannot tell the two cases apart.
             if (!c.caller.logged_in || !c.state.Logout(c.caller.token, c.config.web)) {
                 throw RpcError{2, "Permission denied"};
             }
             return json(true);
         }},
        {"Api.Ping",
         [](const json& p, CallContext& c) {
             NoParams(p);
             return json(c.config.web.cpu_id);
         }},
        {"Api.Version",
         [](const json& p, CallContext& c) {
             NoParams(p);
             return json(c.config.web.api_version);
         }},
        {"DiagnosticBuffer.Browse", DiagnosticBufferBrowse},
        {"Failsafe.ReadParameters", FailsafeReadParameters},
        {"Modules.Browse", ModulesBrowse},
        {"Modules.ReadIdentificationMaintenance", ModulesReadIdentification},
        {"Modules.ReadLeds", ModulesReadLeds},
        {"Modules.ReadStatus", ModulesReadStatus},
        {"Plc.ReadCpuType",
         [](const json& p, CallContext& c) {
             NoParams(p);
             return json{{"product_name", c.config.web.product_name}, {"order_number", c.config.web.order_number}};
         }},
        {"Plc.ReadModeSelectorState",
         [](const json& p, CallContext& c) {
             NoParams(p);
             return json{{"mode_selector", ModeSelector(c.config)}};
         }},
        {"Plc.ReadOperatingMode",
         [](const json& p, CallContext& c) {
             NoParams(p);
             return json(OperatingMode(c.config));
         }},
        {"Plc.ReadRuntimeInformation", RuntimeInformation},
        {"Plc.ReadSystemTime",
         [](const json& p, CallContext&) {
             NoParams(p);
             return json{{"timestamp", FormatRfc3339(NowNanoseconds())}};
         }},
        {"PlcProgram.Browse", PlcProgramBrowse},
        {"Project.ReadLanguages", ProjectReadLanguages},
        {"Syslog.Browse", SyslogBrowse},
    };
    return kHandlers;
}

}  // namespace

std::vector<std::string> OfferedMethods(const Config& config) {
    std::vector<std::string> names;
    // A configured list replaces the firmware's set entirely, but the names to leave out are still
    // removed from it below.
    if (config.web.methods) {
        names = *config.web.methods;
    } else {
        const int generation = MethodGeneration(config);
        for (const auto& [since, methods] : MethodsByGeneration()) {
            // The groups add up: generation 30 takes those of 0 and 30, generation 31 also the
            // next one.
            if (generation >= since) names.insert(names.end(), methods.begin(), methods.end());
        }
    }
    const std::vector<std::string>& left_out = config.web.methods_left_out;
    std::erase_if(names, [&](const std::string& name) {
        return std::find(left_out.begin(), left_out.end(), name) != left_out.end();
    });
    // Sorting comes first because unique drops only neighboring duplicates, and a configured list
    // may repeat a name.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// To be asked before CallMethod, which needs a method that has a handler.
bool Implemented(const std::string& method) { return Handlers().count(method) > 0; }

std::string NeededRight(const WebSetting& web, const std::string& method) {
    // A configured right wins over all the rules below, including the one for the Api methods. A
    // method that no rule names needs read_diagnostics, so a new one gets that right unless a line
    // is added here.
    auto it = web.method_rights.find(method);
    if (it != web.method_rights.end()) return it->second;
    if (method.starts_with("Api.")) return "";
    if (method == "PlcProgram.Browse") return "read_value";
    if (method == "Syslog.Browse") return "read_syslog";
    if (method == "Plc.ReadSystemTime") return "";
    return "read_diagnostics";
}

std::vector<std::string> RightsOf(const WebSetting& web, const Caller& caller) {
    // Callers without a session and those logged in as Anonymous share one set of rights; a
    // configured user of that name is not consulted.
    if (!caller.logged_in || caller.user == "Anonymous") return web.anonymous_rights;
    for (const WebUser& user : web.users) {
        if (user.name == caller.user) return user.rights;
    }
    return {};  // the user was removed from the configuration since the login
}

// The method must have a handler: for an unknown name at() throws std::out_of_range, which the
// catch below does not take. An RpcError thrown by the handler also passes through unchanged.
nlohmann::json CallMethod(const std::string& method, const nlohmann::json& params, CallContext& context) {
    try {
        return Handlers().at(method)(params, context);
    } catch (const nlohmann::json::exception&) {
        // Turns a JSON access or type error that the handler's own checks did not catch into an
        // ordinary error answer.
        throw kInvalidParams;
    }
}

}  // namespace plcsim::web
