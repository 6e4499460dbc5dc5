#include "timeouts.h"

#if defined(_WIN32)

namespace ostrel {

Clock::time_point Clock::now() noexcept {
    return time_point(std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

}  // namespace ostrel

#else

#include <time.h>

namespace ostrel {

Clock::time_point Clock::now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace ostrel

#endif
