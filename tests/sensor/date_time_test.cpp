/*
 * Checks a date and time value: what it holds by default, how it renders as DD.MM.YY and HH:MM:SS,
 * and which parts its factory accepts. FromParts returns an optional, empty for an impossible date
 * or time, so callers must test it before use.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

namespace vondrik {
namespace {

// The two-digit year hides the century: "99" stands for 1899 here.
TEST(DateTimeTest, ZeroValueIsThirtiethDecember1899) {
    const DateTime zero;
    EXPECT_EQ(zero.DateText(), "30.12.99");
    EXPECT_EQ(zero.TimeText(), "00:00:00");
}

TEST(DateTimeTest, RendersFixedTwoDigitFormats) {
    const DateTime value = DateTime::FromParts(2007, 3, 5, 9, 4, 7).value();
    EXPECT_EQ(value.DateText(), "05.03.07");
    EXPECT_EQ(value.TimeText(), "09:04:07");
    EXPECT_EQ(DateTime::FromParts(2000, 12, 31, 23, 59, 59)->DateText(), "31.12.00");
    EXPECT_EQ(DateTime::FromParts(2000, 12, 31, 23, 59, 59)->TimeText(), "23:59:59");
}

TEST(DateTimeTest, RejectsInvalidDatesAndTimes) {
    struct Case {
        int year, month, day, hour, minute, second;
        bool valid;
    };
    // The leap year rows cover the century rule: 2000 is divisible by 400 and has a 29 February,
    // 1900 is not and has none. Years run from 1 to 9999, and second 60 is refused.
    const Case cases[] = {
        {2024, 2, 29, 0, 0, 0, true},  {2023, 2, 29, 0, 0, 0, false}, {2000, 2, 29, 0, 0, 0, true},
        {1900, 2, 29, 0, 0, 0, false}, {2021, 2, 31, 0, 0, 0, false}, {2021, 4, 31, 0, 0, 0, false},
        {2021, 0, 1, 0, 0, 0, false},  {2021, 13, 1, 0, 0, 0, false}, {2021, 1, 0, 0, 0, 0, false},
        {0, 1, 1, 0, 0, 0, false},     {1, 1, 1, 0, 0, 0, true},      {9999, 12, 31, 0, 0, 0, true},
        {10000, 1, 1, 0, 0, 0, false}, {2021, 1, 1, 24, 0, 0, false}, {2021, 1, 1, 0, 60, 0, false},
        {2021, 1, 1, 0, 0, 60, false}, {2021, 1, 1, -1, 0, 0, false}, {2021, 1, 1, 23, 59, 59, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTime::FromParts(c.year, c.month, c.day, c.hour, c.minute, c.second).has_value(), c.valid)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
    }
}

}  // namespace
}  // namespace vondrik
