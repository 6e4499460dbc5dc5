/*
 * Does the calendar arithmetic behind the clock and block timestamps. DaysFromCivil reduces a date
 * to a day count, from which DaysSince1984 takes a difference and Weekday a remainder; whether the
 * day exists is for IsValidCalendarDate to say.
 */
#include "s7_time.h"

#include <chrono>
#include <ctime>

namespace plcsim {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12, any day).
long DaysFromCivil(long year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day last: January and February become
    // months 10 and 11 of the year before.
    year -= month <= 2 ? 1 : 0;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 shifts day 0 to 1970-01-01; 1984-01-01 gives
    // 5113.
    return era * 146097 + static_cast<long>(day_of_era) - 719468;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool IsValidCalendarDate(int year, int month, int day) {
    static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    int days = kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    return day <= days;
}

long DaysSince1984(int year, int month, int day) {
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - DaysFromCivil(1984, 1, 1);
}

int Weekday(int year, int month, int day) {
    // An impossible month gives 0, which no real weekday has.
    if (month < 1 || month > 12) return 0;
    long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // 1970-01-01 was a Thursday, weekday 5 when Sunday is 1.
    long index = ((days % 7) + 7 + 4) % 7;  // 0 = Sunday
    return static_cast<int>(index) + 1;
}

uint32_t MillisecondsSinceMidnight(const DateTime& value) {
    return static_cast<uint32_t>(((value.hour * 60 + value.minute) * 60 + value.second) * 1000 + value.millisecond);
}

DateTime HostLocalTime() {
    using namespace std::chrono;
    // One reading serves both seconds and milliseconds, so the two belong to the same moment.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#if defined(_WIN32)
    // Takes its arguments in the reverse order of localtime_r.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    DateTime value;
    value.year = local.tm_year + 1900;
    value.month = local.tm_mon + 1;
    value.day = local.tm_mday;
    value.hour = local.tm_hour;
    value.minute = local.tm_min;
    value.second = local.tm_sec;
    // Before 1970 the remainder is negative; -1 becomes 999.
    value.millisecond = static_cast<int>(millis < 0 ? millis + 1000 : millis);
    return value;
}

}  // namespace plcsim
