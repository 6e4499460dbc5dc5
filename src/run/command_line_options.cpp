#include "run/command_line_options.h"

#include <optional>
#include <string>
#include <string_view>

#include "checks/alarm_range.h"
#include "checks/content_watch.h"
#include "common/controller_address.h"
#include "common/integer_conversion.h"
#include "common/version.h"
#include "run/web_settings.h"

namespace vondrik {

namespace {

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

std::optional<OutputDialect> DialectOfRejection(const std::vector<std::string>& arguments);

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
    // Without a point, find gives npos and substr(0, npos) is the whole text, so "15" takes the
    // same path as "15.0" up to the fraction.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Six digits at most keep the product below in range even where long has 32 bits: 999999 *
    // 1000 is 999,999,000. The actual limit is applied at the end.
    const std::optional<long> seconds = whole.size() <= 6 ? NumberOf<unsigned>(whole) : std::nullopt;
    if (!seconds) return std::nullopt;
    long milliseconds = *seconds * 1000;
    if (point != std::string_view::npos) {
        // The parsed number serves only as a check that the fraction is numeric; its value is not
        // used, because "5" and "500" mean the same fraction but parse differently.
        const std::optional<unsigned> thousandths = fraction.size() <= 3 ? NumberOf<unsigned>(fraction) : std::nullopt;
        if (!thousandths) return std::nullopt;
        // The first digit counts hundreds of milliseconds, the next tens, the third ones. "2.5"
        // gives 2000 + 5 * 100 = 2500, and "0.05" gives 0 + 0 * 100 + 5 * 10 = 50.
        long scale = 100;
        for (const char digit : fraction) {
            milliseconds += (digit - '0') * scale;
            scale /= 10;
        }
    }
    // Checked on the sum, so that "0.5" passes although its whole part is zero while "0.0" fails,
    // and "3600.001" is over a limit of 3600 seconds.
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
    // Splits at the first comma. A further comma stays in the remote part and makes it longer than
    // the five characters isTsap accepts.
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view local = text.substr(0, comma);
    const std::string_view remote = text.substr(comma + 1);
    const auto isTsap = [](std::string_view tsap) {
        // The size is tested first because the indexing after it relies on five characters.
        // Position 2 is left unchecked, so a separator other than "." passes as well.
        return tsap.size() == 5 && HexDigitValue(tsap[0]) && HexDigitValue(tsap[1]) && HexDigitValue(tsap[3]) &&
               HexDigitValue(tsap[4]);
    };
    if (!isTsap(local) || !isTsap(remote)) return std::nullopt;
    return std::pair{std::string(local), std::string(remote)};
}

// Like the dialects, the names must match exactly, in capitals. The numbers go unchanged into the
// controller options.
std::optional<std::int16_t> ConnectionTypeNamed(std::string_view name) {
    if (name == "PG") return 1;
    if (name == "OP") return 2;
    if (name == "BASIC") return 3;
    return std::nullopt;
}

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
               "\" (use --timeout=SECONDS or -t SECONDS, more than 0, such as 14 or 2.5)";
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

// "-w cycle_time_max=200" or "--critical=new_error_events=5:": the label and
// its range; which labels take one is checked once the check is known.
std::optional<std::string> ApplyThreshold(CommandLineOptions& options, std::string_view name, std::string_view value) {
    const bool critical = name == "--critical";
    const std::string_view shortName = critical ? "-c" : "-w";
    const std::size_t equals = value.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        return "Invalid threshold \"" + std::string(value) + "\" (use " + std::string(shortName) +
               " LABEL=RANGE, such as " + std::string(shortName) + " cycle_time_max=200)";
    }
    const std::string_view label = value.substr(0, equals);
    const std::string_view rangeText = value.substr(equals + 1);
    const std::optional<AlarmRange> range = AlarmRangeOfText(rangeText);
    if (!range) {
        return "Invalid range \"" + std::string(rangeText) + "\" for " + std::string(label) +
               " (use whole numbers in the range form 10, 10:, ~:10, 10:20 or @10:20)";
    }
    options.thresholds.push_back({std::string(label), critical, *range});
    return std::nullopt;
}

// The options without a value, one function each, as the value options.
using FlagOption = void (*)(CommandLineOptions& options);

