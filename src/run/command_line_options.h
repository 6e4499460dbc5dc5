// The options, wherever they stand before "--": the output dialect, the base
// directory, the run's time budget, the check, the controller, the admin's
// thresholds, the usage text and the version. They are not counted among the
// run's five arguments, and an option's value is no argument either.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checks/alarm_range.h"
#include "common/controller_address.h"
#include "plc/time_bounds.h"
#include "report/dialects.h"
#include "run/check_table.h"

namespace vondrik {

// The controller as the command line names it; each setting given wins over
// the profile's.
struct ControllerOptions {
    // "-H HOST" or "--host=HOST[:PORT]": the address, as the library takes
    // it. With it the profile file is optional.
    std::string host;
    std::optional<std::int32_t> rack;            // "--rack=N", 0..7
    std::optional<std::int32_t> slot;            // "--slot=N", 0..31
    std::optional<std::int16_t> connectionType;  // "--connection=PG|OP|BASIC": 1, 2, 3
    // "--logo-tsaps=LOCAL,REMOTE": a LOGO! reached by these TSAP texts.
    std::optional<std::pair<std::string, std::string>> logoTsaps;
    // "--route=web|s7comm": how the controller is reached; none: the
    // profile's "SPS-Route..: ", else S7comm.
    std::optional<ControllerRoute> route;
    // The web route's login and trust; each wins over its profile key.
    std::string user;          // "--user=NAME"; empty: no login
    std::string passwordFile;  // "--password-file=PATH"
    std::string caFile;        // "--ca-file=PATH"
    std::string tlsPin;        // "--tls-pin=HEX": 64 hex digits, lower case, no colons
    // "--language=TAG": the culture of the controller's texts ("de-DE");
    // empty: the project's first language.
    std::string language;
};

// "-w LABEL=RANGE" or "-c LABEL=RANGE": the admin's range for one channel.
struct ThresholdOption {
    std::string label;
    bool critical = false;  // -c; otherwise -w
    AlarmRange range;
};

struct CommandLineOptions {
    enum class Action {
        Run,      // run the sensor with the remaining arguments
        Help,     // print the usage text
        Version,  // print the version line
        Reject,   // write errorText as an Xml error document, or as the plugin
                  // line when "--dialect=nagios" is among the options
    };

    Action action = Action::Run;
    OutputDialect dialect = OutputDialect::Xml;
    std::string errorText;
    // "-C DIR" or "--directory=DIR": the run behaves as if started in DIR.
    // Empty: the current directory.
    std::string directory;
    // "-t SECONDS" or "--timeout=SECONDS": the whole run ends within this time. None: the
    // check's default budget (DefaultTimeBudget).
    std::optional<std::chrono::milliseconds> timeBudget;
    // "--step-timeout=SECONDS": each connection attempt and each request to
    // the controller gives up after this time (3 s without it).
    StepBounds stepBounds;
    // "--posture", "--program", "--health" (or its parts "--health=state"
    // and "--health=events"): the check instead of the flag channels (one of
    // them; two different ones are refused); "--accept" (with --posture or
    // --program): the reading becomes the new baseline.
    CheckKind check = CheckKind::Flags;
    bool accept = false;
    // "--content" (with --program): each block's body read and hashed too;
    // "--content-budget=N": the round trips a run may spend on it.
    bool content = false;
    std::optional<std::int64_t> contentBudget;
    ControllerOptions controller;
    // "--show-certificate": the web server's certificate is shown (subject,
    // validity, fingerprint) and nothing is asked of the controller.
    bool showCertificate = false;
    // "-w"/"--warning" and "-c"/"--critical", in their order; only labels
    // the check takes thresholds for (CheckEntry::thresholdLabels).
    std::vector<ThresholdOption> thresholds;
    // The run's arguments: every argument that is no option (and every one
    // after "--"), unchanged, in their order.
    std::vector<std::string> arguments;
};

// Reads the options wherever they stand up to "--" (the first of -h/--help
// and -V/--version ends the reading): a known option after the profile is
// taken as if written before it. An option with a value takes it after "="
// or as the next argument ("--timeout=5", "--timeout 5", "-t 5"); that
// argument is then no argument of the run, whatever it looks like. An
// unknown "--" argument anywhere before "--", an option with a value it
// cannot take or without one, two different check options, "--accept"
// without a check that keeps a baseline, a threshold for a label the check
// does not take one for (or, in the Xml dialect, with a range PRTG cannot
// state), and a block selection for a check that takes none (with or
// without a profile file) reject the command line.
CommandLineOptions ParseCommandLineOptions(const std::vector<std::string>& arguments);

// The usage text, one entry per line, and the version line.
std::vector<std::string> UsageLines();
std::string VersionLine();

}  // namespace vondrik
