#include "run/command_line_options.h"

#include <optional>
#include <string>
#include <string_view>

#include "checks/content_watch.h"
#include "common/controller_address.h"
#include "common/integer_conversion.h"
#include "common/version.h"
#include "run/web_settings.h"

namespace vondrik {

namespace {

constexpr std::string_view kPluginDialectOption = "--dialect=nagios";
constexpr std::string_view kJsonDialectOption = "--dialect=json";
constexpr std::string_view kEndOfOptions = "--";

// A step waits at most an hour: far longer than any link needs, and within
// the library's range.
constexpr long kMaxStepTimeoutSeconds = 3600;

// Budgets above a day are refused: no run waits that long, and the value
// stays far from any overflow.
constexpr long kMaxTimeoutSeconds = 86400;

// Rack and slot as a rack/slot connection can carry them (3 and 5 bits).
constexpr std::int32_t kMaxRack = 7;
constexpr std::int32_t kMaxSlot = 31;

// Where the usage text starts an option's description.
constexpr std::size_t kUsageDescriptionColumn = 23;

// The options that take their value in the next argument.
bool TakesNextArgument(std::string_view argument) { return argument == "-C" || argument == "-H"; }

// A monitor of the Nagios family reads nothing but the plugin output and its
// exit code, and a collector of the JSON document nothing but that document:
// when any option asks for one of those dialects, before or after the
// rejected one, the rejection is given in it (the plugin line first, as it
// always was).
std::optional<OutputDialect> DialectOfRejection(const std::vector<std::string>& arguments) {
    bool json = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == kEndOfOptions) break;
        if (TakesNextArgument(argument)) {
            ++index;  // the value, whatever it looks like
            continue;
        }
        if (argument == kPluginDialectOption) return OutputDialect::Nagios;
        if (argument == kJsonDialectOption) json = true;
    }
    if (json) return OutputDialect::Json;
    return std::nullopt;
}

CommandLineOptions Rejected(const std::vector<std::string>& arguments, std::string text) {
    CommandLineOptions options;
    options.action = CommandLineOptions::Action::Reject;
    options.errorText = std::move(text);
    // Otherwise in the default Xml dialect, whatever came before.
    if (const std::optional<OutputDialect> dialect = DialectOfRejection(arguments)) options.dialect = *dialect;
    return options;
}

// "15" or "2.5": digits with an optional fraction of up to three digits, more
// than zero; in milliseconds.
std::optional<std::chrono::milliseconds> SecondsOfText(std::string_view text, long maxSeconds) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const std::optional<long> seconds = whole.size() <= 6 ? NumberOf<unsigned>(whole) : std::nullopt;
    if (!seconds) return std::nullopt;
    long milliseconds = *seconds * 1000;
    if (point != std::string_view::npos) {
        const std::optional<unsigned> thousandths = fraction.size() <= 3 ? NumberOf<unsigned>(fraction) : std::nullopt;
        if (!thousandths) return std::nullopt;
        long scale = 100;
        for (const char digit : fraction) {
            milliseconds += (digit - '0') * scale;
            scale /= 10;
        }
    }
    if (milliseconds <= 0 || milliseconds > maxSeconds * 1000) return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

std::optional<CheckKind> CheckOption(std::string_view argument) {
    for (const CheckEntry& entry : Checks()) {
        if (!entry.option.empty() && argument == entry.option) return entry.kind;
    }
    return std::nullopt;
}

std::string_view CheckOptionName(CheckKind check) { return CheckOf(check).option; }

// "Option --accept needs --posture or --program (use --posture --accept or
// --program --accept)": the checks that accept, as the table names them.
std::string AcceptRefusal() {
    std::string needs;
    std::string use;
    for (const CheckEntry& entry : Checks()) {
        if (!entry.accepts) continue;
        if (!needs.empty()) {
            needs += " or ";
            use += " or ";
        }
        needs += entry.option;
        use += std::string(entry.option) + " --accept";
    }
    return "Option --accept needs " + needs + " (use " + use + ")";
}

// "10.00,20.00": the two TSAP texts of a LOGO! connection as a profile
// writes them, each two hex digits, a separator, two hex digits.
std::optional<std::pair<std::string, std::string>> TsapPairOfText(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view local = text.substr(0, comma);
    const std::string_view remote = text.substr(comma + 1);
    const auto isTsap = [](std::string_view tsap) {
        return tsap.size() == 5 && HexDigitValue(tsap[0]) && HexDigitValue(tsap[1]) && HexDigitValue(tsap[3]) &&
               HexDigitValue(tsap[4]);
    };
    if (!isTsap(local) || !isTsap(remote)) return std::nullopt;
    return std::pair{std::string(local), std::string(remote)};
}

