// A calendar date with a time of day, as the run traces it: the controller's
// clock and the time stamp of every trace line. The formats are fixed
// ("DD.MM.YY" and 24-hour "hh:mm:ss") whatever the system's locale says.
#pragma once

#include <optional>
#include <string>

namespace vondrik {

bool IsValidDate(int year, int month, int day);  // Gregorian, years 1 to 9999
bool IsValidTime(int hour, int minute, int second);

class DateTime {
public:
    // The zero value: 30 December 1899, 00:00:00.
    DateTime() = default;

    // The date-time of these parts, or nothing when the date or the time is invalid.
    static std::optional<DateTime> FromParts(int year, int month, int day, int hour, int minute, int second);

    // The current local date and time of day.
    static DateTime LocalNow();

    std::string DateText() const;  // "DD.MM.YY"
    std::string TimeText() const;  // "hh:mm:ss"

    int Year() const { return year_; }
    int Month() const { return month_; }
    int Day() const { return day_; }
    int Hour() const { return hour_; }
    int Minute() const { return minute_; }
    int Second() const { return second_; }

    bool operator==(const DateTime&) const = default;

private:
    int year_ = 1899;
    int month_ = 12;
    int day_ = 30;
    int hour_ = 0;
    int minute_ = 0;
    int second_ = 0;
};

}  // namespace vondrik
