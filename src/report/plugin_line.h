// The output of the Nagios plugin dialect, as monitors of the Nagios family
// (Icinga 2, Nagios, Naemon, Checkmk, Sensu, Telegraf) read a check's result,
// in the Monitoring Plugins' multi-line form:
//
//   VONDRIK <STATE> - [<reasons> - ]<text> | <label>=<value>;;<crit>;<min>;<max> ...
//   <long output: one line per channel, then one per finding>
//
// The first line starts with what makes the state other than OK ("CPU not in
// RUN, program changed"), so that a notification shows it first. Labels are
// lower snake case without blanks, so that every blank-separated token of the
// performance data is one item (Checkmk MRPE splits there) and metric paths
// (Graphite, InfluxDB) stay plain. The state is also the process's exit code.
#pragma once

#include <optional>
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

// One performance data item: a channel's label, value (with its unit of
// measurement, such as "12ms"), warning and critical thresholds in range
// form (empty: none) and range (an empty max: none).
struct PerfdataItem {
    std::string label;
    std::string value;
    std::string min;
    std::string max;
    std::string critical;
    std::string warning{};
};

// The label as it stands in the performance data: as it is when it holds no
// blank, quote or "=", otherwise in single quotes with each quote inside it
// doubled.
std::string QuotedLabel(std::string_view label);

// "<label>=<value>;<warning>;<critical>;<min>;<max>".
std::string PerfdataText(const PerfdataItem& item);

// The Monitoring Plugins range of a channel's alarm limits: alarm below
// minError and above maxError. "1:" for below 1, "0" for above 0 (the range
// 0..0 from 0 up), "1:5" for both; empty for none.
std::string ThresholdRange(std::optional<long> minError, std::optional<long> maxError);

// The text made safe for the plugin output: UTF-8 (AsUtf8), and a "|" would
// start the performance data and a line end or other control character would
// cut the line, so each of them becomes "?". Leading and trailing blanks are
// dropped.
std::string PluginText(std::string_view text);

// The first line alone, without its line end. Without items there is no "|".
std::string PluginLine(PluginState state, std::string_view text, const std::vector<PerfdataItem>& items);

// What a run gives the plugin output, collected until the run's end.
class PluginOutput {
public:
    // The run's text: its closing message or its error (the last one counts).
    void SetText(std::string_view text) { text_ = text; }
    // A reason for a state other than OK; each once, in the order given.
    void AddReason(std::string_view reason);
    // A channel: its performance data item and its long-output line.
    void AddChannel(PerfdataItem item, std::string line);
    // A line of long output after the channels (a change, a new event).
    void AddFinding(std::string_view finding);

    // The whole output, each line ending with a line feed.
    std::string Text(PluginState state) const;

private:
    std::string text_;
    std::vector<std::string> reasons_;
    std::vector<PerfdataItem> perfdata_;
    std::vector<std::string> channelLines_;
    std::vector<std::string> findings_;
};

}  // namespace vondrik
