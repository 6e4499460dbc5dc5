/*
 * Starts a simulated controller from a configuration text and wraps client calls into values that
 * tests can compare or print. Start must succeed before Address is useful, because only then are
 * the bind address and port settled.
 */
#include "simulated_plc.h"

#include <cstdio>
#include <sstream>

#include "plcsim/config.h"

namespace ostrel_sim_test {

::testing::AssertionResult SimulatedPlc::Start(std::string_view config_text, const std::string& bind_address) {
    std::istringstream in{std::string(config_text)};
    std::string error;
    std::optional<plcsim::Config> config = plcsim::ParseConfig(in, error);
    if (!config) return ::testing::AssertionFailure() << "configuration: " << error << "\n" << config_text;
    server_ = std::make_unique<plcsim::Server>(*config);
    // Port 0 lets the system pick a free port, which Address reads back through Port().
    if (!server_->Start(bind_address, 0, error)) {
        server_.reset();
        return ::testing::AssertionFailure() << "cannot listen on " << bind_address << ": " << error;
    }
    bind_address_ = bind_address;
    return ::testing::AssertionSuccess();
}

std::string SimulatedPlc::Address() const {
    // A colon marks an IPv6 host, bracketed to separate it from the port: ::1 becomes [::1]:port.
    std::string host = bind_address_.find(':') == std::string::npos ? bind_address_ : "[" + bind_address_ + "]";
    return host + ":" + std::to_string(Port());
}

std::int32_t ConnectedFlag(const ClientHandle& client) {
    std::int32_t connected = -1;
    // A failed query yields -1, whatever was written to the flag.
    if (Cli_GetConnected(client.get(), &connected) != OSTREL_OK) return -1;
    return connected;
}

bool SetBounds(const ClientHandle& client, std::chrono::milliseconds bound) {
    const auto value = static_cast<std::int32_t>(bound.count());
    // If the first call fails, the request timeout is left untouched.
    return Cli_SetParam(client.get(), OSTREL_PARAM_CONNECT_TIMEOUT, value) == OSTREL_OK &&
           Cli_SetParam(client.get(), OSTREL_PARAM_REQUEST_TIMEOUT, value) == OSTREL_OK;
}

std::string ErrorText(std::int32_t code) {
    char text[512];
    if (Cli_ErrorText(code, text, sizeof text) != OSTREL_OK) return "(no text)";
    return text;
}

std::string DescribeCode(std::int32_t code) {
    char number[16];
    // The cast prints negative codes as their bit pattern: -1 gives 0xFFFFFFFF.
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(code));
    return std::string(number) + " \"" + ErrorText(code) + "\"";
}

}  // namespace ostrel_sim_test
