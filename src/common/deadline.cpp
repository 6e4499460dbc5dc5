/*
 * Measures the time left until a fixed end point on a steady clock and shortens single waits to
 * fit it.
 */
#include "common/deadline.h"

#include <algorithm>
#include <thread>

namespace vondrik {

Deadline::Deadline(Clock::time_point start, std::chrono::milliseconds budget) : end_(start + budget) {}

std::chrono::milliseconds Deadline::Remaining() const {
    // One clock reading serves both the test and the subtraction, so the result cannot turn
    // negative between them.
    const Clock::time_point now = Clock::now();
    if (now >= end_) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(end_ - now);
}

bool Deadline::Spent() const { return Clock::now() >= end_; }

std::chrono::milliseconds Deadline::Bounded(std::chrono::milliseconds bound) const {
    return std::min(bound, Remaining());
}

void PauseWithin(const Deadline& deadline, std::chrono::milliseconds pause) {
    const std::chrono::milliseconds bounded = deadline.Bounded(pause);
    // A spent deadline bounds the pause to 0, which skips the sleep.
    if (bounded > std::chrono::milliseconds(0)) std::this_thread::sleep_for(bounded);
}

}  // namespace vondrik