void ApplyHelp(CommandLineOptions& options) { options.action = CommandLineOptions::Action::Help; }
void ApplyVersion(CommandLineOptions& options) { options.action = CommandLineOptions::Action::Version; }
void ApplyAccept(CommandLineOptions& options) { options.accept = true; }
void ApplyShowCertificate(CommandLineOptions& options) { options.showCertificate = true; }
void ApplyContent(CommandLineOptions& options) { options.content = true; }

// Every option but the check options (which come from the table of checks):
// its long name, its short name (empty: none), and either the name of its
// value and the function that takes the value, or the function of a flag.
// An option with a value takes it after "=" or in the next argument
// ("--timeout=5", "--timeout 5"); a short one in the next argument ("-t 5").
struct OptionEntry {
    std::string_view name;
    std::string_view shortName;
    std::string_view valueName;
    ValueOption applyValue;
    FlagOption applyFlag;
};

constexpr OptionEntry kOptions[] = {
    {"--dialect", "", "NAME", ApplyDialect, nullptr},
    {"--directory", "-C", "DIR", ApplyDirectory, nullptr},
    {"--timeout", "-t", "SECONDS", ApplyTimeBudget, nullptr},
    {"--step-timeout", "", "SECONDS", ApplyStepBound, nullptr},
    {"--host", "-H", "HOST", ApplyHost, nullptr},
    {"--rack", "", "N", ApplyRackOrSlot, nullptr},
    {"--slot", "", "N", ApplyRackOrSlot, nullptr},
    {"--connection", "", "TYPE", ApplyConnectionType, nullptr},
    {"--logo-tsaps", "", "LOCAL,REMOTE", ApplyLogoTsaps, nullptr},
    {"--route", "", "ROUTE", ApplyRoute, nullptr},
    {"--user", "", "NAME", ApplyUser, nullptr},
    {"--password-file", "", "PATH", ApplyPath, nullptr},
    {"--ca-file", "", "PATH", ApplyPath, nullptr},
    {"--tls-pin", "", "HEX", ApplyTlsPin, nullptr},
    {"--language", "", "TAG", ApplyLanguage, nullptr},
    {"--content-budget", "", "N", ApplyContentBudget, nullptr},
    {"--warning", "-w", "LABEL=RANGE", ApplyThreshold, nullptr},
    {"--critical", "-c", "LABEL=RANGE", ApplyThreshold, nullptr},
    {"--accept", "", "", nullptr, ApplyAccept},
    {"--show-certificate", "", "", nullptr, ApplyShowCertificate},
    {"--content", "", "", nullptr, ApplyContent},
    {"--help", "-h", "", nullptr, ApplyHelp},
    {"--version", "-V", "", nullptr, ApplyVersion},
};

const OptionEntry* OptionNamed(std::string_view name) {
    for (const OptionEntry& entry : kOptions) {
        if (entry.name == name || (!entry.shortName.empty() && entry.shortName == name)) return &entry;
    }
    return nullptr;
}

// One argument as an option: the entry it names, the value given after "="
// (long options only), and whether it is a short option.
struct OptionWord {
    const OptionEntry* entry = nullptr;
    std::optional<std::string_view> value;
};

OptionWord OptionWordOf(std::string_view argument) {
    OptionWord word;
    if (argument.starts_with("--")) {
        const std::size_t equals = argument.find('=');
        word.entry = OptionNamed(argument.substr(0, equals));
        if (equals != std::string_view::npos) word.value = argument.substr(equals + 1);
    } else if (argument.size() == 2 && argument.front() == '-') {
        word.entry = OptionNamed(argument);
    }
    return word;
}

// True when word is an option with a value that takes it from the next
// argument.
bool TakesNextArgument(const OptionWord& word) {
    return word.entry != nullptr && word.entry->applyValue != nullptr && !word.value;
}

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
        const OptionWord word = OptionWordOf(argument);
        if (word.entry == nullptr || word.entry->name != "--dialect") {
            if (TakesNextArgument(word)) ++index;  // the value, whatever it looks like
            continue;
        }
        const std::optional<std::string_view> value =
            word.value
                ? word.value
                : (index + 1 < arguments.size() ? std::optional<std::string_view>(arguments[index + 1]) : std::nullopt);
        if (!word.value) ++index;
        if (!value) continue;
        const std::optional<OutputDialect> dialect = DialectNamed(*value);
        if (dialect == OutputDialect::Nagios) return OutputDialect::Nagios;
        if (dialect == OutputDialect::Json) json = true;
    }
    if (json) return OutputDialect::Json;
    return std::nullopt;
}

