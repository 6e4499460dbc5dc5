/*
 * Reads the "web-" lines of the configuration into web_, the settings of the simulated web API.
 * WebLines::Parse receives a line already split into tokens, applies the once-per-file rule and
 * passes larger keys to a function of their own. These share small value readers that either
 * return a checked value or leave through Fail. Items that may repeat are built in a local object
 * and appended after their checks, so a refused line adds no half-filled item. Other settings are
 * written as they are read, and fields that a line does not name keep their values.
 */
#include "config_web.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "web_time.h"

namespace plcsim::config_file {
namespace {

// A name as the API spells its enumerations and methods: letters, digits,
// "_", "-" and ".".
bool IsNameChar(char c) {
    // Comma, "@", "=" and blanks are not among the characters, and the callers rely on that: names
    // can be listed with commas and a language can follow "@" without any quoting rule. The plain
    // ranges also keep the result independent of the locale.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == '-' || c == '.';
}

// Returns the name unchanged, with its case. Empty text is refused, which is what catches a
// missing name in a list or after "@".
std::string ParseName(const std::string& text, const std::string& what) {
    if (text.empty() || !AllOf(text, IsNameChar)) Fail("invalid " + what + " '" + text + "'");
    return text;
}

// The match is exact and case-sensitive, and a failure lists the allowed words. As it returns the
// text, a caller with two choices can compare the result with one of them to get a bool, knowing
// that the other word is the sole alternative.
std::string OneOf(const std::string& text, const std::vector<std::string>& allowed, const std::string& what) {
    if (std::find(allowed.begin(), allowed.end(), text) != allowed.end()) return text;
    std::string list;
    for (const std::string& name : allowed) list += (list.empty() ? "" : " ") + name;
    Fail("unknown " + what + " '" + text + "' (" + list + ")");
}

// Comma-separated names; "none" or an empty value is the empty list.
std::vector<std::string> ParseNameList(const std::string& text, const std::string& what) {
    std::vector<std::string> names;
    if (text.empty() || text == "none") return names;
    size_t start = 0;
    // The comparison includes text.size() on purpose. For "a," the second round starts at 2, the
    // end of the text, and reads an empty name, which ParseName refuses. For "a,b" the last comma
    // position is taken as 3, so start becomes 4 and the loop ends.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        names.push_back(ParseName(text.substr(start, comma - start), what));
        start = comma + 1;
    }
    return names;
}

// An ISO 8601 duration as the API sends it ("PT0.000206S", "PT2H33M", "PT0H").
std::string ParseDuration(const std::string& text) {
    // Checks the shape and keeps the text, without converting it to a time. digit_before says that
    // a number is waiting for its unit: in "PT2H33M" it is set by the 2, cleared by H, set again
    // by 33 and cleared by M. "PT5" ends with it still set and fails, and "PTS" fails at the unit
    // without a number.
    bool valid = text.size() > 2 && text.starts_with("PT");
    bool unit_seen = false;
    bool digit_before = false;
    for (size_t i = 2; valid && i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c) || c == '.') {
            digit_before = true;
        } else if ((c == 'H' || c == 'M' || c == 'S') && digit_before) {
            unit_seen = true;
            digit_before = false;
        } else {
            valid = false;
        }
    }
    if (!valid || !unit_seen || digit_before) Fail("invalid ISO 8601 duration '" + text + "' (e.g. PT0.150S)");
    return text;
}

// Uses the time parser as a check and returns the text as written, so the digits of the fraction
// stay as the file gives them.
std::string ParseTimestamp(const std::string& text) {
    if (!ParseRfc3339(text)) Fail("invalid UTC time '" + text + "' (YYYY-MM-DDTHH:MM:SS[.fraction]Z)");
    return text;
}

