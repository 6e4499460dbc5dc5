// The options that may stand before the profile argument: the output dialect,
// the usage text and the version. They are not counted among the run's five
// arguments.
#pragma once

#include <string>
#include <vector>

#include "report/result_document.h"

namespace vondrik {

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
  // The run's arguments: everything from the first argument that is not an
  // option (or after "--"), unchanged.
  std::vector<std::string> arguments;
};

// Reads leading "--dialect=xml|statistic|context|nagios", "--help" and "--version"
// (the first of help and version ends the reading) up to the first other
// argument; "--" ends the options. Another leading "--" argument or an
// unknown dialect name rejects the command line.
CommandLineOptions ParseCommandLineOptions(const std::vector<std::string>& arguments);

// The usage text, one entry per line, and the version line.
std::vector<std::string> UsageLines();
std::string VersionLine();

}  // namespace vondrik
