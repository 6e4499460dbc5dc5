// The bounds of the single steps of a run: what the library waits at most for
// a connection and for each request, and the pause before the one retry of a
// rack/slot connection. The run's default time budget is derived from them.
#pragma once

#include <chrono>

namespace vondrik {

// The pause before the one retry of a rack/slot connection: a controller
// that has just dropped a connection often accepts the next one.
inline constexpr std::chrono::milliseconds kRetryPause{2000};

struct StepBounds {
    // Name lookup, TCP, COTP and S7 setup of one connection attempt together.
    std::chrono::milliseconds connect{3000};
    // One request, from its sending until its answer is complete.
    std::chrono::milliseconds request{3000};
};

// The longest a rack/slot connection can take: two attempts and the pause
// between them.
constexpr std::chrono::milliseconds ConnectionWorstCase(const StepBounds& bounds) {
    return bounds.connect + kRetryPause + bounds.connect;
}

}  // namespace vondrik
