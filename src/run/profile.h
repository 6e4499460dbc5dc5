// The profile file: a small text file in the base directory, named by the
// first argument, that describes one controller connection. Lines that begin
// with one of the fixed 13-character keys set a setting; a line that begins
// with the description marker of the selected block gives the channel
// description; every other line is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/deadline.h"
#include "run/profile_settings.h"

namespace vondrik {

struct ProfileContents {
    ProfileSettings settings;
    // From the "SPS-ConTyp.: " letter: its position in "POS", 0 for any other
    // character; 1 (PG) when no such line exists.
    std::int16_t connectionType = 1;
    std::string channelDescription;
};

// Takes a profile's bytes in pieces of any size and applies each line as soon
// as it is complete (line feed ends a line, carriage returns are dropped, a
// last line without line end counts). Of a line it keeps only what a key, its
// value or the marker's description can reach, so a profile of any size and
// with lines of any length costs a few hundred bytes. The marker ends with
// ":" (the block selection makes it so): the first ":" of a marker line lies in it.
class ProfileParser {
public:
    explicit ProfileParser(std::string_view marker);
    void Feed(std::string_view bytes);
    // Applies a last line without line end and normalises the controller type.
    ProfileContents Finish();

private:
    void Add(char c);
    void EndLine();
    // A UTF-8 byte-order mark before the first line (editors on Windows save
    // one) is no part of the line: without this its first key would not be
    // found.
    bool SkipsByteOrderMark(char c);

    std::string marker_;
    std::size_t lineLimit_;
    std::string line_;            // the current line's first lineLimit_ characters
    bool lineStarted_ = false;    // a byte of the current line has been read
    int byteOrderMarkBytes_ = 0;  // of the file's start so far; -1 once past it
    ProfileContents contents_;
};

// Reads every line of the file through ProfileParser. A file that cannot be
// opened or read, or that is not read to its end before the deadline, throws
// UncaughtFailure.
ProfileContents ReadProfile(const std::string& path, std::string_view marker, const Deadline& deadline = Deadline());

// Interprets the profile text itself, as ReadProfile does with the file's bytes.
ProfileContents ParseProfile(std::string_view text, std::string_view marker);

// False when address, rack or slot is missing: the run cannot connect.
bool HasConnectionSettings(const ProfileSettings& settings);

// The text traced after "ZRN Params: ": the command line up to " #" or " (",
// empty when it begins with "(Par", and for the test profile its name replaced
// by the profile it stands for.
std::string ParameterText(std::string_view commandLine, std::string_view profileName);

}  // namespace vondrik
