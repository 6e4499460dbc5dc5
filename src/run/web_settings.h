// The web route's settings as the command line and the profile give them:
// the route's name, the certificate pin, the password file, and what a run
// on the web route is refused for before anything is loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/controller_address.h"
#include "run/command_line_options.h"
#include "run/profile_settings.h"

namespace vondrik {

// The port of HTTPS, where the controllers' web servers listen.
inline constexpr std::uint16_t kWebDefaultPort = 443;

// The checks a run on the web route can make: not the flag channels, which
// that route cannot read (a web server gives no block's flags).
bool OfferedOnWebRoute(CheckKind check);

// "web" and "s7comm" (also in the profile's "SPS-Route..: "); nothing for
// any other text. An empty profile value is the default, S7comm.
std::optional<ControllerRoute> ControllerRouteNamed(std::string_view name);

// The SHA-256 fingerprint as --show-certificate prints it ("3A:0F:…") or
// without colons, either case: 64 lower-case hex digits; nothing for any
// other text.
std::optional<std::string> TlsPinOfText(std::string_view text);

// The route this run takes: the option's, else the profile's. A profile
// value that names no route is refused (problem says why).
std::optional<ControllerRoute> RunRoute(const ControllerOptions& options, const ProfileSettings& profile,
                                        std::string& problem);

// The web route's settings with the options' winning over the profile's;
// the refusal's text when they cannot be used: no trust given (or both
// kinds), a pin that is no fingerprint, a password file without a user or
// a user without a password file.
struct WebRouteSettings {
    std::string user;
    std::string passwordFile;
    std::string caFile;
    std::string tlsPin;
};
std::optional<std::string> ResolveWebRouteSettings(const ControllerOptions& options, const ProfileSettings& profile,
                                                   WebRouteSettings& settings);

// The password in the file: its first line, without the line end. Refused
// (problem says why) when the file is no regular file, is not owned by the
// user the sensor runs as, or may be read by the group or by others.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& problem);

}  // namespace vondrik
