#include "run/time_budget.h"

#include "run/check_table.h"

namespace vondrik {

std::chrono::milliseconds DefaultTimeBudget(CheckKind check, const StepBounds& bounds) {
    const CheckEntry& entry = CheckOf(check);
    return ConnectionWorstCase(bounds) + entry.requests * bounds.request + kBudgetMargin + entry.readAllowance;
}

}  // namespace vondrik
