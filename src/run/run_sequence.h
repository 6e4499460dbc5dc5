// The entry point and the fixed order of one run.
#pragma once

#include <string>
#include <vector>

#include "run/run_end.h"
#include "run/run_state.h"

namespace vondrik {

// Runs the sensor with the program's arguments (without the program name)
// and returns the exit code of an orderly end. After an uncaught failure it
// does not return: the process ends there with exit code 1.
int Main(const std::vector<std::string>& arguments);

// The command line text: the non-empty arguments 1 to 5 joined by single
// spaces (each step trimmed); later arguments are ignored.
std::string JoinArguments(const std::vector<std::string>& arguments);

// The command line the block selection and the description marker are read
// from: the joined arguments, and without a profile file a word in the
// profile's place before them. It holds no option's value (the address of
// -H stands only in the command line the trace shows).
std::string SelectionCommandLine(bool withoutProfile, const std::vector<std::string>& arguments);

// The sequence proper, from the profile check to the end of the run: it
// returns how the run ended (or throws an uncaught failure).
RunEnded RunSequence(RunState& state, const std::vector<std::string>& arguments);

}  // namespace vondrik
