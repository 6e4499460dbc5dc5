/*
 * Builds the plugin output as text and writes nothing itself. PluginOutput gathers reasons,
 * channels and findings in the order they come, and Text joins them once the state is known. The
 * first line holds the state, the reasons, the text and the performance data; the channel lines
 * and then the findings follow, each passed through PluginText so that it stays one line.
 */
#include "report/plugin_line.h"

#include <algorithm>

#include "common/text.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

constexpr std::string_view kServiceName = "VONDRIK";

bool CutsThePluginLine(char c) { return c == '|' || IsControlCharacter(c); }

// An empty label is quoted too, so that the item still has a visible label: ''=1.
bool NeedsQuotes(std::string_view label) {
    return label.empty() || label.find_first_of(" '=") != std::string_view::npos;
}

}  // namespace

std::string_view PluginStateName(PluginState state) {
    switch (state) {
        case PluginState::Ok: return "OK";
        case PluginState::Warning: return "WARNING";
        case PluginState::Critical: return "CRITICAL";
        // Shares the return after the switch, so a value outside the enumeration also reads as
        // UNKNOWN.
        case PluginState::Unknown: break;
    }
    return "UNKNOWN";
}

// The enumerators' numbers are the exit codes; renumbering them changes what the monitor sees.
int PluginExitCode(PluginState state) { return static_cast<int>(state); }

std::string QuotedLabel(std::string_view label) {
    if (!NeedsQuotes(label)) return std::string(label);
    std::string quoted = "'";
    for (const char c : label) {
        quoted += c;
        // The label "it's" becomes 'it''s', so the inner quote does not end the label.
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

std::string PerfdataText(const PerfdataItem& item) {
    return QuotedLabel(item.label) + "=" + item.value + ";" + item.warning + ";" + item.critical + ";" + item.min +
           ";" + item.max;
}

std::string ThresholdRange(std::optional<long> minError, std::optional<long> maxError) {
    // Both limits must be tested first, or a channel with 1 and 5 would lose its upper limit and
    // give "1:" instead of "1:5".
    if (minError && maxError) return std::to_string(*minError) + ":" + std::to_string(*maxError);
    if (minError) return std::to_string(*minError) + ":";
    if (maxError) return std::to_string(*maxError);
    return {};
}

std::string PluginText(std::string_view text) {
    std::string safe = Trim(AsUtf8(text));
    for (char& c : safe) {
        if (CutsThePluginLine(c)) c = '?';
    }
    return safe;
}

std::string PluginLine(PluginState state, std::string_view text, const std::vector<PerfdataItem>& items) {
    std::string line = std::string(kServiceName) + " " + std::string(PluginStateName(state)) + " - " + PluginText(text);
    if (items.empty()) return line;
    line += " |";
    for (const PerfdataItem& item : items) {
        line += ' ';
        line += PerfdataText(item);
    }
    return line;
}

void PluginOutput::AddReason(std::string_view reason) {
    // A linear search keeps the order of first mention, which a sorted set would lose.
    if (std::find(reasons_.begin(), reasons_.end(), reason) == reasons_.end()) reasons_.emplace_back(reason);
}

void PluginOutput::AddChannel(PerfdataItem item, std::string line) {
    perfdata_.push_back(std::move(item));
    channelLines_.push_back(std::move(line));
}

void PluginOutput::AddFinding(std::string_view finding) { findings_.emplace_back(finding); }

std::string PluginOutput::Text(PluginState state) const {
    std::string first;
    // In state OK the reasons are left out, even if some were collected.
    if (state != PluginState::Ok) {
        for (const std::string& reason : reasons_) first += (first.empty() ? "" : ", ") + reason;
        if (!first.empty()) first += " - ";
    }
    first += text_;
    std::string text = PluginLine(state, first, perfdata_) + "\n";
    for (const std::string& line : channelLines_) text += PluginText(line) + "\n";
    for (const std::string& line : findings_) text += PluginText(line) + "\n";
    return text;
}

}  // namespace vondrik