std::optional<std::int16_t> ConnectionTypeNamed(std::string_view name) {
    if (name == "PG") return 1;
    if (name == "OP") return 2;
    if (name == "BASIC") return 3;
    return std::nullopt;
}

// What the "=" of an option with a value is followed by, for the text that
// names the right form.
std::string_view ValueName(std::string_view name) {
    if (name == "--dialect") return "NAME";
    if (name == "--directory") return "DIR";
    if (name == "--timeout" || name == "--step-timeout") return "SECONDS";
    if (name == "--host") return "HOST";
    if (name == "--rack" || name == "--slot") return "N";
    if (name == "--connection") return "PG|OP|BASIC";
    if (name == "--logo-tsaps") return "LOCAL,REMOTE";
    if (name == "--route") return "web|s7comm";
    if (name == "--user") return "NAME";
    if (name == "--password-file" || name == "--ca-file") return "PATH";
    if (name == "--tls-pin") return "HEX";
    if (name == "--language") return "TAG";
    if (name == "--content-budget") return "N";
    return "VALUE";
}

// One option, applied to options; the text of the rejection when its value
// is not valid. Sets known to false for an argument that is no option.
// The options with a value, one function each: each checks its value,
// stores it in the options and returns nullopt, or returns the refusal's
// text and leaves the options as they were.
using ValueOption = std::optional<std::string> (*)(CommandLineOptions& options, std::string_view name,
                                                   std::string_view value);

std::optional<std::string> ApplyDialect(CommandLineOptions& options, std::string_view, std::string_view value) {
    const std::optional<OutputDialect> dialect = DialectNamed(value);
    if (!dialect) return "Unknown output dialect \"" + std::string(value) + "\" (use " + DialectNameList() + ")";
    options.dialect = *dialect;
    return std::nullopt;
}

std::optional<std::string> ApplyDirectory(CommandLineOptions& options, std::string_view, std::string_view value) {
    if (value.empty()) return "Option -C needs a directory (use -C DIR or --directory=DIR)";
    options.directory = value;
    return std::nullopt;
}

std::optional<std::string> ApplyTimeBudget(CommandLineOptions& options, std::string_view, std::string_view value) {
    const std::optional<std::chrono::milliseconds> budget = SecondsOfText(value, kMaxTimeoutSeconds);
    if (!budget) {
        return "Invalid time budget \"" + std::string(value) +
               "\" (use --timeout=SECONDS, more than 0, such as 14 or 2.5)";
    }
    options.timeBudget = *budget;
    return std::nullopt;
}

std::optional<std::string> ApplyStepBound(CommandLineOptions& options, std::string_view, std::string_view value) {
    const std::optional<std::chrono::milliseconds> bound = SecondsOfText(value, kMaxStepTimeoutSeconds);
    if (!bound) {
        return "Invalid step time bound \"" + std::string(value) +
               "\" (use --step-timeout=SECONDS, more than 0 and at most 3600, such as 3 or 0.5)";
    }
    options.stepBounds = StepBounds{*bound, *bound};
    return std::nullopt;
}

std::optional<std::string> ApplyHost(CommandLineOptions& options, std::string_view, std::string_view value) {
    // Checked here, before anything is looked up or connected to: a text
    // that cannot be an address is refused at once.
    std::string problem;
    if (!ParseControllerAddress(value, problem)) {
        return "Invalid controller address \"" + std::string(value) + "\"" + problem;
    }
    options.controller.host = value;
    return std::nullopt;
}

std::optional<std::string> ApplyRackOrSlot(CommandLineOptions& options, std::string_view name, std::string_view value) {
    const bool rack = name == "--rack";
    const std::int32_t highest = rack ? kMaxRack : kMaxSlot;
    const std::optional<std::int32_t> number = value.size() <= 2 ? NumberOf<std::int32_t>(value) : std::nullopt;
    if (!number || *number < 0 || *number > highest) {
        return std::string("Invalid ") + (rack ? "rack" : "slot") + " \"" + std::string(value) + "\" (use " +
               std::string(name) + "=N, N from 0 to " + std::to_string(highest) + ")";
    }
    (rack ? options.controller.rack : options.controller.slot) = *number;
    return std::nullopt;
}

std::optional<std::string> ApplyConnectionType(CommandLineOptions& options, std::string_view, std::string_view value) {
    const std::optional<std::int16_t> type = ConnectionTypeNamed(value);
    if (!type) return "Invalid connection type \"" + std::string(value) + "\" (use --connection=PG, OP or BASIC)";
    options.controller.connectionType = *type;
    return std::nullopt;
}

