// What a diagnostic entry's event ID means: the table, the other form of an
// event, unknown IDs, mode transitions and which entries count as errors.
#include "plc/s7/health_events.h"

#include <gtest/gtest.h>

namespace vondrik {
namespace {

TEST(HealthEvents, MeaningsOfKnownOtherFormAndUnknownIds) {
    const struct {
        std::uint16_t id;
        std::uint8_t ob;
        const char* meaning;
    } cases[] = {
        {0x4302, 0x68, "STARTUP -> RUN"},
        {0x4304, 0x84, "STOP: PG command or SFB 20"},
        {0x1381, 0x64, "warm restart requested by operator"},
        {0x494E, 0x8F, "STOP caused by power failure"},
        {0x3942, 0x52, "module fault"},
        {0x3842, 0x52, "module OK"},
        {0x3921, 0x51, "central rack backup battery failed"},
        {0x3821, 0x51, "central rack backup battery fixed"},
        {0x39CD, 0x56, "PROFINET IO device back, configuration mismatch"},
        {0x38CD, 0x56, "PROFINET IO device back, configuration mismatch"},
        {0x6981, 0x00, "interface error coming"},
        // Only the other form (bit 8 flipped) is in the table.
        {0x38C3, 0x56, "DP master system failed (going)"},
        {0x3965, 0x53, "module inserted, parameter assignment error (coming)"},
        {0x4203, 0xFF, "STOP: mode switch set to STOP (going)"},
        // Unknown: class and number in hex; a mode transition with its modes.
        {0x9001, 0x01, "event class 9, number 01"},
        {0xA0FE, 0x01, "event class A, number FE"},
        {0x7301, 0x00, "event class 7, number 01"},
        {0x43FA, 0x84, "event class 4, number FA (RUN -> STOP (internal))"},
        {0x43FB, 0x68, "event class 4, number FB (STARTUP (warm restart) -> RUN)"},
        {0x43FC, 0xF3, "event class 4, number FC (power off -> STOP (self initialization))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(EventMeaning(c.id, c.ob), c.meaning);
    }
    EXPECT_GE(KnownEventCount(), 150u);
}

TEST(HealthEvents, ModeTransitionsOfRealEntries) {
    EXPECT_EQ(ModeTransitionText(0x84), "RUN -> STOP (internal)");
    EXPECT_EQ(ModeTransitionText(0x46), "STOP (internal) -> STARTUP (warm restart)");
    EXPECT_EQ(ModeTransitionText(0x68), "STARTUP (warm restart) -> RUN");
    EXPECT_EQ(ModeTransitionText(0x8F), "RUN -> power off");
    EXPECT_EQ(ModeTransitionText(0xF3), "power off -> STOP (self initialization)");
    EXPECT_EQ(TransitionModeName(9), "mode 9");
}

// Errors: the internal or external error bit, or a class 2 or 3 event coming.
TEST(HealthEvents, ErrorEvents) {
    const struct {
        std::uint16_t id;
        bool error;
    } cases[] = {
        {0x3942, true},   // module fault: external, coming
        {0x3842, true},   // module OK: the external error bit stays set
        {0x494E, true},   // power failure: external
        {0x4530, true},   // DEFECT: internal error bit
        {0x2521, true},   // synchronous error
        {0x3501, true},   // cycle time exceeded
        {0x3301, true},   // class 3 coming, no error bit
        {0x3201, false},  // class 3 going, no error bit
        {0x2301, true},   // class 2 coming, no error bit
        {0x2201, false},  // class 2 going, no error bit
        {0x4304, false},  // STOP by PG
        {0x4302, false},  // STARTUP -> RUN
        {0x1381, false},  // restart request
        {0x9001, false},  // user event
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(IsErrorEvent(c.id), c.error);
    }
}

}  // namespace
}  // namespace vondrik
