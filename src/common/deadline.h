// The run's time budget: a point in time by which the whole run must have
// ended. Every wait of the run (reading the profile, a pause, a call of the
// S7 library) takes the smaller of its own bound and the time left, so that
// the bounds of the single steps cannot add up beyond the budget.
#pragma once

#include <chrono>
#include <string_view>

namespace vondrik {

// How the sensor names a step that its deadline cut short.
inline constexpr std::string_view kTimeBudgetSpentText = "the run's time budget ran out";

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // No limit: every wait keeps its own bound.
    Deadline() = default;
    // Ends budget after start.
    Deadline(Clock::time_point start, std::chrono::milliseconds budget);

    // The time left, never negative; rounded down to whole milliseconds.
    std::chrono::milliseconds Remaining() const;
    bool Spent() const;
    // The smaller of bound and the time left.
    std::chrono::milliseconds Bounded(std::chrono::milliseconds bound) const;

private:
    Clock::time_point end_ = Clock::time_point::max();
};

// Sleeps for pause, or for the time left when that is shorter.
void PauseWithin(const Deadline& deadline, std::chrono::milliseconds pause);

}  // namespace vondrik
