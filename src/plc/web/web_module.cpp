// The module's entry point. Nothing thrown inside leaves it: a failure the
// code below did not expect becomes the opening's failure.
#include <exception>

#include "plc/web/show_certificate.h"
#include "plc/web/web_module.h"

namespace vondrik {

namespace {

WebOpening Open(const WebEndpoint& endpoint, const WebSessionSettings& settings, TraceLog& trace,
                const Deadline& deadline) {
    try {
        std::unique_ptr<WebTransport> transport = OpenWebTransport(endpoint);
        if (!transport) {
            WebOpening opening;
            opening.failureText = "the HTTPS client could not be started";
            return opening;
        }
        return OpenWebController(std::move(transport), settings, trace, deadline);
    } catch (const std::exception& failure) {
        WebOpening opening;
        opening.failureText = failure.what();
        return opening;
    }
}

WebPostResult Show(const WebEndpoint& endpoint, const Deadline& deadline,
                   std::optional<WebCertificateSummary>& certificate) {
    try {
        return ShowWebCertificate(endpoint, deadline, certificate);
    } catch (const std::exception& failure) {
        WebPostResult result;
        result.failureText = failure.what();
        return result;
    }
}

constexpr WebModule kModule{kWebModuleVersion, Open, Show};

}  // namespace

}  // namespace vondrik

extern "C" __attribute__((visibility("default"))) const vondrik::WebModule* vondrik_web_module() {
    return &vondrik::kModule;
}
