// Result code -> text: "<LAYER> : <cause>", layers TCP, ISO, S7, CLI (client
// state and arguments) and CPU (reported by the controller, with its code in
// hex and its meaning).
#ifndef OSTREL_ERROR_TEXT_H
#define OSTREL_ERROR_TEXT_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// A text for every code, unknown ones included.
std::string ErrorText(std::int32_t code);

// The texts of the time-out codes name a bound: the one in force when a call
// on this thread last returned that code (the default before any). The
// client notes it here whenever it gives such a code, also as the cause of
// OSTREL_ERR_CLOSED_BY_FAILURE; other codes are ignored.
void NoteBoundInForce(std::int32_t code, std::chrono::milliseconds bound);

// True for the codes that end a wait at a connect or request bound.
bool IsConnectTimeout(std::int32_t code);
bool IsRequestTimeout(std::int32_t code);

// Every code the library itself defines (for documentation and tests).
std::vector<std::int32_t> LibraryResultCodes();

// The controller error words and data return codes the library can name.
std::vector<std::uint16_t> KnownControllerErrors();
std::vector<std::uint8_t> KnownReturnCodes();

}  // namespace ostrel

#endif
