// The module's entry point. Nothing thrown inside leaves it (see
// boundary_controller.h).
#include "plc/web/web_module.h"
#include "plc/web/show_certificate.h"

namespace vondrik {

namespace {

WebOpening Open(const WebEndpoint& endpoint, const WebSessionSettings& settings, TraceLog& trace,
                const Deadline& deadline, UncaughtFailureHandler handler) {
    try {
        std::unique_ptr<WebTransport> transport = OpenWebTransport(endpoint);
        if (!transport) {
            WebOpening opening;
            opening.failureText = "the HTTPS client could not be started";
            return opening;
        }
        WebOpening opening = OpenWebController(std::move(transport), settings, trace, deadline);
        if (opening.controller) {
            opening.controller = std::make_unique<BoundaryController>(std::move(opening.controller), handler);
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

constexpr WebModule kModule{kWebModuleVersion, Open, Show};

}  // namespace

}  // namespace vondrik

extern "C" __attribute__((visibility("default"))) const vondrik::WebModule* vondrik_web_module() {
    return &vondrik::kModule;
}
