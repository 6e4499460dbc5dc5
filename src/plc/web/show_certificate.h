// --show-certificate: the TLS handshake with the controller's web server and
// nothing else (no HTTP request is sent), for an operator who is to pin the
// certificate or check it against the CA.
#pragma once

#include <optional>

#include "common/deadline.h"
#include "plc/web/web_transport.h"

namespace vondrik {

// The endpoint's trust is not used: the certificate is shown whatever it is.
WebPostResult ShowWebCertificate(const WebEndpoint& endpoint, const Deadline& deadline,
                                 std::optional<WebCertificateSummary>& certificate);

}  // namespace vondrik
