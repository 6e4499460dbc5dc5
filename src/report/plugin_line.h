// The one line of the Nagios plugin dialect, as monitors of the Nagios family
// (Icinga 2, Nagios, Naemon, Checkmk, Sensu, Telegraf) read a check's result:
//
//   VONDRIK <STATE> - <text> | '<label>'=<value>;;;<min>;<max> ...
//
// The state is also the process's exit code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vondrik {

enum class PluginState {
    Ok = 0,
    Warning = 1,
    Critical = 2,
    Unknown = 3,
};

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
std::string_view PluginStateName(PluginState state);

// The exit code that tells the monitor the state: 0 to 3.
int PluginExitCode(PluginState state);

// One performance data item: a channel with its value and range.
struct PerfdataItem {
    std::string label;
    std::string value;
    std::string min;
    std::string max;
};

// The label in single quotes, each quote inside it doubled: a label may hold
// blanks, and a monitor ends it only at a single quote followed by "=".
std::string QuotedLabel(std::string_view label);

// "'<label>'=<value>;;;<min>;<max>": no unit and no thresholds (the state
// already says what is wrong).
std::string PerfdataText(const PerfdataItem& item);

// The text made safe for the plugin line: UTF-8 (AsUtf8), and a "|" would
// start the performance data and a line end or other control character would
// cut the line, so each of them becomes "?". Leading and trailing blanks are
// dropped.
std::string PluginText(std::string_view text);

// The whole line, without its line end. Without items there is no "|".
std::string PluginLine(PluginState state, std::string_view text, const std::vector<PerfdataItem>& items);

}  // namespace vondrik
