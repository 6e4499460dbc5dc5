// The run's time budget when no "--timeout=" sets one: long enough that no
// run whose every step stays within its own bound is cut short, with a
// margin for starting and reading the profile, and no longer.
#pragma once

#include <chrono>

#include "plc/time_bounds.h"
#include "run/command_line_options.h"

namespace vondrik {

// The margin for what no step bound covers: the process's start, reading the
// profile, writing the document.
inline constexpr std::chrono::milliseconds kBudgetMargin{1000};

// Counted from the entry point: the connection with its retry, every request
// the check makes (the clock, the block information, the lists), and the
// margin; a program watch has a fixed allowance for its block information on
// top. 15 s for a flag run, 24 s for a posture run, 51 s for a program watch
// with today's bounds.
std::chrono::milliseconds DefaultTimeBudget(CheckKind check, const StepBounds& bounds);

}  // namespace vondrik
