// Result code -> text: "<LAYER> : <cause>", layers TCP, ISO, S7, CLI (client
// state and arguments) and CPU (reported by the controller, with its code in
// hex and its meaning).
#ifndef OSTREL_ERROR_TEXT_H
#define OSTREL_ERROR_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// A text for every code, unknown ones included.
std::string ErrorText(std::int32_t code);

// Every code the library itself defines (for documentation and tests).
std::vector<std::int32_t> LibraryResultCodes();

// The controller error words and data return codes the library can name.
std::vector<std::uint16_t> KnownControllerErrors();
std::vector<std::uint8_t> KnownReturnCodes();

}  // namespace ostrel

#endif
