// What an end-to-end test of the sensor needs around the vondrik process: a
// simulated controller on a free loopback port, a loopback port that refuses
// every connection, and a scratch base directory with its profile and trace.
#pragma once

#include <plcsim/server.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "refusing_port.h"
#include "scratch_dir.h"
#include "sensor_command.h"

namespace vondrik::test {

// plcsim serving in this process on 127.0.0.1 and a port of its own choice.
class SimulatedPlc {
public:
    // Throws std::runtime_error when the configuration text is invalid or the
    // server cannot listen.
    explicit SimulatedPlc(std::string_view configText);
    // For what the configuration text cannot express, such as a line feed in
    // a block's author.
    explicit SimulatedPlc(const plcsim::Config& config);
    ~SimulatedPlc();
    SimulatedPlc(const SimulatedPlc&) = delete;
    SimulatedPlc& operator=(const SimulatedPlc&) = delete;

    // "127.0.0.1:PORT", as a profile's address names it.
    std::string Address() const;
    const plcsim::Server& Server() const { return *server_; }

    // Connections accepted from now on see this configuration instead.
    void Reconfigure(std::string_view configText);

    // The Read SZL requests the simulator received, in order.
    std::vector<plcsim::RequestRecord> SzlRequests() const;

    // The block-info requests the simulator received, in order.
    std::vector<plcsim::RequestRecord> BlockInfoRequests() const;
    bool ReceivedClockRequest() const;
    // The counters once every connection accepted so far has ended (or after
    // five seconds): what the simulator saw of the connections' last bytes.
    plcsim::Counters CountersAfterConnectionsEnded() const;

private:
    std::unique_ptr<plcsim::Server> server_;
};

// The complaints of an XML parser (xmllint) about document; empty when it is
// a well-formed XML 1.0 document. Nullopt when no parser is installed.
std::optional<std::string> XmlProblems(std::string_view document);

// The problems the JSON Schema validator of Debian's python3-jsonschema finds
// in document (one run's standard output) against the shipped schema
// (packaging/json/): not one line, not JSON, or what the schema refuses.
// Empty when there are none; a missing validator is a problem too.
std::string JsonSchemaProblems(std::string_view document);

// What Checkmk's MRPE makes of a plugin output's performance data: it splits
// the first line's part after "|" at blanks, and a token that is no
// "label=value[unit];warn;crit;min;max" becomes an "Undefined metric"
// (an UNKNOWN service). Empty when every token is an item.
std::string MrpeProblems(std::string_view output);

// Joins lines with the CR LF line end the sensor writes, one after each line.
std::string CrLfLines(const std::vector<std::string>& lines);

// A scratch base directory in which the sensor runs.
class SensorBase {
public:
    // The sensor under test: the build tree's, or the command in
    // VONDRIK_SENSOR_COMMAND (see sensor_command.h).
    static const SensorCommand& Sensor();

    void WriteFile(std::string_view name, std::string_view bytes) const;

    // Runs the sensor with the base directory as its current directory.
    ProcessResult Run(const std::vector<std::string>& arguments, ProcessOptions options = {}) const;

    bool TraceExists() const;
    // Profiler.Trc with every line's "hh:mm:ss " time checked and removed; a
    // marker text when a line lacks a well-formed time or its line end.
    std::string StrippedTrace() const;

    const ScratchDir& Dir() const { return scratch_; }

private:
    ScratchDir scratch_;
};

}  // namespace vondrik::test