std::optional<std::string> ApplyLogoTsaps(CommandLineOptions& options, std::string_view, std::string_view value) {
    std::optional<std::pair<std::string, std::string>> tsaps = TsapPairOfText(value);
    if (!tsaps) {
        return "Invalid LOGO! TSAPs \"" + std::string(value) +
               "\" (use --logo-tsaps=LOCAL,REMOTE, each as in the profile, such as 10.00,20.00)";
    }
    options.controller.logoTsaps = std::move(tsaps);
    return std::nullopt;
}

std::optional<std::string> ApplyRoute(CommandLineOptions& options, std::string_view, std::string_view value) {
    const std::optional<ControllerRoute> route = ControllerRouteNamed(value);
    if (!route) return "Unknown route \"" + std::string(value) + "\" (use --route=web or --route=s7comm)";
    options.controller.route = *route;
    return std::nullopt;
}

std::optional<std::string> ApplyUser(CommandLineOptions& options, std::string_view, std::string_view value) {
    if (value.empty()) return "Option --user needs a name (use --user=NAME)";
    options.controller.user = value;
    return std::nullopt;
}

// A culture name as the controllers take it ("de-DE", "en-US"): letters,
// digits and hyphens.
std::optional<std::string> ApplyLanguage(CommandLineOptions& options, std::string_view, std::string_view value) {
    const bool valid = !value.empty() && value.size() <= 35 && value.front() != '-' && value.back() != '-' &&
                       value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-") ==
                           std::string_view::npos;
    if (!valid) {
        return "Invalid language \"" + std::string(value) +
               "\" (use --language=TAG with a culture name such as de-DE or en-US)";
    }
    options.controller.language = value;
    return std::nullopt;
}

std::optional<std::string> ApplyPath(CommandLineOptions& options, std::string_view name, std::string_view value) {
    if (value.empty()) return "Option " + std::string(name) + " needs a file (use " + std::string(name) + "=PATH)";
    (name == "--ca-file" ? options.controller.caFile : options.controller.passwordFile) = value;
    return std::nullopt;
}

std::optional<std::string> ApplyTlsPin(CommandLineOptions& options, std::string_view, std::string_view value) {
    const std::optional<std::string> pin = TlsPinOfText(value);
    if (!pin) {
        return "Invalid certificate fingerprint \"" + std::string(value) +
               "\" (use --tls-pin=HEX: the 64 hex digits of the SHA-256 fingerprint that --show-certificate "
               "prints, colons optional)";
    }
    options.controller.tlsPin = *pin;
    return std::nullopt;
}

std::optional<std::string> ApplyContentBudget(CommandLineOptions& options, std::string_view, std::string_view value) {
    const std::optional<std::int64_t> budget = value.size() <= 7 ? NumberOf<std::int64_t>(value) : std::nullopt;
    if (!budget || *budget < 1 || *budget > kMostContentBudget) {
        return "Invalid content budget \"" + std::string(value) +
               "\" (use --content-budget=N, N round trips from 1 to " + std::to_string(kMostContentBudget) + ")";
    }
    options.contentBudget = *budget;
    return std::nullopt;
}

constexpr struct {
    std::string_view name;
    ValueOption apply;
} kValueOptions[] = {
    {"--dialect", ApplyDialect},
    {"--directory", ApplyDirectory},
    {"--timeout", ApplyTimeBudget},
    {"--step-timeout", ApplyStepBound},
    {"--host", ApplyHost},
    {"--rack", ApplyRackOrSlot},
    {"--slot", ApplyRackOrSlot},
    {"--connection", ApplyConnectionType},
    {"--logo-tsaps", ApplyLogoTsaps},
    {"--route", ApplyRoute},
    {"--user", ApplyUser},
    {"--password-file", ApplyPath},
    {"--ca-file", ApplyPath},
    {"--tls-pin", ApplyTlsPin},
    {"--language", ApplyLanguage},
    {"--content-budget", ApplyContentBudget},
};

ValueOption ValueOptionNamed(std::string_view name) {
    for (const auto& entry : kValueOptions) {
        if (entry.name == name) return entry.apply;
    }
    return nullptr;
}

class OptionReader {
public:
    explicit OptionReader(CommandLineOptions& options) : options_(options) {}

    // Applies argument (with next, the following argument, for "-C" and
    // "-H"); true when the following argument was taken too.
    std::optional<std::string> Apply(std::string_view argument, const std::string* next, bool& tookNext, bool& known);

private:
    std::optional<std::string> ApplyValue(std::string_view name, std::string_view value, bool& known);

