/*
 * Takes a run onto the controller's web server: the run's settings become an endpoint and session
 * settings, and the loaded web module does the talking with them. WebRoute keeps both between its
 * two steps, so Open may follow only a Prepare that returned no refusal. The certificate display
 * goes from the address straight to the module and shares nothing with WebRoute but the helpers,
 * since it runs before a pin is known. The names for kept files come from the address text alone.
 */
#include "run/web_route.h"

#include <cstdio>

#include "common/controller_address.h"
#include "common/file_system.h"
#include "run/web_module_loader.h"
#include "run/web_settings.h"

namespace vondrik {

namespace {

// The controller's web address from -H or the profile: host and port (443
// when none is written).
std::optional<WebEndpoint> WebEndpointOf(std::string_view address, std::string& problem) {
    const std::optional<ControllerAddress> parsed = ParseControllerAddress(address, problem);
    if (!parsed) return std::nullopt;
    WebEndpoint endpoint;
    endpoint.host = parsed->host;
    endpoint.port = parsed->port != 0 ? parsed->port : kWebDefaultPort;
    return endpoint;
}

std::string Origin(const WebEndpoint& endpoint) {
    const bool ipv6 = endpoint.host.find(':') != std::string::npos;
    return "https://" + (ipv6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

// One POST may take the connection's and the request's bound together: the
// connection (and its handshake) is made by the first.
std::chrono::milliseconds PostBound(const StepBounds& bounds) { return bounds.connect + bounds.request; }

void ReportOnStandardError(const std::string& text) {
    const std::string line = "vondrik: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

#ifdef _WIN32

// On Windows the file's access list decides, read by the module: the
// functions that read it are bound by a web run alone.
std::optional<std::string> ReadPassword(const std::string& path, std::string& problem, UncaughtFailureHandler handler) {
    const WebModule* module = LoadWebModule(problem);
    if (module == nullptr) return std::nullopt;
    // The module may come without this function, and calling through a null pointer would crash.
    if (module->readPasswordFile == nullptr) {
        problem = "the web route's module cannot read the password file";
        return std::nullopt;
    }
    return module->readPasswordFile(path, problem, handler);
}

#else

// The handler goes unused because no module is involved here; the parameter lets Prepare call both
// variants alike.
std::optional<std::string> ReadPassword(const std::string& path, std::string& problem, UncaughtFailureHandler) {
    return ReadPasswordFile(path, problem);
}

#endif

}  // namespace

// Returns nothing on success. The members are written only after address, settings and CA file
// have passed, but a refused password leaves them partly filled, so a refused route must not be
// opened.
std::optional<std::string> WebRoute::Prepare(const RunState& state, UncaughtFailureHandler handler) {
    std::string problem;
    std::optional<WebEndpoint> endpoint = WebEndpointOf(state.profile.address, problem);
    if (!endpoint) return "Invalid controller address \"" + state.profile.address + "\"" + problem;
    WebRouteSettings settings;
    if (std::optional<std::string> refusal =
            ResolveWebRouteSettings(state.controllerOptions, state.profile, settings)) {
        return refusal;
    }
    // A CA file that cannot be read is the setup's fault, not the
    // controller's: said before anything is sent.
    if (!settings.caFile.empty() && !RegularFileExists(settings.caFile)) {
        return "The CA file " + settings.caFile + " given for the web route is no readable file";
    }
    endpoint_ = std::move(*endpoint);
    // Exactly one of the two is non-empty here, because ResolveWebRouteSettings refuses both none
    // and two. Open relies on it when it tells them apart by the pin alone.
    endpoint_.trust.caFile = settings.caFile;
    endpoint_.trust.pinnedSha256 = settings.tlsPin;
    endpoint_.requestBound = PostBound(state.stepBounds);
    session_.user = settings.user;
    session_.language = state.controllerOptions.language;
    // A user here surely has a password file, as the settings were refused otherwise. Without a
    // user no file is read and the session is opened without a login.
    if (!settings.user.empty()) {
        // A relative path is read from the base directory, the current one.
        std::optional<std::string> password = ReadPassword(settings.passwordFile, problem, handler);
        if (!password) return "The web route cannot log in: " + problem;
        session_.password = std::move(*password);
    }
    return std::nullopt;
}

// The origin is set first, so that each outcome, good or bad, can say what was tried.
WebRouteOpening WebRoute::Open(RunState& state, UncaughtFailureHandler handler) {
    WebRouteOpening opening;
    opening.tried = Origin(endpoint_);
    const WebModule* module = LoadWebModule(opening.failureText);
    if (module == nullptr) {
        opening.moduleMissing = true;
        return opening;
    }
    state.trace.Trace(
        "WEB " + opening.tried +
        (endpoint_.trust.pinnedSha256.empty() ? ", CA file " + endpoint_.trust.caFile : ", pinned certificate") +
        (session_.user.empty() ? ", no login" : ", user " + session_.user));
    WebOpening session = module->open(endpoint_, session_, state.trace, state.deadline, handler);
    if (!session.controller) {
        opening.failureText = "Unit Connection: " + session.failureText;
        return opening;
    }
    // The station pointer owns nothing and is valid only while the controller lives. Moving the
    // unique_ptr leaves the object where it is, so the pointer still fits afterwards.
    opening.station = session.station;
    opening.controller = std::move(session.controller);
    return opening;
}

// An empty problem means "go on": each step runs only while it is empty, and one exit reports
// whichever step failed first.
int ShowWebCertificate(RunState& state, const std::string& address, UncaughtFailureHandler handler) {
    std::string problem;
    if (address.empty()) problem = "--show-certificate needs the controller: -H HOST[:PORT]";
    std::optional<WebEndpoint> endpoint;
    if (problem.empty()) {
        endpoint = WebEndpointOf(address, problem);
        if (!endpoint) problem = "Invalid controller address \"" + address + "\"" + problem;
    }
    // The module is non-null only if problem was empty, and then the endpoint was parsed, so it
    // can be dereferenced below without a further check.
    const WebModule* module = problem.empty() ? LoadWebModule(problem) : nullptr;
    if (module == nullptr) {
        ReportOnStandardError(problem);
        return 1;
    }
    endpoint->requestBound = PostBound(state.stepBounds);
    std::optional<WebCertificateSummary> certificate;
    const WebPostResult result = module->showCertificate(*endpoint, state.deadline, certificate, handler);
    // Success is judged by the certificate having been filled in, not by the result, which only
    // supplies the reason for a failure.
    if (!certificate) {
        ReportOnStandardError("no certificate from " + Origin(*endpoint) + ": " + result.failureText);
        return 1;
    }
    state.writer.WriteBareLine("Certificate of " + Origin(*endpoint));
    state.writer.WriteBareLine("  Subject:     " + certificate->subject);
    state.writer.WriteBareLine("  Issuer:      " + certificate->issuer);
    state.writer.WriteBareLine("  Valid from:  " + certificate->notBefore + " UTC");
    state.writer.WriteBareLine("  Valid until: " + certificate->notAfter + " UTC");
    state.writer.WriteBareLine("  SHA-256:     " + certificate->sha256Fingerprint);
    state.writer.WriteBareLine("Pin it with --tls-pin=" + certificate->sha256Fingerprint);
    return 0;
}

std::string WebFileOwner(const std::string& address) {
    std::string problem;
    const std::optional<ControllerAddress> parsed = ParseControllerAddress(address, problem);
    return parsed ? WebControllerOwnerText(*parsed) : "https://" + address;
}

std::string WebFileStem(const std::string& address) {
    const std::string owner = WebFileOwner(address);
    constexpr std::string_view kScheme = "https://";
    std::string stem;
    for (const char c : std::string_view(owner).substr(kScheme.size())) {
        if (c == '[' || c == ']') continue;
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        stem += plain ? c : '_';
    }
    return stem + "-https";
}

}  // namespace vondrik
