// How the web route reaches a controller's web server: one HTTPS POST of a
// JSON-RPC body to /api/jsonrpc at a time, over a connection whose server
// certificate was verified against what the operator said to trust. The
// transport knows nothing of JSON-RPC: it carries bodies and reports what
// went wrong on its own terms. libcurl builds it on Linux, WinHTTP on
// Windows; everything above it is the same on both.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/deadline.h"

namespace vondrik {

// What the operator trusts: a CA file, or a pinned SHA-256 fingerprint of
// the server certificate (64 hex digits, lower case, no colons). Exactly one
// is set for a connection that is to carry requests; neither is set only to
// show the certificate (--show-certificate), which sends no request.
struct WebTrust {
    std::string caFile;
    std::string pinnedSha256;
};

struct WebEndpoint {
    // An IP address or a name the operator gave (-H), without brackets.
    std::string host;
    std::uint16_t port = 443;
    WebTrust trust;
    // The bound of one POST (connect, handshake, request and answer); the
    // run's deadline bounds it further.
    std::chrono::milliseconds requestBound{5000};
    // The largest answer body accepted; a larger one ends the POST as
    // WebPostStatus::AnswerTooLarge.
    std::size_t maxAnswerBytes = 4 * 1024 * 1024;
};

// What the server certificate says, for --show-certificate, the trace and
// the text of a certificate that did not match.
struct WebCertificateSummary {
    std::string subject;
    std::string issuer;
    // As the certificate gives them, in UTC: "2026-01-31 12:00:00".
    std::string notBefore;
    std::string notAfter;
    // SHA-256 of the DER form: 32 bytes as upper-case hex pairs joined by
    // colons, the form --tls-pin takes (colons optional, case ignored).
    std::string sha256Fingerprint;
    // The TLS version the connection negotiated ("TLSv1.3"), for the trace;
    // empty where the platform does not say.
    std::string tlsVersion;
};

enum class WebPostStatus {
    Ok,                  // HTTP 200 and a body (JSON-RPC errors come inside it)
    ConnectFailed,       // no TCP connection (refused, unreachable)
    TlsFailed,           // the handshake failed for another reason than trust
    CertificateRefused,  // the certificate is not the trusted one, or expired
    HttpStatus,          // an answer other than 200
    AnswerTooLarge,
    TimedOut,
    Other,
};

struct WebPostResult {
    WebPostStatus status = WebPostStatus::Other;
    long httpStatus = 0;
    std::string body;
    // What went wrong, for error entries and the trace: "certificate
    // fingerprint 3A:… is not the pinned one".
    std::string failureText;
};

class WebTransport {
public:
    virtual ~WebTransport() = default;

    // POSTs body (application/json) to /api/jsonrpc; with an authToken, as
    // the X-Auth-Token header. The connection is kept for the next POST.
    virtual WebPostResult Post(std::string_view body, std::string_view authToken, const Deadline& deadline) = 0;

    // The server certificate of the connection made last, when one was made.
    virtual std::optional<WebCertificateSummary> PeerCertificate() const = 0;
};

// The platform's transport: no proxy (none configured is read), no TLS
// secrets written anywhere, no environment variable consulted.
std::unique_ptr<WebTransport> OpenWebTransport(const WebEndpoint& endpoint);

}  // namespace vondrik