    CommandLineOptions& options_;
};

std::optional<std::string> OptionReader::Apply(std::string_view argument, const std::string* next, bool& tookNext,
                                               bool& known) {
    known = true;
    tookNext = false;
    if (TakesNextArgument(argument)) {
        tookNext = next != nullptr;
        const std::string_view value = next == nullptr ? std::string_view() : std::string_view(*next);
        if (argument == "-C") return ApplyValue("--directory", value, known);
        return ApplyValue("--host", value, known);
    }
    if (argument == "--help") {
        options_.action = CommandLineOptions::Action::Help;
        return std::nullopt;
    }
    if (argument == "--version") {
        options_.action = CommandLineOptions::Action::Version;
        return std::nullopt;
    }
    if (const std::optional<CheckKind> check = CheckOption(argument)) {
        // One run, one check: a second, other check option is a mistake in
        // the command, not a choice to guess at.
        if (options_.check != CheckKind::Flags && options_.check != *check) {
            return "Options " + std::string(CheckOptionName(options_.check)) + " and " + std::string(argument) +
                   " cannot be given together (use one of --posture, --program and --health)";
        }
        options_.check = *check;
        return std::nullopt;
    }
    if (argument == "--accept") {
        options_.accept = true;
        return std::nullopt;
    }
    if (argument == "--show-certificate") {
        options_.showCertificate = true;
        return std::nullopt;
    }
    // A password is never taken from the command line (other users see it
    // in the process list), and the refusal does not repeat it.
    if (argument == "--password" || argument.starts_with("--password=")) {
        return std::string(
            "Option --password is not offered: the password is read from a file only readable by "
            "you (use --password-file=PATH)");
    }
    if (argument == "--content") {
        options_.content = true;
        return std::nullopt;
    }
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    if (!argument.starts_with("--")) {
        known = false;
        return std::nullopt;
    }
    if (equals == std::string_view::npos) {
        // "--timeout 5": a known option whose value lacks its "=".
        known = ValueOptionNamed(name) != nullptr;
        if (!known) return std::nullopt;
        return "Option " + std::string(name) + " needs its value after \"=\" (use " + std::string(name) + "=" +
               std::string(ValueName(name)) + ")";
    }
    return ApplyValue(name, argument.substr(equals + 1), known);
}

std::optional<std::string> OptionReader::ApplyValue(std::string_view name, std::string_view value, bool& known) {
    const ValueOption apply = ValueOptionNamed(name);
    known = apply != nullptr;
    if (!known) return std::nullopt;
    return apply(options_, name, value);
}

}  // namespace

CommandLineOptions ParseCommandLineOptions(const std::vector<std::string>& arguments) {
    CommandLineOptions options;
    OptionReader reader(options);
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (optionsEnded) {
            options.arguments.push_back(argument);
            continue;
        }
        if (argument == kEndOfOptions) {
            optionsEnded = true;
            continue;
        }
        const std::string* next = index + 1 < arguments.size() ? &arguments[index + 1] : nullptr;
        bool tookNext = false;
        bool known = false;
        const std::optional<std::string> rejection = reader.Apply(argument, next, tookNext, known);
        if (rejection) return Rejected(arguments, *rejection);
        if (tookNext) ++index;
        if (known) {
            if (options.action != CommandLineOptions::Action::Run) {
                options.arguments.clear();
                return options;
            }
            continue;
        }
        // An unknown "--" option is a mistake wherever it stands before "--"
        // ("--postur" after the profile would otherwise run the flag check).
        if (argument.starts_with("--")) {
            return Rejected(arguments, "Unknown option \"" + argument + "\" (use --dialect=NAME, --help or --version)");
        }
        options.arguments.push_back(argument);
    }
    if (options.accept && !CheckOf(options.check).accepts) {
        return Rejected(arguments, AcceptRefusal());
    }
    if (options.content && options.check != CheckKind::Program) {
        return Rejected(arguments, "Option --content needs --program (use --program --content)");
    }
    if (options.contentBudget && !options.content) {
        return Rejected(arguments,
                        "Option --content-budget needs --content (use --program --content --content-budget=N)");
    }
    // The block selection follows the profile; without a profile file (-H
    // and a first argument with "=") it is the first argument.
    const bool withoutProfile = !options.controller.host.empty() && !options.arguments.empty() &&
                                options.arguments.front().find('=') != std::string::npos;
    const std::size_t selectionIndex = withoutProfile ? 0 : 1;
    if (!CheckOf(options.check).takesBlock && options.arguments.size() > selectionIndex &&
        options.arguments[selectionIndex].find('=') != std::string::npos) {
        const std::string option(CheckOptionName(options.check));
        const std::string form = withoutProfile ? " -H HOST" : " PROFILE";
        return Rejected(arguments, "Option " + option + " takes no block selection, but \"" +
                                       options.arguments[selectionIndex] + "\" was given (use " + option + form + ")");
    }
    return options;
}

