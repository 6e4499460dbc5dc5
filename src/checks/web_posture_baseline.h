// The posture baseline of the web route: what the controller's web server
// said of it when someone last accepted its posture, kept per profile in
// "<profile stem>-https.Posture.Baseline":
//
//   format=1
//   # Posture baseline of vondrik --posture over the web route: ...
//   recorded=2026-12-15 10:41:53
//   recorded-for=Press3.Prf (https)
//   cpu-id=YUryW9vc8FRVLU054XYWyHee9GWu
//   cpu-type=CPU 1516F-3 PN/DP
//   order-number=6ES7 516-3FP03-0AB0
//   firmware=V4.1.0
//   code-blocks=8:5E2D1C0A9B3F7710
//   f-signature=BC7C0410
//   program-logged=2024-06-03T07:12:44.118Z
//   configuration-logged=2024-06-03T07:12:45.902Z
//
// Every value but recorded may be empty (the part was not given, or there is
// none: no F program, no change in the syslog lines read); code-blocks is the
// number of code blocks and a digest of their list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/baseline_file.h"
#include "plc/web/web_readings.h"

namespace vondrik {

struct WebPostureBaseline {
    std::string recorded;
    std::optional<std::string> recordedFor;
    std::string cpuId;
    std::string cpuType;
    std::string orderNumber;
    std::string firmware;
    std::string codeBlocks;
    std::string failsafeSignature;
    std::string programLogged;
    std::string configurationLogged;

    bool operator==(const WebPostureBaseline&) const = default;
};

std::string FormatWebPostureBaseline(const WebPostureBaseline& baseline);
std::optional<WebPostureBaseline> ParseWebPostureBaseline(std::string_view text, std::string& problem);
ParsedKeptFile<WebPostureBaseline> ReadWebPostureBaselineFile(const std::string& path);

// "8:5E2D1C0A9B3F7710": the count and a 64-bit digest (FNV-1a) of the list,
// sorted, which changes with every block added, removed or renamed.
std::string CodeBlocksDigest(const std::vector<WebCodeBlock>& blocks);

}  // namespace vondrik