// "Option --timeout needs a value (use --timeout=SECONDS or -t SECONDS)".
std::string ValueMissing(const OptionEntry& entry) {
    std::string forms = std::string(entry.name) + "=" + std::string(entry.valueName);
    forms += " or " + std::string(entry.shortName.empty() ? entry.name : entry.shortName) + " " +
             std::string(entry.valueName);
    return "Option " + std::string(entry.name) + " needs a value (use " + forms + ")";
}

// The health check's parts: "--health=state" and "--health=events" are
// check options of their own; any other value is a slip.
std::optional<std::string> HealthPartRefusal(std::string_view argument) {
    if (!argument.starts_with("--health=")) return std::nullopt;
    return "Unknown part of the health check \"" + std::string(argument.substr(9)) +
           "\" (use --health, --health=state or --health=events)";
}

class OptionReader {
public:
    // Keeps a reference, so the options passed in must outlive the reader.
    explicit OptionReader(CommandLineOptions& options) : options_(options) {}

    // Applies argument (with next, the following argument, for an option
    // that takes its value there); tookNext is set when it did, known when
    // the argument is an option.
    std::optional<std::string> Apply(std::string_view argument, const std::string* next, bool& tookNext, bool& known);

private:
    CommandLineOptions& options_;
};

std::optional<std::string> OptionReader::Apply(std::string_view argument, const std::string* next, bool& tookNext,
                                               bool& known) {
    known = true;
    tookNext = false;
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
    if (std::optional<std::string> refusal = HealthPartRefusal(argument)) return refusal;
    // A password is never taken from the command line (other users see it
    // in the process list), and the refusal does not repeat it.
    if (argument == "--password" || argument.starts_with("--password=")) {
        return std::string(
            "Option --password is not offered: the password is read from a file only readable by "
            "you (use --password-file=PATH)");
    }
    const OptionWord word = OptionWordOf(argument);
    if (word.entry == nullptr) {
        known = false;
        return std::nullopt;
    }
    const OptionEntry& entry = *word.entry;
    if (entry.applyFlag != nullptr) {
        if (word.value)
            return "Option " + std::string(entry.name) + " takes no value (use " + std::string(entry.name) + ")";
        entry.applyFlag(options_);
        return std::nullopt;
    }
    if (word.value) return entry.applyValue(options_, entry.name, *word.value);
    if (next == nullptr) return ValueMissing(entry);
    tookNext = true;
    return entry.applyValue(options_, entry.name, *next);
}

// The labels that take a threshold with the run's check, for the refusal's
// text: "cycle_time_max, cycle_time_min, ...".
std::string ThresholdLabelList(CheckKind check) {
    std::string list;
    for (const std::string_view label : CheckOf(check).thresholdLabels) {
        list += (list.empty() ? "" : ", ") + std::string(label);
    }
    return list;
}

bool TakesThreshold(CheckKind check, std::string_view label) {
    for (const std::string_view known : CheckOf(check).thresholdLabels) {
        if (known == label) return true;
    }
    return false;
}

