#include "report/plugin_line.h"

#include "common/text.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

constexpr std::string_view kServiceName = "VONDRIK";

bool CutsThePluginLine(char c) { return c == '|' || IsControlCharacter(c); }

}  // namespace

std::string_view PluginStateName(PluginState state) {
    switch (state) {
        case PluginState::Ok: return "OK";
        case PluginState::Warning: return "WARNING";
        case PluginState::Critical: return "CRITICAL";
        case PluginState::Unknown: break;
    }
    return "UNKNOWN";
}

int PluginExitCode(PluginState state) { return static_cast<int>(state); }

std::string QuotedLabel(std::string_view label) {
    std::string quoted = "'";
    for (const char c : label) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

std::string PerfdataText(const PerfdataItem& item) {
    return QuotedLabel(item.label) + "=" + item.value + ";;;" + item.min + ";" + item.max;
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

}  // namespace vondrik
