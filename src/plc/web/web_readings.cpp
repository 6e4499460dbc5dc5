/*
 * Converts between the API's UTC time text and a count of seconds and nanoseconds since 1970, and
 * formats event identities. Parsing checks the form strictly, then the calendar, and only then
 * computes the day number; anything off yields nullopt. Formatting runs the same calendar
 * arithmetic backwards, and the full stamp is built from the millisecond text. The functions share
 * no state.
 */
#include "plc/web/web_readings.h"

#include <cstdio>

namespace vondrik {

namespace {

// Takes plain digits only, no sign or blank. On a failure out may hold a partial number, so
// callers must drop it.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Counts years from March, so that the leap day falls at the end of the year. For 1970-01-01 the
// year becomes 1969, era 4, year of era 369, day of year 306, day of era 135080; 4 * 146097 +
// 135080 - 719468 gives 0.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The month is checked before it indexes the table. 2000 is a leap year, 1900 is not.
bool ValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

std::optional<WebTime> ParseWebTime(std::string_view text) {
    // YYYY-MM-DDThh:mm:ss[.f{1,9}]Z
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test comes first: 20 characters are the shortest full form, which keeps the fixed
    // positions, and text[19] below, within the text.
    if (text.size() < 20 || !Digits(text, 0, 4, year) || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
        !Digits(text, 11, 2, hour) || text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' ||
        !Digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    if (!ValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    std::size_t at = 19;
    std::uint32_t nanoseconds = 0;
    if (text[at] == '.') {
        ++at;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Nine digits at most, so the value stays below 1000000000 and fits 32 bits.
            if (++digits > 9) return std::nullopt;
            nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(text[at] - '0');
            ++at;
        }
        if (digits == 0) return std::nullopt;
        // Scales to nanoseconds: ".5" is read as 5 and takes eight more zeros, giving 500000000.
        for (std::size_t i = digits; i < 9; ++i) nanoseconds *= 10;
    }
    // Exactly one character may be left. The size is compared first, since a fraction without a Z
    // leaves at on the end of the text.
    if (at + 1 != text.size() || (text[at] != 'Z' && text[at] != 'z')) return std::nullopt;
    WebTime time;
    time.seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                   std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
    time.nanoseconds = nanoseconds;
    return time;
}

std::string WebTimeText(const WebTime& time) {
    // Rounds down, also before 1970: -1 second gives day -1 and second of day 86399, which is
    // 23:59:59. Plain division would give day 0 and a negative time.
    std::int64_t days = time.seconds >= 0 ? time.seconds / 86400 : (time.seconds - 86399) / 86400;
    const std::int64_t secondOfDay = time.seconds - days * 86400;
    // Civil date from days since 1970 (the inverse of DaysFromCivil).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    // The milliseconds are cut off, not rounded: 511854547 ns prints as 511.
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03u", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60), time.nanoseconds / 1000000);
    return text;
}

std::string WebTimeStamp(const WebTime& time) {
    std::string text = WebTimeText(time);  // "YYYY-MM-DD hh:mm:ss.mmm"
    text[10] = 'T';
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%09u", time.nanoseconds % 1000000000u);
    // The first 20 characters run through the dot, which holds for years of four digits, as
    // ParseWebTime yields; the nine digits then replace the milliseconds.
    return text.substr(0, 20) + fraction + "Z";
}

std::string WebEventText(std::uint32_t textlistId, std::uint32_t textId) {
    char text[32];
    // The widths are minimums: 2 and 0x4001 give "16#02:4001", larger values just print longer and
    // still fit the buffer.
    std::snprintf(text, sizeof text, "16#%02X:%04X", textlistId, textId);
    return text;
}

}  // namespace vondrik
