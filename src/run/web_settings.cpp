/*
 * Turns the option and profile texts of a web run into checked settings and refuses combinations
 * that cannot work. Nothing is kept between calls. Mind the two ways of reporting:
 * ResolveWebRouteSettings returns the refusal itself, so an empty result is success, while
 * RunRoute and ReadPasswordFile return the value and put the reason into problem. The settings
 * only name the password file; it is opened later by a separate call.
 */
#include "run/web_settings.h"

#include <cctype>
#include <cerrno>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/file_system.h"
#include "common/text.h"

namespace vondrik {

namespace {

// SHA-256 gives 32 bytes, each written as two hex digits.
constexpr std::size_t kFingerprintDigits = 64;

// A password longer than this is no password but the wrong file.
constexpr std::size_t kMaxPasswordFileBytes = 4096;

}  // namespace

// Whatever is not excluded here counts as offered, so a new CheckKind the route cannot serve must
// be added.
bool OfferedOnWebRoute(CheckKind check) { return check != CheckKind::Flags; }

// The match is exact, case and blanks included; RunRoute trims the profile's text first.
std::optional<ControllerRoute> ControllerRouteNamed(std::string_view name) {
    if (name == "web") return ControllerRoute::Web;
    if (name == "s7comm") return ControllerRoute::S7comm;
    return std::nullopt;
}

std::optional<std::string> TlsPinOfText(std::string_view text) {
    std::string pin;
    for (const char character : text) {
        if (character == ':') continue;
        // The cast is needed: passing a negative char to isxdigit or tolower is undefined.
        if (!std::isxdigit(static_cast<unsigned char>(character))) return std::nullopt;
        pin += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    // Counted after the colons are dropped, so the 95 characters of a colon-separated fingerprint
    // and its 64 bare digits both pass. An empty text fails here.
    if (pin.size() != kFingerprintDigits) return std::nullopt;
    return pin;
}

std::optional<ControllerRoute> RunRoute(const ControllerOptions& options, const ProfileSettings& profile,
                                        std::string& problem) {
    // The option wins before the profile is looked at, so a bad profile line does not stop a run
    // that names its route.
    if (options.route) return options.route;
    const std::string named = Trim(profile.routeText);
    if (named.empty()) return ControllerRoute::S7comm;
    const std::optional<ControllerRoute> route = ControllerRouteNamed(named);
    if (!route) {
        problem = "the profile line \"SPS-Route..: " + profile.routeText + "\" names no route (use web or s7comm)";
    }
    return route;
}

// The options win field by field, so a user from the profile can go with a password file from the
// command line. The settings are filled in even when a refusal is returned; use them only when
// nothing is.
std::optional<std::string> ResolveWebRouteSettings(const ControllerOptions& options, const ProfileSettings& profile,
                                                   WebRouteSettings& settings) {
    const auto chosen = [](const std::string& option, const std::string& key) {
        return option.empty() ? Trim(key) : option;
    };
    settings.user = chosen(options.user, profile.webUser);
    settings.passwordFile = chosen(options.passwordFile, profile.webPasswordFile);
    settings.caFile = chosen(options.caFile, profile.webCaFile);
    settings.tlsPin = options.tlsPin;
    if (settings.tlsPin.empty() && !Trim(profile.webTlsPinText).empty()) {
        const std::optional<std::string> pin = TlsPinOfText(Trim(profile.webTlsPinText));
        if (!pin) {
            return "The profile line \"Web-TLS-Pin: " + profile.webTlsPinText +
                   "\" is no SHA-256 fingerprint (64 hex digits, colons optional)";
        }
        settings.tlsPin = *pin;
    }
    // An option of one kind of trust replaces the profile's other kind.
    if (!options.tlsPin.empty() && options.caFile.empty()) settings.caFile.clear();
    // With a pin in the profile and only --ca-file given, the CA file alone remains. With both
    // options given neither is cleared, and the check for both below refuses.
    if (!options.caFile.empty() && options.tlsPin.empty()) settings.tlsPin.clear();
    if (settings.caFile.empty() && settings.tlsPin.empty()) {
        return std::string(
            "The web route verifies the controller's certificate: give --ca-file=PATH or "
            "--tls-pin=HEX (--show-certificate shows the fingerprint to pin)");
    }
    if (!settings.caFile.empty() && !settings.tlsPin.empty()) {
        return std::string("Give either --ca-file or --tls-pin, not both");
    }
    if (!settings.user.empty() && settings.passwordFile.empty()) {
        return "A login as \"" + settings.user + "\" needs the password in a file (use --password-file=PATH)";
    }
    if (settings.user.empty() && !settings.passwordFile.empty()) {
        return std::string("A password file needs the user it is for (use --user=NAME)");
    }
    return std::nullopt;
}

#ifndef _WIN32

// The file is opened first and then checked through its descriptor, so the checks hold for the
// very file that is read, even if the path is replaced meanwhile.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& problem) {
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, which the regular-file
    // check then refuses. O_CLOEXEC keeps the descriptor from programs started later.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        problem = "the password file " + path + " cannot be read: " + SystemErrorText(errno);
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> password;
    if (fstat(descriptor, &status) != 0) {
        problem = "the password file " + path + " cannot be read: " + SystemErrorText(errno);
    } else if (!S_ISREG(status.st_mode)) {
        problem = "the password file " + path + " is no regular file";
    } else if (status.st_uid != geteuid()) {
        // The effective user id is compared, so a sensor running as root also refuses another
        // user's file.
        problem = "the password file " + path + " is not owned by the user the sensor runs as";
    } else if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        // The read bits of group and others decide: 0640 and 0604 are refused, 0600 and 0400 pass.
        problem =
            "the password file " + path + " may be read by others (make it readable by its owner alone: chmod 600)";
    } else {
        std::string content;
        char buffer[512];
        ssize_t count = 0;
        // Stops once the limit is passed, so at most 4096 + 512 bytes are held however large the
        // file is. Afterwards a negative count means a read error.
        while (content.size() <= kMaxPasswordFileBytes && (count = read(descriptor, buffer, sizeof buffer)) > 0) {
            content.append(buffer, static_cast<std::size_t>(count));
        }
        if (count < 0) {
            problem = "the password file " + path + " cannot be read: " + SystemErrorText(errno);
        } else if (content.size() > kMaxPasswordFileBytes) {
            problem = "the password file " + path + " is longer than a password";
        } else {
            // Without a line end the search gives npos and substr takes the whole content.
            // "secret\r\nnote" gives "secret"; an empty file gives an empty password, not a
            // refusal.
            const std::size_t end = content.find_first_of("\r\n");
            password = content.substr(0, end);
        }
    }
    // Every branch after a successful open comes through here, so the descriptor is closed on
    // refusals too.
    close(descriptor);
    return password;
}

#else

// Refuses every path on Windows, where WebRoute::Prepare has the web module read the file instead.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& problem) {
    problem = "the password file " + path + " cannot be checked on this system";
    return std::nullopt;
}

#endif

}  // namespace vondrik
