/*
 * Puts the numbers for CPU mode and mode switch into words. A value without a name keeps its
 * number in the text, so mode 6 shows as "mode 6" and can still be told apart.
 */
#include "plc/controller_posture.h"

namespace vondrik {

std::string CpuModeName(std::uint8_t mode) {
    switch (mode) {
        case 1: return "STOP (update)";
        case 2: return "STOP (memory reset)";
        case 3: return "STOP (self initialization)";
        case 4: return "STOP (internal)";
        case 5: return "STARTUP (complete restart)";
        case 7: return "RESTART";
        case kCpuModeRun: return "RUN";
        case 10: return "HOLD";
        case 13: return "DEFECT";
        // to_string takes the byte as an int, so this prints a number and not a character.
        default: return "mode " + std::to_string(mode);
    }
}

std::string ModeSwitchName(std::uint16_t position) {
    switch (position) {
        case 0: return "undefined";
        case 1: return "RUN";
        case 2: return "RUN-P";
        case 3: return "STOP";
        case 4: return "MRES";
        default: return "position " + std::to_string(position);
    }
}

}  // namespace vondrik
