// The answers of the web API's methods as the route uses them, decoded from
// a call's result. Every decoder checks the type of every member it reads
// and the length of every text and list, ignores members it does not know
// (newer firmware adds some), and gives nothing, with the reason in problem,
// for anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plc/web/web_readings.h"

namespace vondrik {

// The longest text taken from an answer, and the most elements of a list.
inline constexpr std::size_t kMaxWebTextBytes = 4096;
inline constexpr std::size_t kMaxWebListElements = 100000;

// An ISO 8601 duration of hours, minutes and seconds ("PT0.000206S",
// "PT2H33M", "PT0H"), in nanoseconds.
std::optional<std::int64_t> ParseWebDuration(std::string_view text);

// Api.Browse: the names of the methods this firmware offers.
std::optional<std::vector<std::string>> DecodeMethodList(const nlohmann::json& result, std::string& problem);

// Api.Ping: the CPU's ID, new after each restart.
std::optional<std::string> DecodePing(const nlohmann::json& result, std::string& problem);

// Api.Version: the number as the controller wrote it ("2.00874").
std::optional<std::string> DecodeApiVersion(const nlohmann::json& result, std::string& problem);

// Api.Login: the session token.
std::optional<std::string> DecodeLoginToken(const nlohmann::json& result, std::string& problem);

// Api.GetPermissions: the rights' names.
std::optional<std::vector<std::string>> DecodePermissions(const nlohmann::json& result, std::string& problem);

// Plc.ReadOperatingMode: the mode's name as sent ("run", "stop", ...).
std::optional<std::string> DecodeOperatingMode(const nlohmann::json& result, std::string& problem);

// Plc.ReadSystemTime: the controller's clock, UTC.
std::optional<WebTime> DecodeSystemTime(const nlohmann::json& result, std::string& problem);

// Plc.ReadModeSelectorState: "run", "stop", "no_switch", "unknown", ...
std::optional<std::string> DecodeModeSelector(const nlohmann::json& result, std::string& problem);

std::optional<WebCpuType> DecodeCpuType(const nlohmann::json& result, std::string& problem);

std::optional<WebIdentification> DecodeIdentification(const nlohmann::json& result, std::string& problem);

// Project.ReadLanguages: the culture names, in the order given.
std::optional<std::vector<std::string>> DecodeLanguages(const nlohmann::json& result, std::string& problem);

// DiagnosticBuffer.Browse; with count 0 the answer has no "entries".
std::optional<WebDiagnosticBuffer> DecodeDiagnosticBuffer(const nlohmann::json& result, std::string& problem);

std::optional<std::vector<WebLed>> DecodeLeds(const nlohmann::json& result, std::string& problem);

std::optional<WebModuleStatus> DecodeModuleStatus(const nlohmann::json& result, std::string& problem);

std::optional<WebRuntimeInformation> DecodeRuntimeInformation(const nlohmann::json& result, std::string& problem);

// Modules.Browse of the station's children: each module's hwid, name and
// subtype (name and status left for the caller).
std::optional<std::vector<WebIoModule>> DecodeModuleChildren(const nlohmann::json& result, std::string& problem);
// PlcProgram.Browse with type code_blocks.
std::optional<std::vector<WebCodeBlock>> DecodeCodeBlocks(const nlohmann::json& result, std::string& problem);

std::optional<WebFailsafe> DecodeFailsafe(const nlohmann::json& result, std::string& problem);

std::optional<WebSyslog> DecodeSyslog(const nlohmann::json& result, std::string& problem);

// A raw RFC 5424 line's TIMESTAMP field ("2024-06-03T07:12:44.118Z"); empty
// when the line has none.
std::string SyslogTimestamp(std::string_view raw);

// A raw RFC 5424 line's MSG part (its last field), "SE_USER_PROGRAM_CHANGED".
std::string SyslogMessageName(std::string_view raw);

}  // namespace vondrik
