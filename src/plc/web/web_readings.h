// What the web route reads from a controller's web server, in plain values
// the checks can use: the decoded answers of the API's methods and, for each
// check, the reading of a run with the outcome of every part.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plc/controller_failure.h"
#include "plc/list_outcome.h"

namespace vondrik {

// A UTC time as the API writes it ("2012-04-23T18:25:43.511854547Z", 0 to
// 9 fraction digits).
struct WebTime {
    std::int64_t seconds = 0;  // since 1970-01-01 00:00:00 UTC
    std::uint32_t nanoseconds = 0;

    auto operator<=>(const WebTime&) const = default;
};
std::optional<WebTime> ParseWebTime(std::string_view text);
// "2012-04-23 18:25:43.511" (UTC, milliseconds).
std::string WebTimeText(const WebTime& time);
// "2012-04-23T18:25:43.511854547Z": the API's form with all nine fraction
// digits, which ParseWebTime reads back exactly.
std::string WebTimeStamp(const WebTime& time);

struct WebCpuType {
    std::string productName;
    std::string orderNumber;
};
// Modules.ReadIdentificationMaintenance, I&M0.
struct WebIdentification {
    std::string orderNumber;  // without trailing blanks
    std::string serialNumber;
    std::string firmware;  // "V4.1.0"
};
struct WebDiagnosticEntry {
    WebTime time;
    std::string timestamp;  // as sent
    bool incoming = false;  // "incoming"; "outgoing" otherwise
    std::uint32_t textlistId = 0;
    std::uint32_t textId = 0;
    std::string shortText;
    std::string longText;
    std::string helpText;

    bool operator==(const WebDiagnosticEntry&) const = default;
};
// "16#02:4001": the event identity as the controller's tools show it.
std::string WebEventText(std::uint32_t textlistId, std::uint32_t textId);

struct WebDiagnosticBuffer {
    // In the order sent (no source settles the order).
    std::vector<WebDiagnosticEntry> entries;
    std::optional<WebTime> lastModified;
    std::uint64_t countCurrent = 0;
    std::uint64_t countMax = 0;
    std::string language;  // "invalid" for a language the project lacks
};
struct WebLed {
    std::string type;    // "run_stop", "error", "maintenance"
    std::string status;  // "on", "off", "flashing"
    std::vector<std::string> colors;
};
struct WebModuleStatus {
    std::string own;          // "good", "error", ...
    std::string subordinate;  // the worst state below the module
};
// Plc.ReadRuntimeInformation; durations in nanoseconds.
struct WebRuntimeInformation {
    std::int64_t shortestCycle = 0;
    std::int64_t currentCycle = 0;
    std::int64_t longestCycle = 0;
    std::optional<std::int64_t> configuredMinCycle;
    std::optional<std::int64_t> configuredMaxCycle;
    double cyclicLoad = 0;         // percent
    double highPriorityLoad = 0;   // percent
    double communicationLoad = 0;  // percent
    std::optional<double> maxCommunicationLoad;
};
struct WebCodeBlock {
    std::string type;  // "ob", "fc", "fb", "sfc", "sfb"
    std::uint32_t number = 0;
    std::string name;  // may be empty

    auto operator<=>(const WebCodeBlock&) const = default;
};
// Failsafe.ReadParameters of an F-CPU.
struct WebFailsafe {
    std::string safetyMode;
    std::string type;
    std::string collectiveSignature;  // 8 hex digits; empty when not given
    std::string lastModification;     // as sent; empty when not given
};
// Syslog.Browse.
struct WebSyslog {
    std::vector<std::string> lines;
    std::uint64_t countTotal = 0;
    std::uint64_t countLost = 0;
};

// A module below the station (Modules.Browse) and its state.
struct WebIoModule {
    std::uint32_t hwid = 0;
    std::string name;
    std::string subtype;  // "cpu" for the CPU
    std::optional<WebModuleStatus> status;
    // Why the status is missing.
    std::string problem;
};

// What the run's own session did, when it logged in, for the health
// check's rule that leaves the sensor's own login entries out.
struct WebOwnSession {
    // The newest diagnostic-buffer entry read right after the login: the
    // login's own entry on a controller that writes one.
    std::optional<WebDiagnosticEntry> newestAfterLogin;
    // The controller's clock when the reads ended (Plc.ReadSystemTime, or
    // the buffer's last change where that method is not offered), and the
    // time from sending the reads to the logout's answer on this host's
    // clock: an entry the logout wrote lies within it.
    std::optional<WebTime> readsEnded;
    std::int64_t untilLogoutNanoseconds = 0;
};

// The parts every check's session reads first: the methods offered and the
// CPU's ID (new after each restart); and, when nothing could be read, why.
struct WebSessionFacts {
    std::vector<std::string> methods;
    std::optional<std::string> restartIdentity;
    ListOutcome restartOutcome;
    std::optional<std::string> apiVersion;
    // Set when the session failed as a whole (no connection, the method
    // list not given, the login refused): no part was read.
    std::optional<ControllerFailure> failure;
    // The user the reads ran as: empty for the anonymous user.
    std::string user;
};

// The newest program and configuration changes among the syslog lines read
// (SE_USER_PROGRAM_CHANGED, SE_CFG_DATA_CHANGED), by their time as the
// lines give it; empty: none among them.
struct WebLoggedChanges {
    std::string program;
    std::string configuration;
    std::size_t linesRead = 0;
};

struct WebPostureReading {
    WebSessionFacts session;
    std::optional<std::string> mode;  // as sent: "run", "stop", ...
    ListOutcome modeOutcome;
    std::optional<std::string> modeSelector;  // "run", "stop", "no_switch", "unknown"
    ListOutcome selectorOutcome;
    std::optional<WebCpuType> cpuType;
    ListOutcome cpuTypeOutcome;
    std::optional<WebIdentification> identification;
    ListOutcome identificationOutcome;
    std::optional<std::vector<WebCodeBlock>> codeBlocks;
    ListOutcome codeBlocksOutcome;
    std::optional<WebFailsafe> failsafe;
    ListOutcome failsafeOutcome;
    std::optional<WebLoggedChanges> loggedChanges;
    ListOutcome syslogOutcome;
    // Set when the run logged in.
    std::optional<WebOwnSession> ownSession;
};

struct WebHealthReading {
    WebSessionFacts session;
    std::optional<std::string> mode;
    ListOutcome modeOutcome;
    std::optional<WebDiagnosticBuffer> buffer;
    ListOutcome bufferOutcome;
    std::optional<std::vector<WebLed>> leds;
    ListOutcome ledsOutcome;
    std::optional<std::vector<WebIoModule>> modules;
    ListOutcome modulesOutcome;
    std::optional<WebRuntimeInformation> runtime;
    ListOutcome runtimeOutcome;
    // Set when the run logged in.
    std::optional<WebOwnSession> ownSession;
};

struct WebProgramReading {
    WebSessionFacts session;
    std::optional<std::vector<WebCodeBlock>> codeBlocks;
    ListOutcome codeBlocksOutcome;
    // Set when the run logged in.
    std::optional<WebOwnSession> ownSession;
};

// The reads the checks make through a controller's web server, in the run's
// one session (method list, CPU ID and login before): one batch of the
// check's reads, two for the health check, whose second asks for as many
// diagnostic entries as the first found; then the logout. Each is made once
// per run.
class WebStation {
public:
    virtual ~WebStation() = default;

    virtual WebPostureReading ReadWebPosture() = 0;
    virtual WebHealthReading ReadWebHealth() = 0;
    virtual WebProgramReading ReadWebProgram() = 0;
};

}  // namespace vondrik
