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
    // Clock, the counts, the seven lists of block types; the block
    // information of a program of a few hundred blocks takes longer: the
    // budget ends it and says how far it got.
    return 9;
}

}  // namespace

std::chrono::milliseconds DefaultTimeBudget(CheckKind check, const StepBounds& bounds) {
    return ConnectionWorstCase(bounds) + RequestsOf(check) * bounds.request + kBudgetMargin;
}

}  // namespace vondrik
