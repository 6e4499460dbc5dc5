// What the simulated S7-1200/1500 answers through its web server's JSON-RPC
// API, as the configuration file's "web-" lines describe it. Plain data: the
// HTTPS endpoint that serves it is the library plcsim_web.
#ifndef PLCSIM_WEB_CONFIG_H
#define PLCSIM_WEB_CONFIG_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plcsim {

// The texts of a diagnostic-buffer entry in one language.
struct WebTexts {
    std::string short_text;
    std::string long_text;
    std::optional<std::string> help_text;  // incoming events only
};

// One entry of the diagnostic buffer as DiagnosticBuffer.Browse gives it.
struct WebDiagEntry {
    std::string timestamp;                  // RFC 3339 in UTC, as sent ("2024-05-01T10:00:00.123456789Z")
    int64_t nanoseconds = 0;                // the same instant since 1970, for ordering
    bool incoming = true;                   // status "incoming" or "outgoing"
    uint32_t textlist_id = 0;               // event.textlist_id
    uint32_t text_id = 0;                   // event.text_id
    std::map<std::string, WebTexts> texts;  // by language ("" the default); a language without texts sends empty ones
    bool every_language = false;            // the controller's own entries: the default texts in every language
};

// The entry the controller writes into its own buffer at a login (or logout):
// the event identity and its texts, "{user}" replaced by the user's name.
struct WebSecurityEvent {
    uint32_t textlist_id = 0;
    uint32_t text_id = 0;
    std::string short_text;
    std::string long_text;
};

struct WebUser {
    std::string name;
    std::string password;
    std::vector<std::string> rights;
};

struct WebLed {
    std::string type;    // run_stop, error, maintenance
    std::string status;  // on, off, flashing
    std::vector<std::string> colors;
    std::string period;  // ISO 8601 duration while flashing ("PT0.500S")
};

struct WebModule {
    uint32_t hwid = 0;
    std::string name;
    std::string subtype = "module";  // "cpu" for the CPU
    std::string own = "good";
    std::string subordinate = "good";
};

// Plc.ReadRuntimeInformation: cycle times as ISO 8601 durations, load in percent.
struct WebRuntime {
    std::string shortest = "PT0.000206S";
    std::string current = "PT0.000973S";
    std::string longest = "PT2.009973S";
    std::string configured_min = "PT0S";
    std::string configured_max = "PT0.150S";
    uint32_t cyclic_load = 0;
    uint32_t high_priority_load = 0;
    uint32_t communication_load = 1;
    uint32_t max_communication_load = 50;
};

// Failsafe.ReadParameters: an F-CPU's answer, or the error a standard CPU gives.
struct WebFailsafe {
    bool f_cpu = false;
    std::string collective_signature;  // 8 hexadecimal digits
    std::string last_modification;     // RFC 3339
    std::string remaining_time = "PT2H33M";
    int error_code = 1100;  // standard CPU
};

// A disturbance of every call of one method.
struct WebFault {
    std::string method;
    enum class Kind { Error, Slow } kind = Kind::Error;
    int code = 0;
    std::string message;
    uint32_t delay_ms = 0;
};

struct WebSetting {
    // Firmware version (I&M0 software revision); it chooses the methods
    // Api.Browse lists unless `methods` names them.
    int firmware_major = 4;
    int firmware_minor = 1;
    int firmware_patch = 0;
    std::optional<std::vector<std::string>> methods;
    std::vector<std::string> methods_left_out;
    double api_version = 2.00874;
    std::string cpu_id = "YUryW9vc8FRVLU054XYWyHee9GWu";  // Api.Ping; changes with a restart
    std::string product_name = "CPU 1516-3 PN/DP";
    std::string order_number = "6ES7 516-3AN02-0AB0";
    std::string serial_number = "S V-L9K41735";
    std::optional<std::string> operating_mode;  // else from cpu-mode
    std::optional<std::string> mode_selector;   // else from mode-switch

    std::vector<std::string> languages{"en-US"};  // the first is the default

    std::vector<WebDiagEntry> diag;  // as configured; served newest or oldest first
    uint32_t diag_max = 3200;        // count_max
    uint32_t diag_default_count = 50;
    bool diag_newest_first = true;
    WebSecurityEvent login_event{0x13, 0x4003, "Web server: login successful",
                                 "Security event: successful login at the Web server, user {user}"};
    WebSecurityEvent login_failed_event{0x13, 0x4004, "Web server: login failed",
                                        "Security event: failed login at the Web server, user {user}"};
    std::optional<WebSecurityEvent> logout_event;

    std::vector<WebLed> leds;        // types not named follow the mode
    std::vector<WebModule> modules;  // beyond the station (32) and the CPU (49)
    std::string cpu_own = "good";
    std::string cpu_subordinate = "good";
    WebRuntime runtime;
    std::vector<std::string> syslog;  // raw RFC 5424 lines, oldest first
    uint32_t syslog_lost = 0;
    WebFailsafe failsafe;

    std::vector<WebUser> users;
    std::vector<std::string> anonymous_rights;
    // Methods that need a right run without a token when Anonymous holds it
    // (else only after Api.Login as Anonymous with an empty password).
    bool anonymous_tokenless = true;
    std::map<std::string, std::string> method_rights;  // overrides; "" needs none

    uint32_t max_sessions = 100;
    uint32_t session_lifetime_ms = 150000;
    uint32_t max_body = 0;  // 0: by firmware (64 KiB, 128 KiB from 3.1)

    bool chunked = true;
    uint32_t chunk_size = 0;  // 0: the whole answer in one chunk
    uint32_t chunk_delay_ms = 0;
    uint32_t answer_delay_ms = 0;
    std::vector<WebFault> faults;
};

}  // namespace plcsim

#endif
