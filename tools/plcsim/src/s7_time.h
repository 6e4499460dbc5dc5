// Calendar arithmetic for the two time formats a controller sends: the 6-byte
// block timestamp (milliseconds since midnight, days since 1984-01-01) and the
// BCD clock of Read clock.
#ifndef PLCSIM_S7_TIME_H
#define PLCSIM_S7_TIME_H

#include "plcsim/config.h"

namespace plcsim {

bool IsValidCalendarDate(int year, int month, int day);

// Days from 1984-01-01 to the given date (negative before it). Days past the
// month's end roll over, so 31 February counts as 3 March (2 in leap years).
long DaysSince1984(int year, int month, int day);

// 1 = Sunday .. 7 = Saturday, for a month in 1..12 (days roll over as above);
// 0 when the month is outside 1..12.
int Weekday(int year, int month, int day);

uint32_t MillisecondsSinceMidnight(const DateTime& value);

// The host's clock as local time, to the millisecond.
DateTime HostLocalTime();

}  // namespace plcsim

#endif