// "TEXTLIST:TEXT", each decimal or 0x hexadecimal.
void ParseEventId(const std::string& text, uint32_t& textlist, uint32_t& text_id) {
    // Splits at the first colon, so "2:0x10" gives text list 2 and text 16. Each part is limited
    // to 16 bits although the outputs are wider. A second colon would end up in the text ID, where
    // it is no number.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) Fail("event is TEXTLIST:TEXT, got '" + text + "'");
    textlist = ParseNumber(text.substr(0, colon), 0xFFFF, "text list ID");
    text_id = ParseNumber(text.substr(colon + 1), 0xFFFF, "text ID");
}

// Shared by the "own" and "subordinate" fields of web-module. The list is built on the first call
// and lives to the end of the program, so returning a reference is fine.
const std::vector<std::string>& ModuleStates() {
    static const std::vector<std::string> kStates = {
        "good",          "deactivated", "maintenance_required", "maintenance_demanded", "error",
        "not_reachable", "unknown",     "io_not_available"};
    return kStates;
}

}  // namespace

// Returns false for a key without the "web-" prefix, leaving it to the caller. With the prefix the
// line belongs here, so an unknown key fails in the last branch instead of returning false.
bool WebLines::Parse(const Tokens& tokens, KeyContext& context) {
    const std::string& key = tokens[0];
    if (!key.starts_with("web-")) return false;
    // Keys that may be given once; the others take one line per item.
    static const std::set<std::string> kListKeys = {"web-diag", "web-led",   "web-module", "web-syslog",
                                                    "web-user", "web-right", "web-fault"};
    // A new key that takes one line per item must be added to the set above, or its second line is
    // refused. Repeated items are then the concern of each branch: LEDs, modules, users, rights
    // and faults are checked for duplicates, while diagnostic entries and syslog lines may be
    // alike.
    if (!kListKeys.count(key)) context.Once(key);
    if (key == "web-firmware") {
        ParseFirmware(tokens);
    } else if (key == "web-methods") {
        context.ExpectCount(tokens, 1, 1000);
        // emplace gives the optional a fresh empty list, so the line replaces the method list as a
        // whole. Without the line the optional is left untouched.
        web_.methods.emplace();
        for (size_t i = 1; i < tokens.size(); ++i) web_.methods->push_back(ParseName(tokens[i], "method"));
    } else if (key == "web-without") {
        context.ExpectCount(tokens, 1, 1000);
        // Collected apart from web_.methods and not compared with it, so "web-methods" and
        // "web-without" may stand in either order.
        for (size_t i = 1; i < tokens.size(); ++i) web_.methods_left_out.push_back(ParseName(tokens[i], "method"));
    } else if (key == "web-api-version") {
        context.ExpectCount(tokens, 1, 1);
        char* end = nullptr;
        web_.api_version = std::strtod(tokens[1].c_str(), &end);
        // strtod stops at the first character it cannot use, so end must have reached the
        // terminator: "2.0x" fails. The test for a leading digit refuses what strtod would
        // otherwise accept, such as "-1", "inf", "nan" or a leading blank.
        if (tokens[1].empty() || *end != '\0' || !IsDigit(tokens[1][0])) {
            Fail("invalid API version '" + tokens[1] + "' (e.g. 2.00874)");
        }
    } else if (key == "web-cpu-id") {
        context.ExpectCount(tokens, 1, 1);
        web_.cpu_id = tokens[1];
    } else if (key == "web-cpu-type") {
        ParseCpuType(tokens);
    } else if (key == "web-operating-mode") {
        context.ExpectCount(tokens, 1, 1);
        // Any well-formed name passes, unlike the mode selector below with its four fixed states.
        web_.operating_mode = ParseName(tokens[1], "operating mode");
    } else if (key == "web-mode-selector") {
        context.ExpectCount(tokens, 1, 1);
        web_.mode_selector = OneOf(tokens[1], {"run", "stop", "no_switch", "unknown"}, "mode selector state");
    } else if (key == "web-languages") {
        context.ExpectCount(tokens, 1, 64);
        // Drops the default languages first, so the line gives the full list in its order.
        web_.languages.clear();
        for (size_t i = 1; i < tokens.size(); ++i) web_.languages.push_back(ParseName(tokens[i], "language"));
    } else if (key == "web-diag") {
        ParseDiag(tokens);
    } else if (key == "web-diag-buffer") {
        ParseDiagBuffer(tokens);
    } else if (key == "web-login-event") {
        web_.login_event = ParseSecurityEvent(tokens);
    } else if (key == "web-login-failed-event") {
        web_.login_failed_event = ParseSecurityEvent(tokens);
    } else if (key == "web-logout-event") {
        // "none" is accepted as the single value and removes the event. Together with further
        // fields it goes to ParseSecurityEvent, which refuses it for lack of a "=". The two login
        // events have no such form.
        if (tokens.size() == 2 && tokens[1] == "none") {
            web_.logout_event.reset();
        } else {
            web_.logout_event = ParseSecurityEvent(tokens);
        }
    } else if (key == "web-led") {
        ParseLed(tokens);
    } else if (key == "web-module") {
        ParseModule(tokens);
    } else if (key == "web-runtime") {
        ParseRuntime(tokens);
    } else if (key == "web-syslog") {
        context.ExpectCount(tokens, 1, 1);
        // One value is one entry, so a message with blanks has to be quoted. Entries keep the
        // order of the file.
        web_.syslog.push_back(tokens[1]);
    } else if (key == "web-syslog-lost") {
        context.ExpectCount(tokens, 1, 1);
        web_.syslog_lost = ParseNumber(tokens[1], 0xFFFFFFFF, "lost entries");
    } else if (key == "web-failsafe") {
        ParseFailsafe(tokens);
    } else if (key == "web-user") {
        ParseUser(tokens);
    } else if (key == "web-anonymous") {
        ParseAnonymous(tokens);
    } else if (key == "web-right") {
        context.ExpectCount(tokens, 2, 2);
        const std::string method = ParseName(tokens[1], "method");
        if (web_.method_rights.count(method)) Fail("web-right for '" + method + "' given twice");
        // "none" is stored as an entry with an empty right, which differs from having no entry for
        // the method. ParseName refuses empty text, so a named right cannot be mistaken for it.
        web_.method_rights[method] = tokens[2] == "none" ? "" : ParseName(tokens[2], "right");
    } else if (key == "web-sessions") {
        ParseSessions(tokens);
    } else if (key == "web-max-body") {
        context.ExpectCount(tokens, 1, 1);
        // The accepted range is 64 bytes to 16 MiB, both included.
        web_.max_body = ParseNumber(tokens[1], 16 * 1024 * 1024, "body size");
        if (web_.max_body < 64) Fail("web-max-body below 64");
    } else if (key == "web-answer") {
        ParseAnswer(tokens);
    } else if (key == "web-fault") {
        ParseFault(tokens);
    } else {
        Fail("unknown key '" + key + "'");
    }
    return true;
}

