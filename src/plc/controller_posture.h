// The controller's posture as the checks see it: its mode, protection level,
// mode switch, the checksums of its hardware configuration and user program,
// and its order number; a part the controller did not give stays empty and
// its outcome says why.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "plc/list_outcome.h"

namespace vondrik {

// The mode a CPU reports while it runs its program.
inline constexpr std::uint8_t kCpuModeRun = 8;

// The mode now and before.
struct CpuModeRecord {
    std::uint8_t mode = 0;          // low nibble: the mode now (8 RUN, 4 STOP, ...)
    std::uint8_t previousMode = 0;  // high nibble
};

// The protection levels, the mode switch and the two checksum pairs as the
// controller sent them.
struct ProtectionRecord {
    std::uint16_t keyLevel = 0;                       // protection level set by the key switch
    std::uint16_t paramLevel = 0;                     // assigned protection level
    std::uint16_t validLevel = 0;                     // the level in force
    std::uint16_t modeSwitch = 0;                     // 0 undefined, 1 RUN, 2 RUN-P, 3 STOP, 4 MRES
    std::array<std::uint8_t, 4> hardwareChecksums{};  // of the hardware configuration
    std::array<std::uint8_t, 4> programChecksums{};   // of the user program
};

struct ControllerPosture {
    std::optional<CpuModeRecord> mode;
    ListOutcome modeOutcome;
    std::optional<ProtectionRecord> protection;
    ListOutcome protectionOutcome;
    std::optional<std::string> orderNumber;
    ListOutcome identificationOutcome;
};

// "RUN", "STOP (internal)", ... for the mode values the controllers define;
// "mode N" for any other.
std::string CpuModeName(std::uint8_t mode);

// "undefined", "RUN", "RUN-P", "STOP", "MRES"; "position N" for any other.
std::string ModeSwitchName(std::uint16_t position);

}  // namespace vondrik
