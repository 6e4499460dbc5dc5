// The posture baseline: what the user program, the hardware configuration
// and the selected block looked like when someone last accepted them. It is
// kept per profile and block in a small text file in the base directory, one
// "key=value" per line, which a person can read and delete:
//
//   # Posture baseline of vondrik --posture ...
//   recorded=2026-12-15 10:41:53
//   recorded-for=Press3.Prf
//   program-checksums=8401D6B2
//   hardware-checksums=BC04A3D5
//   protection-level=1
//   mode-switch=2
//   block-checksum=3A5F
//   code-date=2023/11/02
//   ...
//
// The checksum pairs are the bytes the controller sent, in hex; empty when
// the controller did not give them. Texts of the block keep their bytes; a
// backslash and control characters are written as "\\" and "\xHH".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/baseline_file.h"
#include "plc/block_information.h"

namespace vondrik {

// The block fields a change of the block shows in.
struct BlockFingerprint {
    std::uint32_t checksum = 0;
    std::string codeDate;
    std::string interfaceDate;
    std::int32_t loadSize = 0;
    std::int32_t mc7Size = 0;
    std::string version;  // "1.2"
    std::string author;
    std::string family;
    std::string header;

    bool operator==(const BlockFingerprint&) const = default;
};

struct PostureBaseline {
    std::string recorded;  // local time "YYYY-MM-DD hh:mm:ss", shown only
    // The profile (or controller) it was recorded for; none in files
    // written before the line existed.
    std::optional<std::string> recordedFor;
    std::optional<std::array<std::uint8_t, 4>> programChecksums;
    std::optional<std::array<std::uint8_t, 4>> hardwareChecksums;
    // The protection level in force and the mode switch's position; none
    // when the controller did not give them, or in a file written before
    // they were recorded (a lowered level is then no alarm until the next
    // --accept).
    std::optional<std::uint16_t> protectionLevel;
    std::optional<std::uint16_t> modeSwitch;
    BlockFingerprint block;

    bool operator==(const PostureBaseline&) const = default;
};

BlockFingerprint FingerprintOf(const BlockInformation& info);

// One field of a block that differs from what a baseline holds: "checksum",
// "3A5F", "3A60". Texts are written as the files keep them (EscapedText).
struct FingerprintChange {
    std::string what;
    std::string before;
    std::string after;

    bool operator==(const FingerprintChange&) const = default;
};

// The fields that differ, in the order of BlockFingerprint: "checksum",
// "code date", "interface date", "load size", "MC7 size", "version",
// "author", "family", "header".
std::vector<FingerprintChange> FingerprintChanges(const BlockFingerprint& before, const BlockFingerprint& after);

// "<profile argument without its extension>.<TYPE><NUMBER>.Baseline":
// ("Press3.Prf", "DB", 20) gives "Press3.DB20.Baseline". Only an extension
// of the file name itself is dropped ("dir.x/Press3" stays as it is).
std::string BaselineFileName(std::string_view profileArgument, std::string_view blockType, std::int32_t blockNumber);

// The file's text, CR LF line ends.
std::string FormatBaseline(const PostureBaseline& baseline);

// The baseline a file's text holds, or nothing and why in problem (never with
// the file's contents). Empty lines and lines starting with "#" are skipped;
// every key must appear once (recorded-for at most once) and no other key may
// appear. LF or CR LF line ends.
std::optional<PostureBaseline> ParseBaseline(std::string_view text, std::string& problem);

// The outcome of looking for the baseline file.
using BaselineFile = ParsedKeptFile<PostureBaseline>;

// Reads and parses the file at path; a missing file is Missing, anything
// that cannot be read or parsed Unreadable.
BaselineFile ReadBaselineFile(const std::string& path);

// Replaces the file whole; nothing on success, otherwise why.
std::optional<std::string> WriteBaselineFile(const std::string& path, const PostureBaseline& baseline);

}  // namespace vondrik
