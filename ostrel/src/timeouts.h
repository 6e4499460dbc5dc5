// Time bounds of the library, all in one place. A client's parameters
// (Cli_SetParam) replace the defaults; its time budget (Cli_SetTimeBudget)
// may end any wait earlier.
#ifndef OSTREL_TIMEOUTS_H
#define OSTREL_TIMEOUTS_H

#include <chrono>

namespace ostrel {

// The system's monotonic clock (CLOCK_MONOTONIC; on Windows the C++
// runtime's steady clock). The library's own: std::chrono::steady_clock::now
// lives in the C++ runtime, which the library does without on Linux.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};
using Deadline = Clock::time_point;

// Giving up on a connection: name lookup, TCP connect, COTP connection
// request/confirm and S7 setup communication together.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{3000};

// Giving up on a request: counted from the moment it is sent until its answer
// is complete.
inline constexpr std::chrono::milliseconds kDefaultRequestTimeout{3000};

// What a client accepts for either bound: 1 ms to one hour.
inline constexpr std::chrono::milliseconds kShortestTimeout{1};
inline constexpr std::chrono::milliseconds kLongestTimeout{3600000};

}  // namespace ostrel

#endif
