/*
 * Converts between UTC timestamps in text and nanoseconds since 1970, and reads the system clock.
 * Parsing checks the layout, then the ranges, then turns the date into a day count; formatting
 * runs the same calendar arithmetic backwards.
 */
#include "web_time.h"

#include <chrono>
#include <cstdio>

namespace plcsim {
namespace {

bool Digits(const std::string& text, size_t at, size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day at the end of the year. 1970-01-01
    // becomes y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 =
    // 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<int64_t> ParseRfc3339(const std::string& text) {
    int year, month, day, hour, minute, second;
    // Twenty characters is the shortest form, "YYYY-MM-DDTHH:MM:SSZ", so text[19] exists below.
    if (text.size() < 20 || !Digits(text, 0, 4, year) || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day) || text[10] != 'T' || !Digits(text, 11, 2, hour) ||
        text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The month must be tested before DaysInMonth, which indexes its table with month - 1. Second
    // 60 is refused, so leap seconds do not parse.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    size_t at = 19;
    int64_t fraction = 0;
    if (text[at] == '.') {
        size_t digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            fraction = fraction * 10 + (text[at] - '0');
        }
        if (digits == 0 || digits > 9) return std::nullopt;
        // Scales to nanoseconds: ".5" gives 5 with one digit, and eight more steps make it
        // 500000000.
        for (; digits < 9; ++digits) fraction *= 10;
    }
    // The Z must be the last character, so trailing text or an offset such as "+02:00" is refused.
    if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
    const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1000000000 + fraction;
}

std::string FormatRfc3339(int64_t nanoseconds) {
    int64_t seconds = nanoseconds / 1000000000;
    const int64_t fraction = nanoseconds % 1000000000;
    int64_t days = seconds / 86400;
    const int64_t of_day = seconds % 86400;
    // Civil date from days (H. Hinnant's algorithm).
    days += 719468;
    const int64_t era = days / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days to find the year within the 400-year era: doe 135080 gives (135080 -
    // 92 + 3 - 0) / 365 = 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the extra one: 369 + 4 *
    // 400 + 1 = 1970.
    const int64_t year = yoe + era * 400 + (month <= 2);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02lld:%02lld:%02lld.%09lldZ", static_cast<long long>(year),
                  month, day, static_cast<long long>(of_day / 3600), static_cast<long long>(of_day / 60 % 60),
                  static_cast<long long>(of_day % 60), static_cast<long long>(fraction));
    return text;
}

int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace plcsim
