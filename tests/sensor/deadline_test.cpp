#include "common/deadline.h"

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

}  // namespace
}  // namespace vondrik
