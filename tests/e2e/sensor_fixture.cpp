/*
 * Starts a plcsim server inside the test process, runs the sensor as a separate process in a
 * scratch directory, and judges what the sensor wrote. SimulatedPlc owns the server for its
 * lifetime and picks request kinds out of the server's records. SensorBase::Run is where output
 * checking happens: it chooses a checker by the dialect argument and reports problems as test
 * failures. The checkers return their findings as text, with an empty string for none, so they can
 * also be called on their own.
 */
#include "sensor_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "files.h"

namespace vondrik::test {

namespace {

// Turns a parse failure into an exception, which lets the text constructor delegate in its
// initializer list without ever starting a server on a bad configuration.
plcsim::Config ParsedConfig(std::string_view configText) {
    std::istringstream in{std::string(configText)};
    std::string error;
    std::optional<plcsim::Config> config = plcsim::ParseConfig(in, error);
    if (!config) throw std::runtime_error("simulator configuration: " + error);
    return *config;
}

}  // namespace

SimulatedPlc::SimulatedPlc(std::string_view configText) : SimulatedPlc(ParsedConfig(configText)) {}

SimulatedPlc::SimulatedPlc(const plcsim::Config& config) {
    server_ = std::make_unique<plcsim::Server>(config);
    std::string error;
    // Port 0 leaves the choice of a free port to the system, so the number is known only after
    // Start succeeds and Address() has to ask the server for it.
    if (!server_->Start("127.0.0.1", 0, error)) throw std::runtime_error("simulator: " + error);
}

SimulatedPlc::~SimulatedPlc() { server_->Stop(); }

std::string SimulatedPlc::Address() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

// The text is parsed before SetConfig is reached, so invalid text throws and the server keeps the
// configuration it had.
void SimulatedPlc::Reconfigure(std::string_view configText) { server_->SetConfig(ParsedConfig(configText)); }

std::vector<plcsim::RequestRecord> SimulatedPlc::SzlRequests() const {
    std::vector<plcsim::RequestRecord> found;
    for (const plcsim::RequestRecord& request : server_->Requests()) {
        if (request.kind == plcsim::RequestKind::ReadSzl) found.push_back(request);
    }
    return found;
}

std::vector<plcsim::RequestRecord> SimulatedPlc::BlockInfoRequests() const {
    std::vector<plcsim::RequestRecord> found;
    for (const plcsim::RequestRecord& request : server_->Requests()) {
        if (request.kind == plcsim::RequestKind::BlockInfo) found.push_back(request);
    }
    return found;
}

bool SimulatedPlc::ReceivedClockRequest() const {
    for (const plcsim::RequestRecord& request : server_->Requests()) {
        if (request.kind == plcsim::RequestKind::ReadClock) return true;
    }
    return false;
}

plcsim::Counters SimulatedPlc::CountersAfterConnectionsEnded() const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    plcsim::Counters counters = server_->GetCounters();
    // Both counters are read afresh on each pass, so a connection accepted during the wait is
    // waited for too. At the time limit the last reading is returned without any sign of it; a
    // caller can tell by comparing the two counters.
    while (counters.connections_ended < counters.tcp_connections && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        counters = server_->GetCounters();
    }
    return counters;
}

std::optional<std::string> XmlProblems(std::string_view document) {
    std::optional<std::filesystem::path> xmllint;
    for (const char* directory : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        if (std::filesystem::exists(std::filesystem::path(directory) / "xmllint")) {
            xmllint = std::filesystem::path(directory) / "xmllint";
            break;
        }
    }
    // Nullopt keeps "could not check" apart from the empty string, which means "checked, no
    // complaints".
    if (!xmllint) return std::nullopt;
    const ScratchDir scratch;
    WriteFileBytes(scratch / "document.xml", document);
    const ProcessResult result = RunProcess(*xmllint, {"--noout", (scratch / "document.xml").string()});
    // Text on standard error counts as a problem even with exit code 0, because xmllint can print
    // warnings and still succeed.
    if (result.exitCode == 0 && result.err.empty()) return std::string();
    return "xmllint exit code " + std::to_string(result.exitCode) + ": " + result.err;
}

