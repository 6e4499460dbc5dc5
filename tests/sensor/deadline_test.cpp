#include "common/deadline.h"

#include "run/time_budget.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vondrik {
namespace {

using std::chrono::milliseconds;

TEST(DeadlineTest, WithoutLimitEveryBoundStands) {
    const Deadline unlimited;
    EXPECT_FALSE(unlimited.Spent());
    EXPECT_EQ(unlimited.Bounded(milliseconds(3000)), milliseconds(3000));
    EXPECT_GT(unlimited.Remaining(), milliseconds(86400000));
}

TEST(DeadlineTest, TimeLeftBoundsEveryWait) {
    const Deadline deadline(Deadline::Clock::now(), milliseconds(60000));
    EXPECT_FALSE(deadline.Spent());
    EXPECT_LE(deadline.Remaining(), milliseconds(60000));
    EXPECT_GT(deadline.Remaining(), milliseconds(50000));
    EXPECT_EQ(deadline.Bounded(milliseconds(2000)), milliseconds(2000));
    EXPECT_EQ(deadline.Bounded(milliseconds(90000)), deadline.Remaining());
}

TEST(DeadlineTest, SpentDeadlineLeavesNothing) {
    const Deadline spent(Deadline::Clock::now() - milliseconds(20000), milliseconds(14000));
    EXPECT_TRUE(spent.Spent());
    EXPECT_EQ(spent.Remaining(), milliseconds(0));
    EXPECT_EQ(spent.Bounded(milliseconds(3000)), milliseconds(0));
}

TEST(DeadlineTest, PauseEndsWithTheDeadline) {
    const auto start = Deadline::Clock::now();
    PauseWithin(Deadline(start, milliseconds(50)), milliseconds(5000));
    // Generous: the pause must not last its own 5 s.
    EXPECT_LT(Deadline::Clock::now() - start, milliseconds(2500));
    PauseWithin(Deadline(start - milliseconds(100), milliseconds(0)), milliseconds(5000));
    EXPECT_LT(Deadline::Clock::now() - start, milliseconds(5000));
}

// The default budget covers every step at its own bound and a margin: with
// the library's 3 s bounds and the 2 s retry pause, 3 + 2 + 3 + 3 + 3 s and
// one more for a flag run; three list requests more for a posture run.
TEST(DefaultTimeBudgetTest, EveryStepAtItsBoundAndAMargin) {
    EXPECT_EQ(DefaultTimeBudget(CheckKind::Flags, StepBounds{}), milliseconds(15000));
    EXPECT_EQ(DefaultTimeBudget(CheckKind::Posture, StepBounds{}), milliseconds(24000));
    const StepBounds shortBounds{milliseconds(400), milliseconds(300)};
    EXPECT_EQ(DefaultTimeBudget(CheckKind::Flags, shortBounds), milliseconds(400 + 2000 + 400 + 600 + 1000));
}

}  // namespace
}  // namespace vondrik
