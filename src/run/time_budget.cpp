#include "run/time_budget.h"

namespace vondrik {

namespace {

// The requests a check makes after connecting, the clock's included.
int RequestsOf(CheckKind check) {
    switch (check) {
        case CheckKind::Flags: return 2;  // clock, block information
        case CheckKind::Posture: break;
    }
    return 5;  // clock, block information, three lists
}

}  // namespace

std::chrono::milliseconds DefaultTimeBudget(CheckKind check, const StepBounds& bounds) {
    return ConnectionWorstCase(bounds) + RequestsOf(check) * bounds.request + kBudgetMargin;
}

}  // namespace vondrik
