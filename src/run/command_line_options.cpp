#include "run/command_line_options.h"

#include <optional>
#include <string_view>

#include "common/version.h"

namespace vondrik {

namespace {

constexpr std::string_view kDialectOption = "--dialect=";
constexpr std::string_view kPluginDialectOption = "--dialect=nagios";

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
  for (const std::string& argument : arguments) {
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

}  // namespace

CommandLineOptions ParseCommandLineOptions(const std::vector<std::string>& arguments) {
  CommandLineOptions options;
  std::size_t index = 0;
  for (; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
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
    return Rejected(arguments, "Unknown option \"" + std::string(argument) +
                                   "\" (use --dialect=NAME, --help or --version)");
  }
  options.arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(index), arguments.end());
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
  return std::string(kProgramName) + " " + std::string(kProgramVersion) + " (" +
         std::string(kBuildDate) + ")";
}

}  // namespace vondrik
