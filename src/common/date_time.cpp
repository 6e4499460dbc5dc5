#include "common/date_time.h"

#include <cstddef>
#include <cstdio>
#include <ctime>

namespace vondrik {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table directly, so it must be 1 to 12 on entry; IsValidDate tests that
    // before it calls here. February has 29 days in 2000 but 28 in 1900.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// "12.03.24", "08:05:00". Written by hand for values of two digits (every
// real date and time): the C library's formatted printing is a large piece
// of code that a run would page in for these texts alone.
std::string TwoDigitsJoined(int first, int second, int third, char separator) {
    const int parts[] = {first, second, third};
    for (const int part : parts) {
        if (part < 0 || part > 99) {
            char text[48];
            std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", first, separator, second, separator, third);
            return text;
        }
    }
    std::string text(8, separator);
    for (std::size_t i = 0; i < 3; ++i) {
        text[3 * i] = static_cast<char>('0' + parts[i] / 10);
        text[3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
    }
    return text;
}

// The local calendar time; the thread-safe variant differs between platforms.
std::tm LocalCalendarTime(std::time_t now) {
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    return parts;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

std::optional<DateTime> DateTime::FromParts(int year, int month, int day, int hour, int minute, int second) {
    if (!IsValidDate(year, month, day) || !IsValidTime(hour, minute, second)) return std::nullopt;
    DateTime value;
    value.year_ = year;
    value.month_ = month;
    value.day_ = day;
    value.hour_ = hour;
    value.minute_ = minute;
    value.second_ = second;
    return value;
}

DateTime DateTime::LocalNow() {
    const std::tm parts = LocalCalendarTime(std::time(nullptr));
    // A leap second (tm_sec 60) is shown as the last second of its minute.
    const int second = parts.tm_sec < 60 ? parts.tm_sec : 59;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become January 2024.
    return FromParts(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, second)
        .value_or(DateTime{});
}

// Only the last two year digits are kept: 2005 gives "05".
std::string DateTime::DateText() const { return TwoDigitsJoined(day_, month_, year_ % 100, '.'); }

std::string DateTime::TimeText() const { return TwoDigitsJoined(hour_, minute_, second_, ':'); }

}  // namespace vondrik
