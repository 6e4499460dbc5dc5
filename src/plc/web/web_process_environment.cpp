#include "plc/web/web_process_environment.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vondrik {

void ClearWebProcessEnvironment() {
    // The time zone is read now, so that the local time stays the system's
    // whatever happens to TZ afterwards.
    tzset();
    std::optional<std::string> timeZone;
    if (const char* zone = std::getenv("TZ")) timeZone = zone;
    clearenv();
    if (timeZone) setenv("TZ", timeZone->c_str(), 1);
}

}  // namespace vondrik
