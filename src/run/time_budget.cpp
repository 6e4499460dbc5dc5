#include "run/time_budget.h"

namespace vondrik {

namespace {

// The requests a check makes after connecting, the clock's included.
int RequestsOf(CheckKind check) {
    switch (check) {
        case CheckKind::Flags: return 2;    // clock, block information
        case CheckKind::Posture: return 5;  // clock, block information, three lists
        case CheckKind::Program: break;
        case CheckKind::Health: return 6;  // clock, five lists (the LEDs' older list included)
    }
    return 9;  // clock, the counts, the lists of the seven block types
}

// What a program watch's block information may take on top: its requests
// are many, each with its own bound, so the budget cannot follow their
// bounds; a fixed allowance does. 15 s read 300 blocks even at 40 ms a
// block with one job; a longer read ends with the budget and says how far
// it got.
constexpr std::chrono::milliseconds kProgramReadAllowance{15000};

}  // namespace

std::chrono::milliseconds DefaultTimeBudget(CheckKind check, const StepBounds& bounds) {
    const std::chrono::milliseconds budget =
        ConnectionWorstCase(bounds) + RequestsOf(check) * bounds.request + kBudgetMargin;
    return check == CheckKind::Program ? budget + kProgramReadAllowance : budget;
}

}  // namespace vondrik
