// Times of the web API: RFC 3339 in UTC with up to nine fraction digits
// ("2012-04-23T18:25:43.511854547Z"), as nanoseconds since 1970.
#ifndef PLCSIM_WEB_TIME_H
#define PLCSIM_WEB_TIME_H

#include <cstdint>
#include <optional>
#include <string>

namespace plcsim {

// Nanoseconds since 1970 of a UTC time "YYYY-MM-DDTHH:MM:SS[.f{1,9}]Z" that
// names a real day and time of day; nullopt for anything else.
std::optional<int64_t> ParseRfc3339(const std::string& text);

// The time with nine fraction digits and "Z".
std::string FormatRfc3339(int64_t nanoseconds);

// The host's clock, nanoseconds since 1970.
int64_t NowNanoseconds();

}  // namespace plcsim

#endif
