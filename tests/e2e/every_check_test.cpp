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

#include "dialect_channels.h"
#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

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
