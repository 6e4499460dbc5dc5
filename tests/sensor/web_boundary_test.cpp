// The module's boundary: what a controller inside throws reaches the
// program's handler with its text instead of crossing into the program.
#include "plc/web/boundary_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace vondrik {
namespace {

// Passes a controller whose overrides all throw through a BoundaryController and compares the text
// its handler is given for each call. The overrides throw different kinds: runtime_error with a
// text of its own, bad_alloc, and a plain int. Handler turns the report into a Handled exception,
// which HandledText catches and returns as a string for the test to compare.
class ThrowingController final : public Controller {
public:
    bool Connected() override { throw std::runtime_error("connected failed"); }
    BlockQuery QueryBlock(const std::string&, std::int32_t) override { throw std::runtime_error("query failed"); }
    // An int has no what(), so no text can be taken from it; the test expects "unknown failure"
    // for this call.
    BlockQuery QueryBlockWithSecurity(const std::string&, std::int32_t) override { throw 42; }
    ControllerPosture ReadPosture() override { throw std::bad_alloc(); }
    DateTime ReadClock() override { throw std::runtime_error("clock failed"); }
    ProgramListing ListProgram() override { throw std::runtime_error("listing failed"); }
    BlockReading ReadUserBlocks(const ProgramListing&) override { throw std::runtime_error("reading failed"); }
    ControllerHealth ReadHealth() override { throw std::runtime_error("health failed"); }
    ControllerHealth ReadDiagnosticBuffer() override { throw std::runtime_error("buffer failed"); }
};

// Stands for the program's handler, which ends the process: here it leaves
// by an exception of the test's own.
struct Handled {
    std::string message;
};
void Handler(const char* message) { throw Handled{message}; }

// Only Handled is caught here. An exception that slips past the boundary in its original type
// leaves this function and fails the test, and a call that returns normally yields a placeholder
// that equals none of the expected texts.
std::string HandledText(const std::function<void()>& call) {
    try {
        call();
    } catch (const Handled& handled) {
        return handled.message;
    }
    return "(handler not called)";
}

TEST(WebBoundaryTest, EveryCallsFailureGoesToTheHandler) {
    BoundaryController controller(std::make_unique<ThrowingController>(), nullptr, Handler);
    EXPECT_EQ(HandledText([&] { controller.Connected(); }), "connected failed");
    EXPECT_EQ(HandledText([&] { controller.QueryBlock("DB", 1); }), "query failed");
    EXPECT_EQ(HandledText([&] { controller.QueryBlockWithSecurity("DB", 1); }), "unknown failure");
    // The text is what() as the standard library words it, so this expectation depends on the
    // library in use.
    EXPECT_EQ(HandledText([&] { controller.ReadPosture(); }), "std::bad_alloc");
    EXPECT_EQ(HandledText([&] { controller.ReadClock(); }), "clock failed");
    EXPECT_EQ(HandledText([&] { controller.ListProgram(); }), "listing failed");
    EXPECT_EQ(HandledText([&] { controller.ReadUserBlocks(ProgramListing{}); }), "reading failed");
    EXPECT_EQ(HandledText([&] { controller.ReadHealth(); }), "health failed");
    EXPECT_EQ(HandledText([&] { controller.ReadDiagnosticBuffer(); }), "buffer failed");
}

}  // namespace
}  // namespace vondrik
