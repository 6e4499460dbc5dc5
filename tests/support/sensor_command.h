// Which sensor program the end-to-end tests start, and how that program shows
// the paths it joins. By default it is the sensor built with the tests. The
// environment variable VONDRIK_SENSOR_COMMAND replaces it with a command, e.g.
//   VONDRIK_SENSOR_COMMAND="wine64 /path/build-windows/vondrik.exe"
// so that the same tests run the Windows build under Wine: it joins paths with
// "\" and sees the Linux directory /tmp/x as the Wine drive path Z:\tmp\x.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"

namespace vondrik::test {

struct SensorCommand {
    std::filesystem::path program;              // what is started
    std::vector<std::string> leadingArguments;  // before the sensor's own arguments
    bool windows = false;                       // a Windows program, run under Wine
};

// The command from VONDRIK_SENSOR_COMMAND (words split at spaces, the first
// looked up in PATH unless it contains "/"), else builtSensor itself. A
// command whose last word ends with ".exe" is a Windows program.
SensorCommand SensorUnderTest(const std::filesystem::path& builtSensor);

// Runs the sensor with arguments; as RunProcess.
ProcessResult RunSensor(const SensorCommand& sensor, const std::vector<std::string>& arguments,
                        const ProcessOptions& options = {});

// The path the sensor shows for name in directory: the directory as the
// sensor sees it, its path separator and the name unchanged.
std::string SensorPath(const SensorCommand& sensor, const std::filesystem::path& directory, std::string_view name);

}  // namespace vondrik::test
