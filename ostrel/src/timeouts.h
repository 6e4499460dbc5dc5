// Time bounds of the library, all in one place. A client's time budget
// (Cli_SetTimeBudget) may end any of these waits earlier.
#ifndef OSTREL_TIMEOUTS_H
#define OSTREL_TIMEOUTS_H

#include <chrono>

namespace ostrel {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Giving up on a connection: name lookup, TCP connect, COTP connection
// request/confirm and S7 setup communication together.
inline constexpr std::chrono::milliseconds kConnectTimeout{3000};

// Giving up on a request: counted from the moment it is sent until its answer
// is complete.
inline constexpr std::chrono::milliseconds kRequestTimeout{3000};

}  // namespace ostrel

#endif