// Reads two or three numbers separated by dots, with an optional leading "V". "V4.1.0" gives 4, 1
// and 0; "4.1" gives 4 and 1 and leaves the patch number at 0. The result is stored after the
// whole text has passed.
void WebLines::ParseFirmware(const Tokens& tokens) {
    if (tokens.size() != 2) Fail("web-firmware takes one version (V4.1.0)");
    const std::string& text = tokens[1];
    int numbers[3] = {0, 0, 0};
    size_t part = 0;
    size_t at = text.starts_with("V") ? 1 : 0;
    bool digits = false;
    for (; at < text.size(); ++at) {
        if (IsDigit(text[at])) {
            numbers[part] = numbers[part] * 10 + (text[at] - '0');
            // Tested after each digit, so the number cannot overflow however long the text is: the
            // largest value ever computed is 255 * 10 + 9 = 2559.
            if (numbers[part] > 255) Fail("firmware version part above 255: '" + text + "'");
            digits = true;
        } else if (text[at] == '.' && digits && part < 2) {
            ++part;
            digits = false;
        } else {
            Fail("invalid firmware version '" + text + "' (V4.1.0)");
        }
    }
    // Catches what the loop cannot see: a trailing dot, as in "4.1.", an empty text, and a lone
    // major number such as "V4".
    if (!digits || part < 1) Fail("invalid firmware version '" + text + "' (V4.1.0)");
    web_.firmware_major = numbers[0];
    web_.firmware_minor = numbers[1];
    web_.firmware_patch = numbers[2];
}

