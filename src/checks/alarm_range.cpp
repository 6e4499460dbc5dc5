#include "checks/alarm_range.h"

#include <cstdint>

#include "common/integer_conversion.h"

namespace vondrik {

namespace {

// The bounds stay far from the ends of long (32 bits on Windows).
constexpr std::size_t kMaxBoundDigits = 9;

// "-12" or "340": an optional minus and up to nine digits.
std::optional<long> BoundOfText(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > kMaxBoundDigits) return std::nullopt;
    const std::optional<unsigned> digits = NumberOf<unsigned>(text);
    if (!digits) return std::nullopt;
    const long value = static_cast<long>(*digits);
    return negative ? -value : value;
}

}  // namespace

std::string AlarmRange::Text() const {
    std::string text = inside ? "@" : "";
    if (low && *low == 0 && high) return text + std::to_string(*high);
    text += low ? std::to_string(*low) : "~";
    text += ":";
    if (high) text += std::to_string(*high);
    return text;
}

std::optional<AlarmRange> AlarmRangeOfText(std::string_view text) {
    AlarmRange range;
    if (text.starts_with('@')) {
        range.inside = true;
        text.remove_prefix(1);
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        // "10": from 0 to 10.
        range.low = 0;
        range.high = BoundOfText(text);
        if (!range.high) return std::nullopt;
    } else {
        const std::string_view start = text.substr(0, colon);
        const std::string_view end = text.substr(colon + 1);
        if (start != "~") {
            range.low = start.empty() ? std::optional<long>(0) : BoundOfText(start);
            if (!range.low) return std::nullopt;
        }
        if (!end.empty()) {
            range.high = BoundOfText(end);
            if (!range.high) return std::nullopt;
        }
        // "~:" alarms at no value (or, with "@", at every one): no range an
        // admin means.
        if (!range.low && !range.high) return std::nullopt;
    }
    if (range.low && range.high && *range.low > *range.high) return std::nullopt;
    return range;
}

}  // namespace vondrik
