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

#include "plc/controller_posture.h"

namespace vondrik {

inline constexpr std::uint16_t kSzlCurrentMode = 0x0424;
inline constexpr std::uint16_t kSzlCurrentModeIndex = 0x0000;
inline constexpr std::uint16_t kSzlProtection = 0x0132;
inline constexpr std::uint16_t kSzlProtectionIndex = 0x0004;
inline constexpr std::uint16_t kSzlIdentification = 0x0111;
inline constexpr std::uint16_t kSzlIdentificationIndex = 0x0001;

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

// Each needs the list (and index) it was asked for and a first record long
// enough for its fields.
std::optional<CpuModeRecord> DecodeCpuMode(const SzlList& list);
std::optional<ProtectionRecord> DecodeProtection(const SzlList& list);
// 0x0111 index 1: the 20-character order number (record bytes 2-21) without
// its trailing spaces.
std::optional<std::string> DecodeOrderNumber(const SzlList& list);

}  // namespace vondrik
