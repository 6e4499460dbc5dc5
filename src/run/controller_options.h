// The controller as the command line names it (-H, --rack, --slot,
// --connection, --logo-tsaps), merged with the profile or standing in for
// it: each setting given on the command line wins over the profile's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/command_line_options.h"
#include "run/profile.h"

namespace vondrik {

// Rack and slot of a run without profile when no option names them: the
// usual S7-300 CPU's place.
inline constexpr std::int32_t kDefaultRack = 0;
inline constexpr std::int32_t kDefaultSlot = 2;

// True when the run has no profile file: -H names the controller and the
// first argument is none (there is none, or it is a block selection such as
// "DB=20,").
bool RunsWithoutProfile(const ControllerOptions& controller, const std::vector<std::string>& arguments);

// The profile a run without profile file works with: the options' address,
// connection type and LOGO! TSAPs, the address as its description.
ProfileContents ProfileOfOptions(const ControllerOptions& controller);

// The profile's settings with the options' overriding them.
void ApplyControllerOptions(const ControllerOptions& controller, ProfileContents& contents);

// The stem of the files a run without profile keeps beside the base
// directory: the address in its one form (ControllerAddress::Key: the port
// 102 named or left out, IPv6 in its canonical form, IPv4 written out),
// rack and slot, every character other than a letter, digit, "." or "-" as
// "_": "10.0.0.5-r0-s2", "plc3.example_1102-r0-s2", "__1_1102-r0-s2" for
// "[::1]:1102".
std::string ControllerFileStem(std::string_view address, std::int32_t rack, std::int32_t slot);

// The stem such files had before the address had one form: the address as
// written, only the port 102 left out and the brackets dropped
// ("127.1-r0-s2" for "127.1"). A run whose files exist only under it goes on
// with them.
std::string WrittenControllerFileStem(std::string_view address, std::int32_t rack, std::int32_t slot);

// What such files are recorded for, from the same form: "10.0.0.5 rack 0
// slot 2" for "10.0.0.5", "10.0.0.5:102" and "10.0.5".
std::string ControllerOwner(std::string_view address, std::int32_t rack, std::int32_t slot);

}  // namespace vondrik
