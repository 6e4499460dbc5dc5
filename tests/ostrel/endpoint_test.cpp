/*
 * Table-driven check of ParseEndpoint, which turns a text into an optional host and port. Each row
 * gives a text, whether it parses and what it must yield; the single parameterised test runs once
 * per row and compares host and port only when parsing should succeed.
 */
#include "endpoint.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Rows with valid set to false leave host and port unread, so their "" and 0 are fillers.
struct EndpointCase {
    const char* text;
    bool valid;
    const char* host;
    std::uint16_t port;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.text; }

class EndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointTest, SplitsHostAndPort) {
    const EndpointCase& c = GetParam();
    auto endpoint = ParseEndpoint(c.text);
    ASSERT_EQ(endpoint.has_value(), c.valid) << c.text;
    if (!c.valid) return;
    EXPECT_EQ(endpoint->host, c.host);
    EXPECT_EQ(endpoint->port, c.port);
}

// Without brackets, several colons mean a bare IPv6 address: "fe80::1:2" is all host with port
// 102, while "[::1]:1102" yields host "::1" and port 1102.
INSTANTIATE_TEST_SUITE_P(
    Forms, EndpointTest,
    ::testing::Values(EndpointCase{"192.168.0.1", true, "192.168.0.1", 102},
                      EndpointCase{"127.0.0.1:1102", true, "127.0.0.1", 1102},
                      EndpointCase{"plc-press3", true, "plc-press3", 102},
                      EndpointCase{"localhost:65535", true, "localhost", 65535}, EndpointCase{"::1", true, "::1", 102},
                      EndpointCase{"fe80::1:2", true, "fe80::1:2", 102}, EndpointCase{"[::1]", true, "::1", 102},
                      EndpointCase{"[::1]:1102", true, "::1", 1102}, EndpointCase{"", false, "", 0},
                      EndpointCase{":102", false, "", 0}, EndpointCase{"host:", false, "", 0},
                      EndpointCase{"host:0", false, "", 0}, EndpointCase{"host:65536", false, "", 0},
                      EndpointCase{"host:12a", false, "", 0}, EndpointCase{"host:+12", false, "", 0},
                      EndpointCase{"[::1", false, "", 0}, EndpointCase{"[::1]102", false, "", 0},
                      EndpointCase{"[]:102", false, "", 0}, EndpointCase{"bad host", false, "", 0},
                      EndpointCase{"host\t", false, "", 0}));

}  // namespace
}  // namespace ostrel
