// What the sensor's documents say their channels are, read back from each
// dialect's own text: the same (name, value) pairs from every dialect of one
// run, which the end-to-end tests compare across dialects and routes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vondrik::test {

using Channels = std::vector<std::pair<std::string, std::string>>;  // name, value

// The lines of a text, each without its CR.
std::vector<std::string> Lines(const std::string& text);

// The channels a dialect ("xml", "statistic", "context", "nagios", "json")
// reports in out; the value of a time the run measured ("Read Time") differs
// from run to run and reads as "(measured)".
Channels ChannelsOf(const std::string& dialect, const std::string& out);

}  // namespace vondrik::test
