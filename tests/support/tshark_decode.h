// tshark's reading of a capture file in which one port carries ISO-on-TCP,
// for the GoogleTest tests in which Wireshark's own dissector judges what
// passed on the wire (see loopback_capture.h for the capture). POSIX only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace vondrik::test {

// tshark with "-r FILE -d DECODE_AS" and the options after them; a failed
// run fails the test.
inline std::string TsharkOutput(const std::filesystem::path& tshark, const std::filesystem::path& file,
                                const std::string& decodeAs, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"-r", file.string(), "-d", decodeAs};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProcessResult result = RunProcess(tshark, arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// The named fields of the frames the display filter matches, one line per
// frame, fields joined by "|", several PDUs of one frame by ",".
inline std::vector<std::string> TsharkFields(const std::filesystem::path& tshark, const std::filesystem::path& file,
                                             const std::string& decodeAs, const std::string& filter,
                                             const std::vector<std::string>& fields) {
    std::vector<std::string> options = {"-Y", filter, "-T", "fields", "-E", "separator=|", "-E", "aggregator=,"};
    for (const std::string& field : fields) {
        options.push_back("-e");
        options.push_back(field);
    }
    std::vector<std::string> lines;
    std::istringstream out(TsharkOutput(tshark, file, decodeAs, options));
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

}  // namespace vondrik::test