std::string JsonSchemaProblems(std::string_view document) {
    const ScratchDir scratch;
    WriteFileBytes(scratch / "document.json", document);
    const ProcessResult result = RunProcess(
        "/usr/bin/python3", {VONDRIK_JSON_VALIDATOR, VONDRIK_JSON_SCHEMA, (scratch / "document.json").string()});
    if (result.exitCode == 0 && result.out.empty() && result.err.empty()) return std::string();
    return "validator exit code " + std::to_string(result.exitCode) + ": " + result.out + result.err;
}

// The last line gets its line end too: {"a", "b"} gives "a\r\nb\r\n", and an empty list gives an
// empty string.
std::string CrLfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

const SensorCommand& SensorBase::Sensor() {
    // The function-local static is set up on the first call and shared by the whole test process.
    static const SensorCommand sensor = SensorUnderTest(VONDRIK_BINARY);
    return sensor;
}

void SensorBase::WriteFile(std::string_view name, std::string_view bytes) const {
    WriteFileBytes(scratch_ / name, bytes);
}

std::string MrpeProblems(std::string_view output) {
    // Without a line feed, find gives npos and substr takes the whole output as the first line.
    const std::string_view first = output.substr(0, output.find('\n'));
    const std::size_t bar = first.find('|');
    if (bar == std::string_view::npos) return {};
    // label=value[unit];warn;crit;min;max: no blank in the label (MRPE splits
    // at blanks), a number as value, at most four fields after it.
    static const std::regex item(R"re([^\s=']+=-?[0-9]+(\.[0-9]+)?[A-Za-z%]*(;[^;\s]*){0,4})re");
    std::string problems;
    std::istringstream tokens{std::string(first.substr(bar + 1))};
    std::string token;
    // Extraction splits at any white space, so the carriage return of a CR LF line end does not
    // stick to the last token.
    while (tokens >> token) {
        // The whole token has to match. "CPU Running=1" arrives as "CPU" and "Running=1": the
        // first has no value and is reported, the second passes. "Load=12.5%;80;90" passes as
        // well, and a field may be empty, as in "t=5;;;0".
        if (!std::regex_match(token, item)) problems += "Undefined metric: " + token + "\n";
    }
    return problems;
}

ProcessResult SensorBase::Run(const std::vector<std::string>& arguments, ProcessOptions options) const {
    // Replaces any working directory the caller set, so that relative names in the arguments, such
    // as a profile's, find the files made by WriteFile.
    options.workingDirectory = scratch_.Path();
    ProcessResult result = RunSensor(Sensor(), arguments, options);
    // Every plugin output a test produces is one Checkmk's MRPE reads whole.
    if (std::find(arguments.begin(), arguments.end(), "--dialect=nagios") != arguments.end()) {
        const std::string problems = MrpeProblems(result.out);
        // EXPECT records the failure and goes on, so the caller still gets the result; a fatal
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(problems, "") << "Checkmk MRPE's performance data rule fails on:\n" << result.out;
    }
    // Every JSON document a test produces is one the shipped schema admits
    // (unless the test made writing it fail).
    if (std::find(arguments.begin(), arguments.end(), "--dialect=json") != arguments.end() && !options.stdoutFile &&
        !options.closeStdout) {
        EXPECT_EQ(JsonSchemaProblems(result.out), "") << "the document breaks the shipped schema:\n" << result.out;
    }
    return result;
}

bool SensorBase::TraceExists() const { return std::filesystem::exists(scratch_ / "Profiler.Trc"); }

std::string SensorBase::StrippedTrace() const {
    // One malformed line makes the marker replace the entire trace, so a test comparing trace text
    // fails with a readable reason.
    return StripTraceTimes(ReadFileBytes(scratch_ / "Profiler.Trc"))
        .value_or("(trace line without time stamp or line end)");
}

}  // namespace vondrik::test