// Each field may be left out, but at least one has to be there. The values are free text, so a
// product name with blanks needs quotes.
void WebLines::ParseCpuType(const Tokens& tokens) {
    if (tokens.size() < 2 || tokens.size() > 4) Fail("web-cpu-type takes product=, order= and serial=");
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "product") {
            web_.product_name = value;
        } else if (name == "order") {
            web_.order_number = value;
        } else if (name == "serial") {
            web_.serial_number = value;
        } else {
            Fail("unknown web-cpu-type field '" + name + "' (product, order, serial)");
        }
    }
}

// The time comes first without a key; the fields after it may stand in any order. The entry keeps
// the time both as text and as nanoseconds. Entries are stored in file order and are not sorted
// here.
void WebLines::ParseDiag(const Tokens& tokens) {
    if (tokens.size() < 3) Fail("web-diag takes TIME event=TEXTLIST:TEXT and texts");
    WebDiagEntry entry;
    entry.timestamp = ParseTimestamp(tokens[1]);
    // The dereference relies on the line before: ParseTimestamp has already failed for a text that
    // ParseRfc3339 cannot read.
    entry.nanoseconds = *ParseRfc3339(tokens[1]);
    bool event_given = false;
    std::set<std::string> given;
    for (size_t i = 2; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        // Compares the full name with its language, so "short" and "short@de-DE" may stand on one
        // line but neither of them twice.
        if (!given.insert(name).second) Fail("web-diag field '" + name + "' given twice");
        // "short@de-DE=...": a text in another language than the default.
        std::string language;
        std::string field = name;
        const size_t at = name.find('@');
        // "short@de-DE" becomes the field "short" and the language "de-DE". "short@" fails, as the
        // language would be an empty name.
        if (at != std::string::npos) {
            field = name.substr(0, at);
            language = ParseName(name.substr(at + 1), "language");
        }
        // The event and the status belong to the entry and not to a language, so "event@de-DE"
        // matches no branch and is reported as unknown.
        if (field == "event" && language.empty()) {
            ParseEventId(value, entry.textlist_id, entry.text_id);
            event_given = true;
        } else if (field == "status" && language.empty()) {
            entry.incoming = OneOf(value, {"incoming", "outgoing"}, "status") == "incoming";
        } else if (field == "short" || field == "long" || field == "help") {
            // The default language is resolved when the entry is served.
            WebTexts& texts = entry.texts[language];
            // The three texts of one language share one map element, created by the first of them.
            // Giving "short@de-DE" and "long@de-DE" therefore fills a single WebTexts and leaves
            // its help text as it was created.
            if (field == "short") texts.short_text = value;
            if (field == "long") texts.long_text = value;
            if (field == "help") texts.help_text = value;
        } else {
            Fail("unknown web-diag field '" + name + "' (event, status, short, long, help, short@LANGUAGE, ...)");
        }
    }
    if (!event_given) Fail("web-diag needs event=TEXTLIST:TEXT");
    web_.diag.push_back(std::move(entry));
}

// Fields that are not named keep their defaults. The buffer must hold at least one entry, while a
// default count of 0 is accepted.
void WebLines::ParseDiagBuffer(const Tokens& tokens) {
    if (tokens.size() < 2 || tokens.size() > 4) Fail("web-diag-buffer takes max=, default-count= and order=");
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "max") {
            web_.diag_max = ParseNumber(value, 100000, "buffer size");
            if (web_.diag_max == 0) Fail("buffer size below 1");
        } else if (name == "default-count") {
            web_.diag_default_count = ParseNumber(value, 100000, "default count");
        } else if (name == "order") {
            web_.diag_newest_first = OneOf(value, {"newest-first", "oldest-first"}, "order") == "newest-first";
        } else {
            Fail("unknown web-diag-buffer field '" + name + "' (max, default-count, order)");
        }
    }
}

