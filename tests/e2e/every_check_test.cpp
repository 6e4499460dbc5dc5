// A rule for every check in every dialect, as a table over all of them: each
// of the four checks (flags, posture, program watch, health), run twice
// against a healthy simulated controller (the first run records what the
// check keeps, the second compares), ends in each of the four dialects with
// exit code 0 and nothing on standard error, and every dialect reports the
// same channels with the same values in the same order: the XML document's
// <Channel> and <Value>, the statistic lines' "Message.ID: NAME (UNIT)" and
// "Statistic.ID: VALUE", the context lines' "ConText.ID VALUE, <NAME (UNIT)>"
// the plugin line's long output "NAME: VALUE UNIT" and the JSON document's
// channels' "name" and "value". The XML document is well-formed XML (where
// xmllint is installed); the JSON document is checked against its schema by
// the fixture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

using Channels = std::vector<std::pair<std::string, std::string>>;  // name, value

std::string ExampleConfig(const std::string& name) {
    std::ifstream in(std::filesystem::path(VONDRIK_EXAMPLES_DIR) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Check {
    const char* name;
    const char* config;  // in examples/
    std::vector<std::string> options;
    bool takesBlock;
};

const Check kChecks[] = {
    {"Flags", "plcsim.conf", {}, true},
    {"Posture", "plcsim.conf", {"--posture"}, true},
    {"Program", "plcsim-program.conf", {"--program"}, false},
    {"Health", "plcsim-health.conf", {"--health"}, false},
    {"HealthState", "plcsim-health.conf", {"--health=state"}, false},
    {"HealthEvents", "plcsim-health.conf", {"--health=events"}, false},
};

void PrintTo(const Check& check, std::ostream* os) { *os << check.name; }

const char* const kDialects[] = {"xml", "statistic", "context", "nagios", "json"};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "NAME (UNIT)" without its last parenthesis.
std::string WithoutUnit(const std::string& text) {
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
        if (std::regex_search(line, match, value) && !channels.empty()) channels.back().second = match[1];
    }
    return channels;
}

Channels StatisticChannels(const std::string& out) {
    Channels channels;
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
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(out, nullptr, false);
    if (!document.is_object() || !document.contains("channels")) return channels;
    for (const auto& [label, channel] : document["channels"].items()) {
        const nlohmann::ordered_json& value = channel["value"];
        channels.push_back(
            {channel["name"].get<std::string>(), value.is_string() ? value.get<std::string>() : value.dump()});
    }
    return channels;
}

// The channels a dialect reports; the value of a time the run measured
// ("Read Time") differs from run to run and is left out.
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

// Each XML <Result> that carries a value lookup and limits too: PRTG takes a
// channel's states from one of them only.
std::string LookupsWithLimits(const std::string& out) {
    std::string found;
    for (std::size_t at = out.find("<Result>"); at != std::string::npos; at = out.find("<Result>", at + 1)) {
        const std::string result = out.substr(at, out.find("</Result>", at) - at);
        if (result.find("<ValueLookup>") != std::string::npos && result.find("<Limit") != std::string::npos) {
            found += result + "\n";
        }
    }
    return found;
}

// The performance data items of a plugin output: label and the rest.
std::map<std::string, std::string> PerfdataItems(const std::string& out) {
    std::map<std::string, std::string> items;
    const std::string first = out.substr(0, out.find('\n'));
    std::istringstream tokens(first.substr(first.find('|') + 1));
    for (std::string token; tokens >> token;) {
        const std::size_t equals = token.find('=');
        items[token.substr(0, equals)] = token.substr(equals + 1);
    }
    return items;
}

// Every channel measured in milliseconds ("NAME: 3 ms" in the long output)
// carries "ms" in its performance data item, and no other does: Icinga 2
// normalises durations by it, and counts have no unit of measurement.
std::string UnitProblems(const std::map<std::string, std::string>& items) {
    std::string problems;
    for (const auto& [label, rest] : items) {
        static const std::regex value(R"(^-?[0-9]+([A-Za-z%]*);.*$)");
        std::smatch match;
        if (!std::regex_match(rest, match, value)) {
            problems += label + ": " + rest + "\n";
            continue;
        }
        const bool measured = match[1] == "ms";
        if (!measured && match[1] != "") problems += label + " has the unit " + match[1].str() + "\n";
    }
    return problems;
}

class EveryCheck : public ::testing::TestWithParam<Check> {};

TEST_P(EveryCheck, EndsInEveryDialectWithTheSameChannels) {
    const Check& check = GetParam();
    SimulatedPlc plc(ExampleConfig(check.config));
    std::map<std::string, SensorBase> bases;  // a base of its own per dialect: its own kept files
    for (int run = 1; run <= 2; ++run) {
        Channels first;
        for (const char* dialect : kDialects) {
            SCOPED_TRACE(std::string(dialect) + ", run " + std::to_string(run));
            SensorBase& base = bases[dialect];
            std::vector<std::string> arguments = {std::string("--dialect=") + dialect};
            arguments.insert(arguments.end(), check.options.begin(), check.options.end());
            arguments.insert(arguments.end(), {"-H", plc.Address()});
            if (check.takesBlock) arguments.push_back("DB=20,");
            const ProcessResult result = base.Run(arguments);
            EXPECT_FALSE(result.timedOut);
            EXPECT_EQ(result.exitCode, 0) << result.out;
            EXPECT_EQ(result.err, "");
            const Channels channels = ChannelsOf(dialect, result.out);
            EXPECT_GE(channels.size(), 2u) << result.out;
            if (std::string(dialect) == "xml") {
                EXPECT_EQ(LookupsWithLimits(result.out), "");
            }
            if (std::string(dialect) == "nagios") {
                const std::map<std::string, std::string> items = PerfdataItems(result.out);
                EXPECT_EQ(UnitProblems(items), "");
                const bool durations = result.out.find(" ms\n") != std::string::npos;
                bool withMs = false;
                for (const auto& [label, rest] : items) withMs = withMs || rest.find("ms;") != std::string::npos;
                EXPECT_EQ(withMs, durations) << result.out;
            }
            if (first.empty()) {
                first = channels;
                const std::optional<std::string> problems = XmlProblems(result.out);
                if (problems) {
                    EXPECT_EQ(*problems, "") << result.out;
                }
            } else {
                EXPECT_EQ(channels, first) << result.out;
            }
        }
    }
}

// Two controllers of different sizes (more LEDs, a fuller diagnostic buffer)
// give every performance data item the same minimum and maximum: a stored
// metric keeps one range, whichever controller it comes from.
TEST(EveryCheckTest, MaximaAreTheSameForControllersOfDifferentSizes) {
    // Fewer LEDs, and an S7-400's buffer of 21 entries, full.
    std::string other = ExampleConfig("plcsim-health.conf");
    const std::string leds = "leds SF RUN STOP FRCE BUS1F BUS2F MAINT";
    other.replace(other.find(leds), leds.size(), "leds SF RUN STOP FRCE");
    other += "diag-buffer-size 21\n";
    for (int i = 0; i < 11; ++i) {
        other += "diag-event 0x3942 prio=26 ob=0x52 datid=0xC4C3 info1=0x0100 time=2015-11-" + std::to_string(20 - i) +
                 " 10:00:00.000\n";
    }
    std::map<std::string, std::string> ranges[2];
    const std::string configs[2] = {ExampleConfig("plcsim-health.conf"), other};
    for (int size = 0; size < 2; ++size) {
        SimulatedPlc plc(configs[size]);
        SensorBase base;
        for (int run = 0; run < 2; ++run) {
            const ProcessResult result = base.Run({"--dialect=nagios", "--health", "-H", plc.Address()});
            EXPECT_EQ(result.exitCode, 0) << result.out;
            if (run == 0) continue;
            for (const auto& [label, rest] : PerfdataItems(result.out)) {
                // ";warn;crit;min;max" after the value.
                ranges[size][label] = rest.substr(rest.find(';'));
            }
        }
    }
    EXPECT_EQ(ranges[0], ranges[1]);
    EXPECT_EQ(ranges[0]["new_error_events"], ";;0;0;");
    EXPECT_EQ(ranges[0]["fault_leds"], ";;0;0;");
    EXPECT_EQ(ranges[0]["cycle_time_max"], ";;;0;32767");
}

INSTANTIATE_TEST_SUITE_P(FourChecks, EveryCheck, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<Check>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vondrik::test