// A threshold for a label the run's check does not report, or one the
// dialect cannot state, is refused: the admin would otherwise believe in an
// alarm that never comes.
std::optional<std::string> ThresholdRefusal(const CommandLineOptions& options) {
    for (const ThresholdOption& threshold : options.thresholds) {
        const std::string option = threshold.critical ? "-c" : "-w";
        if (!TakesThreshold(options.check, threshold.label)) {
            const std::string labels = ThresholdLabelList(options.check);
            const std::string check = options.check == CheckKind::Flags ? std::string("the flag check")
                                                                        : std::string(CheckOptionName(options.check));
            return "Label \"" + threshold.label + "\" of " + option + " takes no threshold with " + check +
                   (labels.empty() ? " (no label does)" : " (use one of " + labels + ")");
        }
        if (options.dialect == OutputDialect::Xml && threshold.range.inside) {
            return "The range \"" + threshold.range.Text() + "\" of " + threshold.label +
                   " alarms inside, which PRTG's limits cannot state (use a range without @)";
        }
    }
    return std::nullopt;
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
    if (const std::optional<std::string> refusal = ThresholdRefusal(options)) return Rejected(arguments, *refusal);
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
    // In the Monitoring Plugins' sections: the version, what the plugin does,
    // the usage, the options, the thresholds, the time budget. No line holds
    // a "|": a monitor that runs "--help" as a check (Checkmk's MRPE does on
    // a mistyped line) would read what follows as performance data.
    std::vector<std::string> lines = {
        VersionLine(),
        "",
        "Reads an S7 PLC or LOGO! controller and reports channels and a message",
        "on standard output: the eight flag bits of one program block, or with",
        "--posture, --program or --health what those options name.",
        "",
        "Usage: vondrik [OPTIONS] PROFILE BLOCK [TEXT...]",
        "       vondrik [OPTIONS] --posture PROFILE BLOCK",
        "       vondrik [OPTIONS] --program PROFILE",
        "       vondrik [OPTIONS] --health[=state or =events] PROFILE",
        "       vondrik [OPTIONS] -H HOST [BLOCK]     (no profile file)",
        "",
        "Arguments (up to five; empty ones are skipped; an option's value is none):",
        "  PROFILE   profile file in the current directory, such as Press3.Prf",
        "  BLOCK     block type, \"=\", number and \",\", such as DB=20,",
        "            (types OB FB FC DB SFB SFC SDB)",
        "  TEXT      further arguments, shown only in the trace",
        "",
        "Options (anywhere before \"--\"; a value after \"=\" or as the next argument):",
        "  -h, --help           this text",
        "  -V, --version        the version",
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
        "  --connection=TYPE    connection type PG, OP or BASIC (default PG)",
        "  --logo-tsaps=LOCAL,REMOTE",
        "                       a LOGO! by its TSAPs, such as 10.00,20.00",
        "  --route=ROUTE        web: S7-1200/1500 through their web server (HTTPS,",
        "                       port 443); s7comm: S7comm (the default)",
        "  --ca-file=PATH, --tls-pin=HEX",
        "                       web route: trust the CA file, or the certificate",
        "                       with this SHA-256 fingerprint",
        "  --show-certificate   web route: show the certificate to pin, ask nothing",
        "  --user=NAME --password-file=PATH",
        "                       web route: log in (the file readable by you alone)",
        "  --language=TAG       web route: the controller's texts in this language",
        "                       (de-DE, en-US; default: the project's first)",
        "  -t SECONDS, --timeout=SECONDS",
        "                       the whole run ends within SECONDS (see Time budget)",
        "  --step-timeout=SECONDS",
        "                       each connection attempt and each request gives",
        "                       up after SECONDS (default 3)",
        "  -w LABEL=RANGE, --warning=LABEL=RANGE",
        "  -c LABEL=RANGE, --critical=LABEL=RANGE",
        "                       WARNING or CRITICAL when the channel of that",
        "                       performance-data label lies in RANGE's alarm",
        "                       (see Thresholds); repeatable",
        "  --posture            CPU mode, protection and changes of the program",
        "                       against a baseline, for the block",
        "  --program            every block of the program against a baseline",
        "  --health             CPU mode, fault LEDs, forcing, cycle time and the",
        "                       diagnostic events new since the last run",
        "                       (PROFILE only, no BLOCK)",
        "  --health=state       the lasting part alone: CPU mode, fault LEDs,",
        "                       forcing, cycle time, minutes since the restart",
        "  --health=events      the new diagnostic events alone",
        "  --accept             with --posture or --program: record the reading",
        "                       as the baseline",
        "  --content            with --program: each block's body read and hashed,",
        "                       compared with the hash the baseline accepted",
        "  --content-budget=N   round trips a --content run spends on bodies",
        "                       (default 1000)",
        "  --                   end of the options",
        "",
        "Thresholds (the Monitoring Plugins' range form, whole numbers):",
        "  10 alarms outside 0 to 10, 10: below 10, ~:10 above 10, 10:20 outside",
        "  10 to 20, @10:20 inside 10 to 20. A range replaces the channel's fixed",
        "  alarm; a warning range alone leaves it without an error. Labels:",
        "  --health and --health=state: cycle_time_max, cycle_time_min,",
        "  fault_leds, minutes_since_restart; --health and --health=events:",
        "  new_diagnostic_events, new_error_events. Examples: -w cycle_time_max=150",
        "  -c cycle_time_max=400 -w minutes_since_restart=60: -c new_error_events=5",
        "",
        "Time budget (-t): without it, every step at its bound and a second; 15",
        "seconds for the flags. A run that reaches its budget ends at once and",
        "says how far it got.",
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

// Joins the program name, its version and, in parentheses, the build date, without a line end.
std::string VersionLine() {
    return std::string(kProgramName) + " " + std::string(kProgramVersion) + " (" + std::string(kBuildDate) + ")";
}

}  // namespace vondrik