// Shared by the login, failed login and logout keys. It returns the event instead of storing it,
// and the caller picks the member. The texts are optional; the event ID is not, and the message
// takes the key from tokens[0] to name the right line.
WebSecurityEvent WebLines::ParseSecurityEvent(const Tokens& tokens) {
    WebSecurityEvent event;
    bool event_given = false;
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "event") {
            ParseEventId(value, event.textlist_id, event.text_id);
            event_given = true;
        } else if (name == "short") {
            event.short_text = value;
        } else if (name == "long") {
            event.long_text = value;
        } else {
            Fail("unknown field '" + name + "' (event, short, long)");
        }
    }
    if (!event_given) Fail(tokens[0] + " needs event=TEXTLIST:TEXT");
    return event;
}

void WebLines::ParseLed(const Tokens& tokens) {
    if (tokens.size() < 3 || tokens.size() > 5) Fail("web-led takes TYPE STATUS [colors=C,C] [period=DURATION]");
    WebLed led;
    led.type = OneOf(tokens[1], {"run_stop", "error", "maintenance"}, "LED type");
    led.status = OneOf(tokens[2], {"on", "off", "flashing"}, "LED status");
    for (size_t i = 3; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "colors") {
            // The list is split first and each color checked after that, so "green,blue" fails
            // with the allowed colors in the message. Order and repetitions are kept.
            for (const std::string& color : ParseNameList(value, "color")) {
                led.colors.push_back(OneOf(color, {"green", "yellow", "red"}, "LED color"));
            }
        } else if (name == "period") {
            led.period = ParseDuration(value);
        } else {
            Fail("unknown web-led field '" + name + "' (colors, period)");
        }
    }
    // "colors=none" yields an empty list and thus fails for an LED that is on or flashing, just
    // like a missing field. An LED that is off may go without.
    if (led.status != "off" && led.colors.empty()) Fail("a lit LED needs colors=");
    // Fills in half a second for a flashing LED without a period. This has to wait until the loop
    // is over, since the field may come last.
    if (led.status == "flashing" && led.period.empty()) led.period = "PT0.500S";
    for (const WebLed& other : web_.leds) {
        if (other.type == led.type) Fail("web-led " + led.type + " given twice");
    }
    web_.leds.push_back(led);
}

// The identifier may be decimal or hexadecimal, and the special cases and the duplicate check
// compare its value: "100" and "0x64" are the same module.
void WebLines::ParseModule(const Tokens& tokens) {
    if (tokens.size() < 2) Fail("web-module takes HWID and name=, subtype=, own=, subordinate=");
    WebModule module;
    module.hwid = ParseNumber(tokens[1], 0xFFFF, "hardware identifier");
    if (module.hwid == 32) Fail("hardware identifier 32 is the station itself");
    for (size_t i = 2; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "name") {
            module.name = value;
        } else if (name == "subtype") {
            module.subtype = ParseName(value, "subtype");
        } else if (name == "own") {
            module.own = OneOf(value, ModuleStates(), "module state");
        } else if (name == "subordinate") {
            module.subordinate = OneOf(value, ModuleStates(), "module state");
        } else {
            Fail("unknown web-module field '" + name + "' (name, subtype, own, subordinate)");
        }
    }
    // 49 does not become a module of the list; the early return keeps it out. Both CPU states are
    // written, so a state missing on the line is set to the default of WebModule.
    if (module.hwid == 49) {
        // The CPU itself: its states (its name is the product's).
        web_.cpu_own = module.own;
        web_.cpu_subordinate = module.subordinate;
        return;
    }
    for (const WebModule& other : web_.modules) {
        if (other.hwid == module.hwid) Fail("web-module " + tokens[1] + " given twice");
    }
    // The name has a default made from the identifier, such as "Module_100", so a stored module is
    // never without one.
    if (module.name.empty()) module.name = "Module_" + std::to_string(module.hwid);
    web_.modules.push_back(module);
}

