// The "web-" keys of the configuration file: defaults, values and the errors
// with their line numbers.
#include <gtest/gtest.h>

#include <sstream>

#include "plcsim/config.h"

namespace plcsim_test {
namespace {

// The parser reads from a stream, so the tests can give a whole configuration file as a string. On
// failure the optional is empty and the reason is in error.
std::optional<plcsim::Config> Parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    return plcsim::ParseConfig(in, error);
}

// Only the model line is given, so each value checked here is one that the parser fills in by
// itself.
TEST(WebConfig, DefaultsAreAFirmware41CpuWithoutUsers) {
    std::string error;
    const std::optional<plcsim::Config> config = Parse("model s7-1500\n", error);
    ASSERT_TRUE(config) << error;
    const plcsim::WebSetting& web = config->web;
    EXPECT_EQ(web.firmware_major, 4);
    EXPECT_EQ(web.firmware_minor, 1);
    EXPECT_TRUE(web.users.empty());
    EXPECT_TRUE(web.anonymous_rights.empty());
    EXPECT_TRUE(web.anonymous_tokenless);
    EXPECT_TRUE(web.diag.empty());
    EXPECT_EQ(web.diag_max, 3200u);
    EXPECT_EQ(web.max_sessions, 100u);
    EXPECT_EQ(web.session_lifetime_ms, 150000u);
    EXPECT_TRUE(web.chunked);
    EXPECT_FALSE(web.logout_event);
}

// One line for each of several keys, with quoted values that hold spaces, a text with a language
// suffix and hexadecimal next to decimal numbers.
TEST(WebConfig, ValuesAreRead) {
    std::string error;
    const std::optional<plcsim::Config> config = Parse(
        "web-firmware V3.1.4\n"
        "web-diag 2024-05-01T10:00:00.123456789Z event=0x13:16387 status=outgoing short=\"a b\" "
        "short@de-DE=\"c\" help=h\n"
        "web-user ops password=\"p w\" rights=read_diagnostics,read_value\n"
        "web-anonymous rights=none tokenless=no\n"
        "web-logout-event event=1:2 short=x long=\"y {user}\"\n"
        "web-fault Api.Ping error -32603 \"Internal\"\n",
        error);
    ASSERT_TRUE(config) << error;
    const plcsim::WebSetting& web = config->web;
    EXPECT_EQ(web.firmware_minor, 1);
    EXPECT_EQ(web.firmware_patch, 4);
    ASSERT_EQ(web.diag.size(), 1u);
    // 2024-05-01T10:00:00Z is 1714557600 seconds after the Unix epoch; the nine fraction digits
    // follow as nanoseconds, which makes 1714557600123456789.
    EXPECT_EQ(web.diag[0].nanoseconds, 1714557600123456789LL);
    EXPECT_EQ(web.diag[0].textlist_id, 0x13u);
    EXPECT_FALSE(web.diag[0].incoming);
    // Texts given with and without a language suffix belong to the same entry, under separate keys
    // of one map.
    EXPECT_EQ(web.diag[0].texts.at("").short_text, "a b");
    EXPECT_EQ(web.diag[0].texts.at("").help_text, "h");
    EXPECT_EQ(web.diag[0].texts.at("de-DE").short_text, "c");
    ASSERT_EQ(web.users.size(), 1u);
    EXPECT_EQ(web.users[0].password, "p w");
    EXPECT_EQ(web.users[0].rights, (std::vector<std::string>{"read_diagnostics", "read_value"}));
    EXPECT_FALSE(web.anonymous_tokenless);
    ASSERT_TRUE(web.logout_event);
    EXPECT_EQ(web.logout_event->long_text, "y {user}");
    ASSERT_EQ(web.faults.size(), 1u);
    EXPECT_EQ(web.faults[0].code, -32603);
}

TEST(WebConfig, ErrorsNameTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"web-firmware 4\n", "line 1: invalid firmware version"},
        {"web-diag 2024-02-30T10:00:00Z event=1:2\n", "line 1: invalid UTC time"},
        {"web-diag 2024-02-03T10:00:00Z short=x\n", "line 1: web-diag needs event="},
        {"web-diag 2024-02-03T10:00:00 event=1:2\n", "line 1: invalid UTC time"},
        {"\nweb-led error on\n", "line 2: a lit LED needs colors="},
        {"web-led power on colors=green\n", "line 1: unknown LED type 'power'"},
        {"web-module 50 own=broken\n", "line 1: unknown module state 'broken'"},
        {"web-runtime current=5ms\n", "line 1: invalid ISO 8601 duration '5ms'"},
        {"web-user Anonymous password=\n", "line 1: web-user cannot define 'Anonymous'"},
        {"web-user a rights=x\n", "line 1: web-user needs password="},
        {"web-sessions lifetime=0\n", "line 1: session lifetime below 1 ms"},
        {"web-firmware V4.1\nweb-firmware V4.0\n", "line 2: "},
        {"web-failsafe signature=BC7C0410\n", "line 1: an F-CPU needs both"},
        {"web-fault Api.Ping hang 5\n", "line 1: unknown web-fault mode 'hang'"},
        {"web-nonsense 1\n", "line 1: unknown key 'web-nonsense'"},
    };
    for (const auto& [text, expected] : cases) {
        std::string error;
        EXPECT_FALSE(Parse(text, error)) << text;
        EXPECT_EQ(error.rfind(expected, 0), 0u) << text << " gave: " << error;
    }
}

}  // namespace
}  // namespace plcsim_test
