/*
 * Writes a diagnostic event's time as text with zero-padded fields.
 */
#include "plc/controller_health.h"

namespace vondrik {

namespace {

std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace

std::string EventTime::Text() const {
    const std::string ms = std::to_string(millisecond);
    // Milliseconds are padded to three digits, 7 becoming "007"; the count of zeros relies on a
    // value from 0 to 999.
    return std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) + " " + TwoDigits(hour) + ":" +
           TwoDigits(minute) + ":" + TwoDigits(second) + "." + std::string(3 - ms.size(), '0') + ms;
}

}  // namespace vondrik