// Durations are kept as checked text and loads as percentages from 0 to 100. The reference makes
// each field take effect in web_ at once, and fields not named stay as they are.
void WebLines::ParseRuntime(const Tokens& tokens) {
    WebRuntime& runtime = web_.runtime;
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "shortest") {
            runtime.shortest = ParseDuration(value);
        } else if (name == "current") {
            runtime.current = ParseDuration(value);
        } else if (name == "longest") {
            runtime.longest = ParseDuration(value);
        } else if (name == "min") {
            runtime.configured_min = ParseDuration(value);
        } else if (name == "max") {
            runtime.configured_max = ParseDuration(value);
        } else if (name == "cyclic-load") {
            runtime.cyclic_load = ParseNumber(value, 100, "load");
        } else if (name == "high-priority-load") {
            runtime.high_priority_load = ParseNumber(value, 100, "load");
        } else if (name == "communication-load") {
            runtime.communication_load = ParseNumber(value, 100, "load");
        } else if (name == "max-communication-load") {
            runtime.max_communication_load = ParseNumber(value, 100, "load");
        } else {
            Fail("unknown web-runtime field '" + name +
                 "' (shortest current longest min max cyclic-load high-priority-load communication-load"
                 " max-communication-load)");
        }
    }
}

void WebLines::ParseFailsafe(const Tokens& tokens) {
    WebFailsafe& failsafe = web_.failsafe;
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "signature") {
            // Eight hexadecimal digits, kept as text in the case they were written.
            if (value.size() != 8 || !AllOf(value, IsHexDigit)) Fail("signature takes 8 hexadecimal digits");
            failsafe.collective_signature = value;
        } else if (name == "modified") {
            failsafe.last_modification = ParseTimestamp(value);
        } else if (name == "remaining") {
            failsafe.remaining_time = ParseDuration(value);
        } else if (name == "error") {
            failsafe.error_code = static_cast<int>(ParseNumber(value, 0xFFFF, "error code"));
        } else {
            Fail("unknown web-failsafe field '" + name + "' (signature, modified, remaining, error)");
        }
    }
    // Whether the CPU is fail-safe is derived from the signature and has no field of its own.
    failsafe.f_cpu = !failsafe.collective_signature.empty();
    // Compares "has a signature" with "has a modification time" and fails when they differ. A
    // signature alone gives true against false and is refused, as is a time alone. With neither,
    // both are false and a line holding "remaining=" alone passes.
    if (failsafe.f_cpu != !failsafe.last_modification.empty()) {
        Fail("an F-CPU needs both signature= and modified=");
    }
}

void WebLines::ParseUser(const Tokens& tokens) {
    if (tokens.size() < 3 || tokens.size() > 4) Fail("web-user takes NAME password=PW [rights=R,R]");
    WebUser user;
    user.name = tokens[1];
    // These names are refused before the fields are read, so they cannot enter web_.users. The
    // comparison is case-sensitive.
    if (user.name.empty() || user.name == "Anonymous" || user.name == "Everybody") {
        Fail("web-user cannot define '" + user.name + "' (web-anonymous sets the default user's rights)");
    }
    // Records that the field was given, since the text cannot show it: "password=" with nothing
    // after it is accepted, leaving the field out is not.
    bool password_given = false;
    for (size_t i = 2; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "password") {
            user.password = value;
            password_given = true;
        } else if (name == "rights") {
            user.rights = ParseNameList(value, "right");
        } else {
            Fail("unknown web-user field '" + name + "' (password, rights)");
        }
    }
    if (!password_given) Fail("web-user needs password=");
    for (const WebUser& other : web_.users) {
        if (other.name == user.name) Fail("web-user " + user.name + " given twice");
    }
    web_.users.push_back(user);
}

