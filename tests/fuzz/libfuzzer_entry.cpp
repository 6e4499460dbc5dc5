// The libFuzzer entry of one fuzz target, chosen when this file is compiled
// (VONDRIK_FUZZ_TARGET names the function of fuzz_targets.h).
#include <cstddef>
#include <cstdint>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vondrik::fuzz::VONDRIK_FUZZ_TARGET(vondrik::fuzz::Input(data, size));
}
