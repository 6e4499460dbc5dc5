// The profile file: a small text file in the base directory, named by the
// first argument, that describes one controller connection. Lines that begin
// with one of the fixed 13-character keys set a setting; a line that begins
// with the description marker of the selected block gives the channel
// description; every other line is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/profile_settings.h"
#include "run/run_state.h"

namespace vondrik {

struct ProfileContents {
  ProfileSettings settings;
  // From the "SPS-ConTyp.: " letter: its position in "POS", 0 for any other
  // character; 1 (PG) when no such line exists.
  std::int16_t connectionType = 1;
  std::string channelDescription;
};

// The marker "* " + key + "." + value + ":" of the block selection (the text
// after the command line's first space, up to its first ","; key and value
// split at "="): "DB=20," gives "* DB.20:".
std::string DeriveMarker(std::string_view commandLine);

// Reads every line of the file (line feed ends a line, carriage returns are
// dropped, a last line without line end counts) and normalises the controller
// type. A file that cannot be opened or read throws UncaughtFailure.
ProfileContents ReadProfile(const std::string& path, std::string_view marker);

// Interprets the profile text itself, as ReadProfile does with the file's bytes.
ProfileContents ParseProfile(std::string_view text, std::string_view marker);

// Ends the run with "Error 1007: Profile Parameters invalid..." when address,
// rack or slot is missing; converts rack and slot into the state (a text that
// is no integer throws ConversionFailure).
void CheckProfile(RunState& state);

// The text traced after "ZRN Params: ": the command line up to " #" or " (",
// empty when it begins with "(Par", and for the test profile its name replaced
// by the profile it stands for.
std::string ParameterText(std::string_view commandLine, std::string_view profileName);

}  // namespace vondrik
