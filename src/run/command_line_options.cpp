#include "run/command_line_options.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/integer_conversion.h"
#include "common/version.h"

namespace vondrik {

namespace {

constexpr std::string_view kDialectOption = "--dialect=";
constexpr std::string_view kPluginDialectOption = "--dialect=nagios";
constexpr std::string_view kDirectoryOption = "--directory=";
constexpr std::string_view kTimeoutOption = "--timeout=";
constexpr std::string_view kStepTimeoutOption = "--step-timeout=";

// A step waits at most an hour: far longer than any link needs, and within
// the library's range.
constexpr long kMaxStepTimeoutSeconds = 3600;

// Budgets above a day are refused: no run waits that long, and the value
// stays far from any overflow.
constexpr long kMaxTimeoutSeconds = 86400;

std::optional<OutputDialect> DialectNamed(std::string_view name) {
    if (name == "xml") return OutputDialect::Xml;
    if (name == "statistic") return OutputDialect::Statistic;
    if (name == "context") return OutputDialect::Context;
    if (name == "nagios") return OutputDialect::Nagios;
    return std::nullopt;
}

// A monitor of the Nagios family reads nothing but the plugin line and its
// exit code: when any option asks for that dialect, before or after the
// rejected one, the rejection is given in it.
bool OptionsAskForPluginLine(const std::vector<std::string>& arguments) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "-C") {
            ++index;  // the directory, whatever it looks like
            continue;
        }
        if (!argument.starts_with("--") || argument == "--") return false;
        if (argument == kPluginDialectOption) return true;
    }
    return false;
}

CommandLineOptions Rejected(const std::vector<std::string>& arguments, std::string text) {
    CommandLineOptions options;
    options.action = CommandLineOptions::Action::Reject;
    options.errorText = std::move(text);
    // Otherwise in the default Xml dialect, whatever came before.
    if (OptionsAskForPluginLine(arguments)) options.dialect = OutputDialect::Nagios;
    return options;
}

// "15" or "2.5": digits with an optional fraction of up to three digits, more
// than zero and at most a day; in milliseconds.
std::optional<std::chrono::milliseconds> TimeoutOfText(std::string_view text) {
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
    if (milliseconds <= 0 || milliseconds > kMaxTimeoutSeconds * 1000) return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

constexpr struct {
    std::string_view option;
    CheckKind check;
} kCheckOptions[] = {
    {"--posture", CheckKind::Posture},
    {"--program", CheckKind::Program},
    {"--health", CheckKind::Health},
};

std::optional<CheckKind> CheckOption(std::string_view argument) {
    for (const auto& entry : kCheckOptions) {
        if (argument == entry.option) return entry.check;
    }
    return std::nullopt;
}

std::string_view CheckOptionName(CheckKind check) {
    for (const auto& entry : kCheckOptions) {
        if (entry.check == check) return entry.option;
    }
    return "";
}

CommandLineOptions RejectedDirectory(const std::vector<std::string>& arguments) {
    return Rejected(arguments, "Option -C needs a directory (use -C DIR or --directory=DIR)");
}

}  // namespace

bool ChecksOneBlock(CheckKind check) { return check == CheckKind::Flags || check == CheckKind::Posture; }