// "rights=" replaces the list as a whole, and "rights=none" empties it.
void WebLines::ParseAnonymous(const Tokens& tokens) {
    if (tokens.size() < 2 || tokens.size() > 3) Fail("web-anonymous takes rights=R,R and tokenless=yes|no");
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "rights") {
            web_.anonymous_rights = ParseNameList(value, "right");
        } else if (name == "tokenless") {
            web_.anonymous_tokenless = OneOf(value, {"yes", "no"}, "tokenless value") == "yes";
        } else {
            Fail("unknown web-anonymous field '" + name + "' (rights, tokenless)");
        }
    }
}

// The lifetime runs from 1 ms to 86400000 ms, which is 24 hours; the session count may be 0.
void WebLines::ParseSessions(const Tokens& tokens) {
    if (tokens.size() < 2 || tokens.size() > 3) Fail("web-sessions takes max=N and lifetime=MS");
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "max") {
            web_.max_sessions = ParseNumber(value, 100000, "session count");
        } else if (name == "lifetime") {
            web_.session_lifetime_ms = ParseNumber(value, 86400000, "session lifetime");
            if (web_.session_lifetime_ms == 0) Fail("session lifetime below 1 ms");
        } else {
            Fail("unknown web-sessions field '" + name + "' (max, lifetime)");
        }
    }
}

void WebLines::ParseAnswer(const Tokens& tokens) {
    if (tokens.size() < 2) Fail("web-answer takes chunked or length, then chunk=, chunk-delay=, delay=");
    // The form has to come first because it decides which fields are valid. After "length",
    // "chunk=" and "chunk-delay=" match no branch and are refused instead of being ignored;
    // "delay=" works with both forms.
    if (tokens[1] != "chunked" && tokens[1] != "length") Fail("web-answer is 'chunked' or 'length'");
    web_.chunked = tokens[1] == "chunked";
    for (size_t i = 2; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (name == "chunk" && web_.chunked) {
            web_.chunk_size = ParseNumber(value, 1 << 20, "chunk size");
        } else if (name == "chunk-delay" && web_.chunked) {
            web_.chunk_delay_ms = ParseNumber(value, 600000, "chunk delay");
        } else if (name == "delay") {
            web_.answer_delay_ms = ParseNumber(value, 600000, "answer delay");
        } else {
            Fail("unknown web-answer field '" + name + "' (chunked: chunk, chunk-delay; both: delay)");
        }
    }
}

// The two kinds share the method but not the values: "error" takes a code and an optional message,
// "slow" takes a delay of up to 600000 ms and nothing more.
void WebLines::ParseFault(const Tokens& tokens) {
    if (tokens.size() < 4) Fail("web-fault takes METHOD error CODE [MESSAGE] or METHOD slow MS");
    WebFault fault;
    fault.method = ParseName(tokens[1], "method");
    if (tokens[2] == "error") {
        if (tokens.size() > 5) Fail("web-fault METHOD error CODE [MESSAGE]");
        fault.kind = WebFault::Kind::Error;
        // ParseNumber knows no negative numbers, so the sign is cut off and put back: "-32601" is
        // read as 32601 and stored as -32601. Codes can thus reach from -65535 to 65535.
        const bool negative = tokens[3].starts_with("-");
        const int magnitude = static_cast<int>(ParseNumber(negative ? tokens[3].substr(1) : tokens[3], 65535, "code"));
        fault.code = negative ? -magnitude : magnitude;
        fault.message = tokens.size() > 4 ? tokens[4] : "";
    } else if (tokens[2] == "slow") {
        if (tokens.size() != 4) Fail("web-fault METHOD slow MS");
        fault.kind = WebFault::Kind::Slow;
        fault.delay_ms = ParseNumber(tokens[3], 600000, "delay");
    } else {
        Fail("unknown web-fault mode '" + tokens[2] + "' (error, slow)");
    }
    // Method and kind are compared together, so one method may have an error and a delay at the
    // same time, but not two of either.
    for (const WebFault& other : web_.faults) {
        if (other.method == fault.method && other.kind == fault.kind)
            Fail("web-fault for '" + fault.method + "' given twice");
    }
    web_.faults.push_back(fault);
}

}  // namespace plcsim::config_file
