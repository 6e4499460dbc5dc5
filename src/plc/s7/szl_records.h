// The records of the three system status lists (SZL) a posture run reads,
// decoded from the bytes as the controller sent them (big-endian): the
// current mode (0x0424), protection and checksums (0x0132 index 4) and the
// module identification (0x0111 index 1). Pure functions: every length is
// checked before a byte is read, and anything that does not fit gives
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vondrik {

inline constexpr std::uint16_t kSzlCurrentMode = 0x0424;
inline constexpr std::uint16_t kSzlCurrentModeIndex = 0x0000;
inline constexpr std::uint16_t kSzlProtection = 0x0132;
inline constexpr std::uint16_t kSzlProtectionIndex = 0x0004;
inline constexpr std::uint16_t kSzlIdentification = 0x0111;
inline constexpr std::uint16_t kSzlIdentificationIndex = 0x0001;

// The mode a CPU reports while it runs its program.
inline constexpr std::uint8_t kCpuModeRun = 8;

// A list as read: its 8-byte header and the records that follow it.
struct SzlList {
    std::uint16_t id = 0;
    std::uint16_t index = 0;
    std::uint16_t recordLength = 0;
    std::uint16_t recordCount = 0;
    std::span<const std::uint8_t> records;
};

// The header and records of a list; nothing when the bytes are shorter than
// the header or than record length x count.
std::optional<SzlList> ParseSzlList(std::span<const std::uint8_t> bytes);

// 0x0424: the "bzu-id" byte (offset 3) of the first record.
struct CpuModeRecord {
    std::uint8_t mode = 0;          // low nibble: the mode now (8 RUN, 4 STOP, ...)
    std::uint8_t previousMode = 0;  // high nibble
};

// 0x0132 index 4: levels, switch and the two checksum pairs as sent.
struct ProtectionRecord {
    std::uint16_t keyLevel = 0;                       // protection level set by the key switch
    std::uint16_t paramLevel = 0;                     // assigned protection level
    std::uint16_t validLevel = 0;                     // the level in force
    std::uint16_t modeSwitch = 0;                     // 0 undefined, 1 RUN, 2 RUN-P, 3 STOP, 4 MRES
    std::array<std::uint8_t, 4> hardwareChecksums{};  // record bytes 16-19
    std::array<std::uint8_t, 4> programChecksums{};   // record bytes 20-23
};

// Each needs the list (and index) it was asked for and a first record long
// enough for its fields.
std::optional<CpuModeRecord> DecodeCpuMode(const SzlList& list);
std::optional<ProtectionRecord> DecodeProtection(const SzlList& list);
// 0x0111 index 1: the 20-character order number (record bytes 2-21) without
// its trailing spaces.
std::optional<std::string> DecodeOrderNumber(const SzlList& list);

// "RUN", "STOP (internal)", ... for the mode values the lists define;
// "mode N" for any other.
std::string CpuModeName(std::uint8_t mode);

// "undefined", "RUN", "RUN-P", "STOP", "MRES"; "position N" for any other.
std::string ModeSwitchName(std::uint16_t position);

}  // namespace vondrik