CommandLineOptions ParseCommandLineOptions(const std::vector<std::string>& arguments) {
    CommandLineOptions options;
    std::size_t index = 0;
    for (; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (argument == "-C") {
            if (index + 1 >= arguments.size() || arguments[index + 1].empty()) return RejectedDirectory(arguments);
            options.directory = arguments[++index];
            continue;
        }
        if (!argument.starts_with("--")) break;
        if (argument == "--") {
            ++index;
            break;
        }
        if (argument == "--help") {
            options.action = CommandLineOptions::Action::Help;
            return options;
        }
        if (argument == "--version") {
            options.action = CommandLineOptions::Action::Version;
            return options;
        }
        if (argument.starts_with(kDialectOption)) {
            const std::string_view name = argument.substr(kDialectOption.size());
            const std::optional<OutputDialect> dialect = DialectNamed(name);
            if (!dialect) {
                return Rejected(arguments, "Unknown output dialect \"" + std::string(name) +
                                               "\" (use xml, statistic, context or nagios)");
            }
            options.dialect = *dialect;
            continue;
        }
        if (argument.starts_with(kDirectoryOption)) {
            options.directory = argument.substr(kDirectoryOption.size());
            if (options.directory.empty()) return RejectedDirectory(arguments);
            continue;
        }
        if (argument.starts_with(kTimeoutOption)) {
            const std::string_view seconds = argument.substr(kTimeoutOption.size());
            const std::optional<std::chrono::milliseconds> budget = TimeoutOfText(seconds);
            if (!budget) {
                return Rejected(arguments, "Invalid time budget \"" + std::string(seconds) +
                                               "\" (use --timeout=SECONDS, more than 0, such as 14 or 2.5)");
            }
            options.timeBudget = *budget;
            continue;
        }
        if (argument.starts_with(kStepTimeoutOption)) {
            const std::string_view seconds = argument.substr(kStepTimeoutOption.size());
            const std::optional<std::chrono::milliseconds> bound = TimeoutOfText(seconds);
            if (!bound || *bound > std::chrono::seconds(kMaxStepTimeoutSeconds)) {
                return Rejected(arguments, "Invalid step time bound \"" + std::string(seconds) +
                                               "\" (use --step-timeout=SECONDS, more than 0 and at most 3600, such "
                                               "as 3 or 0.5)");
            }
            options.stepBounds = StepBounds{*bound, *bound};
            continue;
        }
        if (const std::optional<CheckKind> check = CheckOption(argument)) {
            options.check = *check;
            continue;
        }
        if (argument == "--accept") {
            options.accept = true;
            continue;
        }
        return Rejected(arguments,
                        "Unknown option \"" + std::string(argument) + "\" (use --dialect=NAME, --help or --version)");
    }
    if (options.accept && options.check != CheckKind::Posture && options.check != CheckKind::Program) {
        return Rejected(arguments,
                        "Option --accept needs --posture or --program (use --posture --accept or --program --accept)");
    }
    options.arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(index), arguments.end());
    if (!ChecksOneBlock(options.check) && options.arguments.size() > 1 &&
        options.arguments[1].find('=') != std::string::npos) {
        const std::string option(CheckOptionName(options.check));
        return Rejected(arguments, "Option " + option + " takes no block selection, but \"" + options.arguments[1] +
                                       "\" was given (use " + option + " PROFILE)");
    }
    return options;
}

std::vector<std::string> UsageLines() {
    return {
        "Usage: vondrik [OPTIONS] PROFILE BLOCK [TEXT...]",
        "",
        "Reads the block information of one program block of an S7 PLC or LOGO!",
        "controller and reports the block's eight flag bits as eight 0/1 channels",
        "and a message on standard output.",
        "",
        "Arguments (up to five; empty ones are skipped):",
        "  PROFILE   profile file in the current directory, such as Press3.Prf",
        "  BLOCK     block type, \"=\", number and \",\", such as DB=20,",
        "            (types OB FB FC DB SFB SFC SDB)",
        "  TEXT      further arguments, shown only in the trace",
        "",
        "Options (before PROFILE):",
        "  --dialect=xml        PRTG EXE/XML result document (default)",
        "  --dialect=statistic  Message./Statistic. lines",
        "  --dialect=context    ConText. lines",
        "  --dialect=nagios     one Nagios plugin line, the state as exit code",
        "  -C DIR, --directory=DIR",
        "                       run as if started in DIR: the profile and",
        "                       Profiler.Trc are taken from there",
        "  --timeout=SECONDS    the whole run ends within SECONDS (default: every",
        "                       step at its bound and a second; 15 for the flags)",
        "  --step-timeout=SECONDS",
        "                       each connection attempt and each request gives",
        "                       up after SECONDS (default 3)",
        "  --posture            CPU mode, protection level and changes of the",
        "                       program against a baseline, instead of the flags",
        "  --accept             with --posture: record the reading as the baseline",
        "  --health             CPU mode, fault LEDs, forcing, cycle time and the",
        "                       diagnostic events new since the last run, instead",
        "                       of the flags (PROFILE only, no BLOCK)",
        "  --help               this text",
        "  --version            the version",
        "  --                   end of the options",
        "",
        "Profile keys (at the start of a line):",
        "  IP-Addr....: SPS-Rack...: SPS-Slot...: SPS-Type...: SPS-ConTyp.:",
        "  SPS-Local..: SPS-Remote.: SPS-Profile: Description:",
        "  and \"* DB.20: text\" lines describing single blocks.",
        "",
        "When the command line contains \"Profiler.Prf\", every step is traced",
        "to Profiler.Trc in the current directory.",
    };
}

std::string VersionLine() {
    return std::string(kProgramName) + " " + std::string(kProgramVersion) + " (" + std::string(kBuildDate) + ")";
}

}  // namespace vondrik
