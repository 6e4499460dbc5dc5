/*
 * Turns the text of one sensor run into (name, value) pairs that compare equal across dialects.
 * ChannelsOf picks a reader by dialect name; the line-based readers split the text with Lines,
 * while the JSON reader parses it whole. Units are left out and the order of appearance is kept. A
 * line that fits no pattern adds no pair, so damaged line output shows up as missing channels.
 */
#include "dialect_channels.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <regex>
#include <sstream>

namespace vondrik::test {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline leaves the CR of a CRLF ending in place, and with it a pattern such as the ">$"
        // of the context lines would not match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

namespace {

// "NAME (UNIT)" without its last parenthesis.
std::string WithoutUnit(const std::string& text) {
    // Only the last group goes: "Flag No 0: (No Info) (Set)" gives "Flag No 0: (No Info)".
    static const std::regex unit(R"(^(.*) \([^()]*\)$)");
    std::smatch match;
    return std::regex_match(text, match, unit) ? match[1].str() : text;
}

Channels XmlChannels(const std::string& out) {
    Channels channels;
    static const std::regex channel(R"(<Channel>([^<]*)</Channel>)"), value(R"(<Value>([^<]*)</Value>)");
    for (const std::string& line : Lines(out)) {
        std::smatch match;
        if (std::regex_search(line, match, channel)) channels.push_back({match[1], ""});
        // A value belongs to the channel opened last, on this line or an earlier one; before the
        // first channel there is no back() to write to.
        if (std::regex_search(line, match, value) && !channels.empty()) channels.back().second = match[1];
    }
    return channels;
}

Channels StatisticChannels(const std::string& out) {
    Channels channels;
    // The key ends at the first colon, so later colons stay in the name.
    static const std::regex message(R"(^Message\.[^:]*: (.*)$)"), statistic(R"(^Statistic\.[^:]*: (.*)$)");
    for (const std::string& line : Lines(out)) {
        std::smatch match;
        if (std::regex_match(line, match, message)) channels.push_back({WithoutUnit(match[1]), ""});
        if (std::regex_match(line, match, statistic) && !channels.empty()) channels.back().second = match[1];
    }
    return channels;
}

Channels ContextChannels(const std::string& out) {
    Channels channels;
    // The value comes before the name here, so the groups are swapped when the pair is built.
    static const std::regex context(R"(^ConText\.\S* (.*), <(.*)>$)");
    for (const std::string& line : Lines(out)) {
        std::smatch match;
        if (std::regex_match(line, match, context)) channels.push_back({WithoutUnit(match[2]), match[1]});
    }
    return channels;
}

// The long output after the plugin line: "NAME: VALUE" per channel.
Channels NagiosChannels(const std::string& out) {
    Channels channels;
    const std::vector<std::string> lines = Lines(out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The last ": " separates the value, as names hold colons too: "Flag No 2: No Retain: 1"
        // splits before the "1".
        const std::size_t colon = lines[i].rfind(": ");
        if (colon == std::string::npos) continue;
        // The value with its unit, "338 Blocks", "3 ms": the number is the value.
        const std::string value = lines[i].substr(colon + 2);
        channels.push_back({lines[i].substr(0, colon), value.substr(0, value.find(' '))});
    }
    return channels;
}

// The JSON document's channels in their order: "name" and "value" (a number
// written as the other dialects write it).
Channels JsonChannels(const std::string& out) {
    Channels channels;
    // With exceptions off, text that is not JSON gives a discarded value, which is no object and
    // so yields no channels. The ordered type keeps the document's order, where plain json would
    // sort by key.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(out, nullptr, false);
    if (!document.is_object() || !document.contains("channels")) return channels;
    for (const auto& [label, channel] : document["channels"].items()) {
        const nlohmann::ordered_json& value = channel["value"];
        channels.push_back(
            {channel["name"].get<std::string>(), value.is_string() ? value.get<std::string>() : value.dump()});
    }
    return channels;
}

}  // namespace

Channels ChannelsOf(const std::string& dialect, const std::string& out) {
    Channels channels = dialect == "xml"         ? XmlChannels(out)
                        : dialect == "statistic" ? StatisticChannels(out)
                        : dialect == "context"   ? ContextChannels(out)
                        : dialect == "nagios"    ? NagiosChannels(out)
                                                 : JsonChannels(out);
    for (auto& [name, value] : channels)
        if (name == "Read Time") value = "(measured)";
    return channels;
}

}  // namespace vondrik::test
