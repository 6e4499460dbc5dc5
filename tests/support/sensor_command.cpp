/*
 * Picks the command that starts the sensor, runs it, and predicts the paths it prints.
 * SensorUnderTest settles the program, its leading arguments and the path style in one
 * SensorCommand; RunSensor and SensorPath both work from that value, so a test should hand the
 * same one to both.
 */
#include "sensor_command.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace vondrik::test {

namespace {

constexpr const char* kCommandVariable = "VONDRIK_SENSOR_COMMAND";

// Quotes have no meaning here: a path containing a space becomes two words.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

std::filesystem::path FindInPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(directory) / name;
        // An empty PATH entry, which a shell takes as the current directory, is skipped.
        if (!directory.empty() && std::filesystem::exists(candidate)) return candidate;
    }
    throw std::runtime_error(std::string(kCommandVariable) + ": " + name + " not found in PATH");
}

bool IsWindowsProgram(std::string_view path) {
    if (path.size() < 4) return false;
    std::string suffix(path.substr(path.size() - 4));
    // tolower is undefined for negative values, hence the detour through unsigned char.
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".exe";
}

// Wine shows the Linux root as drive Z:, with backslashes.
std::string WineDrivePath(const std::filesystem::path& directory) {
    // Expects an absolute directory: "tmp/x" would give "Z:tmp\x", which is relative to the
    // drive's current directory.
    std::string path = "Z:" + directory.string();
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

}  // namespace

SensorCommand SensorUnderTest(const std::filesystem::path& builtSensor) {
    const char* command = std::getenv(kCommandVariable);
    const std::vector<std::string> words = Words(command != nullptr ? command : "");
    // Unset, empty and blank all end here, so front() and begin() + 1 below have a word to work
    // on.
    if (words.empty()) return {builtSensor, {}, false};
    SensorCommand sensor{FindInPath(words.front()), {words.begin() + 1, words.end()}, false};
    // With "wine64 vondrik.exe" the first word is only the launcher; an option after the .exe
    // would leave this false.
    sensor.windows = IsWindowsProgram(words.back());
    return sensor;
}

ProcessResult RunSensor(const SensorCommand& sensor, const std::vector<std::string>& arguments,
                        const ProcessOptions& options) {
    // Under Wine these hold the .exe, which must precede the sensor's own arguments.
    std::vector<std::string> all = sensor.leadingArguments;
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProcess(sensor.program, all, options);
}

std::string SensorPath(const SensorCommand& sensor, const std::filesystem::path& directory, std::string_view name) {
    std::string path = sensor.windows ? WineDrivePath(directory) : directory.string();
    path += sensor.windows ? '\\' : '/';
    path += name;
    return path;
}

}  // namespace vondrik::test
