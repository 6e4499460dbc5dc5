// A threshold in the Monitoring Plugins' range form, as an admin gives it
// with --warning and --critical and as the performance data states it:
//
//   10      alarm outside 0..10        10:     alarm below 10
//   ~:10    alarm above 10             10:20   alarm outside 10..20
//   @10:20  alarm inside 10..20 (the "@" turns any of the forms round)
//
// The bounds are whole numbers: every channel an admin may set a range for
// counts or measures in whole units (events, minutes, milliseconds).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vondrik {

struct AlarmRange {
    // None: no bound on that side ("~" or an empty end).
    std::optional<long> low;
    std::optional<long> high;
    // "@": values inside low..high alarm, those outside do not.
    bool inside = false;

    bool Alarms(long value) const {
        const bool within = (!low || value >= *low) && (!high || value <= *high);
        return inside ? within : !within;
    }
    // The range in its shortest form: "10", "10:", "~:10", "10:20", "@10:20".
    std::string Text() const;
};

// The range a text gives, or nothing when it is no range: a bound that is
// no whole number, a start above the end, or anything after it.
std::optional<AlarmRange> AlarmRangeOfText(std::string_view text);

}  // namespace vondrik
