/*
 * Opens the platform's null device on first use; a failed open stays cached, so later calls throw
 * too.
 */
#include "null_output.h"

#include <stdexcept>

namespace vondrik::fuzz {

std::FILE* NullOutput() {
#ifdef _WIN32
    static std::FILE* const file = std::fopen("NUL", "wb");
#else
    static std::FILE* const file = std::fopen("/dev/null", "wb");
#endif
    if (file == nullptr) throw std::runtime_error("cannot open the null device");
    return file;
}

}  // namespace vondrik::fuzz