std::vector<std::string> UsageLines() {
    std::vector<std::string> lines = {
        "Usage: vondrik [OPTIONS] PROFILE BLOCK [TEXT...]",
        "       vondrik [OPTIONS] --posture PROFILE BLOCK",
        "       vondrik [OPTIONS] --program PROFILE",
        "       vondrik [OPTIONS] --health PROFILE",
        "       vondrik [OPTIONS] -H HOST [BLOCK]     (no profile file)",
        "",
        "Reads an S7 PLC or LOGO! controller and reports channels and a message",
        "on standard output: the eight flag bits of one program block, or with",
        "--posture, --program or --health what those options name.",
        "",
        "Arguments (up to five; empty ones are skipped):",
        "  PROFILE   profile file in the current directory, such as Press3.Prf",
        "  BLOCK     block type, \"=\", number and \",\", such as DB=20,",
        "            (types OB FB FC DB SFB SFC SDB)",
        "  TEXT      further arguments, shown only in the trace",
        "",
        "Options (anywhere before \"--\"):",
    };
    for (const DialectEntry& entry : Dialects()) {
        std::string line = "  --dialect=" + std::string(entry.name);
        line.resize(kUsageDescriptionColumn, ' ');
        lines.push_back(line + std::string(entry.summary));
    }
    const std::vector<std::string> rest = {
        "  -C DIR, --directory=DIR",
        "                       run as if started in DIR: the profile, the",
        "                       baselines and Profiler.Trc are there",
        "  -H HOST, --host=HOST[:PORT]",
        "                       the controller's address (IPv6 in brackets before",
        "                       a port); the profile file is then optional",
        "  --rack=N, --slot=N   rack and slot (default 0 and 2 without profile)",
        "  --connection=PG|OP|BASIC",
        "                       connection type (default PG)",
        "  --logo-tsaps=LOCAL,REMOTE",
        "                       a LOGO! by its TSAPs, such as 10.00,20.00",
        "  --route=web|s7comm   S7-1200/1500 through their web server (HTTPS,",
        "                       port 443), or S7comm (the default)",
        "  --ca-file=PATH, --tls-pin=HEX",
        "                       web route: trust the CA file, or the certificate",
        "                       with this SHA-256 fingerprint",
        "  --show-certificate   web route: show the certificate to pin, ask nothing",
        "  --user=NAME --password-file=PATH",
        "                       web route: log in (the file readable by you alone)",
        "  --language=TAG       web route: the controller's texts in this language",
        "                       (de-DE, en-US; default: the project's first)",
        "  --timeout=SECONDS    the whole run ends within SECONDS (default: every",
        "                       step at its bound and a second; 15 for the flags)",
        "  --step-timeout=SECONDS",
        "                       each connection attempt and each request gives",
        "                       up after SECONDS (default 3)",
        "  --posture            CPU mode, protection and changes of the program",
        "                       against a baseline, for the block",
        "  --program            every block of the program against a baseline",
        "  --health             CPU mode, fault LEDs, forcing, cycle time and the",
        "                       diagnostic events new since the last run",
        "                       (PROFILE only, no BLOCK)",
        "  --accept             with --posture or --program: record the reading",
        "                       as the baseline",
        "  --content            with --program: each block's body read and hashed,",
        "                       compared with the hash the baseline accepted",
        "  --content-budget=N   round trips a --content run spends on bodies",
        "                       (default 1000)",
        "  --help               this text",
        "  --version            the version",
        "  --                   end of the options",
        "",
        "Profile keys (at the start of a line):",
        "  IP-Addr....: SPS-Rack...: SPS-Slot...: SPS-Type...: SPS-ConTyp.:",
        "  SPS-Local..: SPS-Remote.: SPS-Profile: Description:",
        "  SPS-Route..: Web-CA-File: Web-TLS-Pin: Web-User...: Web-PwdFile:",
        "  and \"* DB.20: text\" lines describing single blocks.",
        "",
        "When the command line contains \"Profiler.Prf\", every step is traced",
        "to Profiler.Trc in the current directory.",
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

std::string VersionLine() {
    return std::string(kProgramName) + " " + std::string(kProgramVersion) + " (" + std::string(kBuildDate) + ")";
}

}  // namespace vondrik
