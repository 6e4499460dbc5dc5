// The library's C API against the real simulator: a plcsim server running in
// this process on a loopback port of its own, an ostrel client handle that is
// destroyed with its owner, and small helpers that time a call and read the
// client's state.
#ifndef OSTREL_TESTS_SIMULATED_PLC_H
#define OSTREL_TESTS_SIMULATED_PLC_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "client_handle.h"
#include "ostrel.h"
#include "plcsim/server.h"

namespace ostrel_sim_test {

// A simulator started from configuration text (the file format of plcsim).
class SimulatedPlc {
public:
    // Listens on bind_address ("127.0.0.1" or "::1"), any free port. Fails with
    // the parser's or the listener's message.
    ::testing::AssertionResult Start(std::string_view config_text, const std::string& bind_address = "127.0.0.1");

    // "127.0.0.1:port" or "[::1]:port": what a client passes as address.
    std::string Address() const;
    std::uint16_t Port() const { return server_ ? server_->Port() : 0; }
    plcsim::Server& server() { return *server_; }

private:
    std::unique_ptr<plcsim::Server> server_;
    std::string bind_address_;
};

using vondrik::test::ClientHandle;

// Cli_GetConnected's flag (-1 when the call itself fails).
std::int32_t ConnectedFlag(const ClientHandle& client);

// Cli_ErrorText's text for a code.
std::string ErrorText(std::int32_t code);

// A result code printed as hex with its text, for failure messages.
std::string DescribeCode(std::int32_t code);

// One call's result and how long it took.
struct TimedResult {
    std::int32_t code = 0;
    std::chrono::milliseconds elapsed{0};
};

template <typename Call>
TimedResult Timed(Call call) {
    auto start = std::chrono::steady_clock::now();
    TimedResult result;
    result.code = call();
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return result;
}

// What the library promises for connecting and for each request unless told
// otherwise, the short bound most time-out tests set instead (so that they
// wait less), and the slack a loaded test machine gets on top of a bound (not
// a speed test).
inline constexpr std::chrono::milliseconds kConnectBound{3000};
inline constexpr std::chrono::milliseconds kRequestBound{3000};
inline constexpr std::chrono::milliseconds kShortBound{300};
inline constexpr std::chrono::milliseconds kSlack{1000};

// Sets both time bounds of a client (Cli_SetParam); false when refused.
bool SetBounds(const ClientHandle& client, std::chrono::milliseconds bound);

}  // namespace ostrel_sim_test

#endif
