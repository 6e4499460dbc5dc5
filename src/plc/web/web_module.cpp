// The module's entry point. Nothing thrown inside leaves it (see
// boundary_controller.h).
#include "plc/web/web_module.h"
#include "plc/web/show_certificate.h"
#ifdef _WIN32
#include "plc/web/windows_password_file.h"
#endif

namespace vondrik {

namespace {

// The transport as the session gets it, with the trace told once which
// certificate the connection was made with (the pin an admin may compare).
class CertificateTracingTransport final : public WebTransport {
public:
    // Takes over the inner transport but holds the trace by reference, so the trace must outlive
    // this object.
    CertificateTracingTransport(std::unique_ptr<WebTransport> inner, TraceLog& trace)
        : inner_(std::move(inner)), trace_(trace) {}

    // Forwards the call unchanged and hands back its result, failed or not. The certificate is
    // asked for only after the inner Post returns; while there is none, the next Post asks again,
    // and once one is traced, traced_ stops any repeat.
    WebPostResult Post(std::string_view body, std::string_view authToken, const Deadline& deadline) override {
        WebPostResult result = inner_->Post(body, authToken, deadline);
        if (!traced_) {
            if (const std::optional<WebCertificateSummary> certificate = inner_->PeerCertificate()) {
                trace_.Trace("WEB Certificate " + certificate->subject + ", issuer " + certificate->issuer +
                             ", valid " + certificate->notBefore + " to " + certificate->notAfter + " UTC, SHA-256 " +
                             certificate->sha256Fingerprint +
                             (certificate->tlsVersion.empty() ? "" : ", " + certificate->tlsVersion));
                traced_ = true;
            }
        }
        return result;
    }
    std::optional<WebCertificateSummary> PeerCertificate() const override { return inner_->PeerCertificate(); }

private:
    std::unique_ptr<WebTransport> inner_;
    TraceLog& trace_;
    bool traced_ = false;
};

// Stacks the layers from the inside out: transport, certificate tracing, controller, boundary. An
// expected failure comes back as an opening with its text; an exception goes to the handler. The
// catch branch returns no value, so it relies on ReportCaughtFailure not coming back.
WebOpening Open(const WebEndpoint& endpoint, const WebSessionSettings& settings, TraceLog& trace,
                const Deadline& deadline, UncaughtFailureHandler handler) {
    try {
        std::unique_ptr<WebTransport> transport = OpenWebTransport(endpoint);
        if (!transport) {
            WebOpening opening;
            opening.failureText = "the HTTPS client could not be started";
            return opening;
        }
        WebOpening opening = OpenWebController(
            std::make_unique<CertificateTracingTransport>(std::move(transport), trace), settings, trace, deadline);
        // Without a controller the opening passes through as it is, with nothing to wrap.
        if (opening.controller) {
            auto boundary =
                std::make_unique<BoundaryController>(std::move(opening.controller), opening.station, handler);
            // The station pointer is turned to the boundary too, otherwise calls made through it
            // would bypass the catch. This must come before the move in the next statement, which
            // leaves boundary null; the object itself stays where it is, so the pointer remains
            // good as long as opening.controller lives.
            opening.station = opening.station ? boundary.get() : nullptr;
            opening.controller = std::move(boundary);
        }
        return opening;
    } catch (...) {
        ReportCaughtFailure(handler);
    }
}

WebPostResult Show(const WebEndpoint& endpoint, const Deadline& deadline,
                   std::optional<WebCertificateSummary>& certificate, UncaughtFailureHandler handler) {
    try {
        return ShowWebCertificate(endpoint, deadline, certificate);
    } catch (...) {
        ReportCaughtFailure(handler);
    }
}

#ifdef _WIN32

// A password longer than this is no password but the wrong file.
constexpr std::size_t kMaxPasswordFileBytes = 4096;

std::optional<std::string> ReadPassword(const std::string& path, std::string& problem, UncaughtFailureHandler handler) {
    try {
        return ReadWindowsPasswordFile(path, kMaxPasswordFileBytes, problem);
    } catch (...) {
        ReportCaughtFailure(handler);
    }
}

// The values are positional and must keep the order of WebModule's fields. The table has static
// storage, so the pointer handed out holds while the module stays loaded.
constexpr WebModule kModule{kWebModuleVersion, Open, Show, ReadPassword};

#else

constexpr WebModule kModule{kWebModuleVersion, Open, Show, nullptr};

#endif

}  // namespace

}  // namespace vondrik

#ifdef _WIN32
#define VONDRIK_WEB_EXPORT __declspec(dllexport)
#else
#define VONDRIK_WEB_EXPORT __attribute__((visibility("default")))
#endif

// C linkage keeps the name unmangled, so it must match the text of kWebModuleEntry for the lookup
// to find it.
extern "C" VONDRIK_WEB_EXPORT const vondrik::WebModule* vondrik_web_module() { return &vondrik::kModule; }
