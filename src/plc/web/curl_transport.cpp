// The web transport on Linux: libcurl with OpenSSL. One easy handle per run,
// so that the connection made by the first POST carries the next ones. The
// server certificate is checked during the handshake, before any request
// leaves: against the CA file given, or by the SHA-256 fingerprint of the
// certificate itself (the form --show-certificate prints), never skipped.
// libcurl's own pinning (CURLOPT_PINNEDPUBLICKEY) pins the public key, not
// the certificate, so the pin is checked here in OpenSSL's verification
// callback.
#include <curl/curl.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "plc/web/certificate_trust.h"
#include "plc/web/show_certificate.h"
#include "plc/web/web_process_environment.h"
#include "plc/web/web_transport.h"

namespace vondrik {

namespace {

constexpr char kJsonRpcPath[] = "/api/jsonrpc";

// Prints the name into a memory BIO. Leaving out ASN1_STRFLGS_ESC_MSB keeps characters beyond
// ASCII as they are instead of escaping them. A missing name or BIO gives an empty string.
std::string NameText(const X509_NAME* name) {
    if (name == nullptr) return "";
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio) return "";
    // One line, RFC 2253 order: "CN=PLC_1,O=Plant".
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // data points into the BIO's own buffer and has no closing NUL, so the text is copied by
    // length before the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : "";
}

// "2026-01-31 12:00:00" from an ASN.1 time, in UTC.
std::string TimeText(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return "";
    // Six ints of at most 11 characters, five separators and the NUL need 72 bytes, so even odd
    // field values fit.
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// Takes no ownership of the certificate. The digest covers the whole certificate, not just its
// key; should it fail, the fingerprint stays empty and cannot match a pin that is set. The TLS
// version is added by VerifyCertificate.
WebCertificateSummary Summary(X509* certificate) {
    WebCertificateSummary summary;
    summary.subject = NameText(X509_get_subject_name(certificate));
    summary.issuer = NameText(X509_get_issuer_name(certificate));
    summary.notBefore = TimeText(X509_get0_notBefore(certificate));
    summary.notAfter = TimeText(X509_get0_notAfter(certificate));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1)
        summary.sha256Fingerprint = FingerprintText(digest, length);
    return summary;
}

// What the handshake's certificate check found, filled in by the callback
// that OpenSSL calls before the handshake completes.
struct CertificateCheck {
    std::string pinnedSha256;  // empty: the CA file decides
    bool showOnly = false;     // --show-certificate: record, refuse nothing
    // Kept from one post to the next, because a post on a reused connection runs no handshake that
    // could fill it again.
    std::optional<WebCertificateSummary> peer;
    std::string refusal;  // set when the certificate was refused here
};

// The leaf certificate's validity period against this machine's clock.
std::string PeriodRefusal(X509* certificate, const WebCertificateSummary& summary) {
    // The comparison is positive for a time still to come and negative for one gone by, hence the
    // opposite signs of the two tests.
    if (X509_cmp_current_time(X509_get0_notBefore(certificate)) > 0) {
        return NotYetValidRefusal(summary);
    }
    if (X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0) return ExpiredRefusal(summary);
    return "";
}

// Takes the place of OpenSSL's own chain check: 1 lets the handshake go on, 0 ends it. The
// argument is the transport's check_, through which the findings reach Outcome and
// PeerCertificate.
int VerifyCertificate(X509_STORE_CTX* store, void* argument) {
    CertificateCheck& check = *static_cast<CertificateCheck*>(argument);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf == nullptr) {
        check.refusal = "the server sent no certificate";
        // Even where 1 is returned the refusal stays set, so Outcome still reports
        // CertificateRefused.
        return check.showOnly ? 1 : 0;
    }
    // Recorded before anything is decided, so that the certificate can be shown even when it is
    // refused.
    check.peer = Summary(leaf);
    // The version is agreed before the server's certificate comes.
    if (const SSL* connection =
            static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()))) {
        check.peer->tlsVersion = SSL_get_version(connection);
    }
    if (check.showOnly) return 1;
    // With a pin the chain is not verified, so a self-signed certificate passes if fingerprint and
    // period fit. The fingerprint goes first: a wrong certificate is reported as such even if it
    // has also expired. A pin takes precedence here over a CA file.
    if (!check.pinnedSha256.empty()) {
        check.refusal = PinRefusal(*check.peer, check.pinnedSha256);
        if (!check.refusal.empty()) return 0;
        check.refusal = PeriodRefusal(leaf, *check.peer);
        return check.refusal.empty() ? 1 : 0;
    }
    // The CA file decides, as OpenSSL verifies a chain; the reason of a
    // refusal is told in the words of the period where that is the reason.
    if (X509_verify_cert(store) == 1) return 1;
    const int error = X509_STORE_CTX_get_error(store);
    if (error == X509_V_ERR_CERT_NOT_YET_VALID || error == X509_V_ERR_CERT_HAS_EXPIRED) {
        // The certificate out of its period may be another one in the chain. The leaf then yields
        // an empty text, and the general wording below is used.
        check.refusal = PeriodRefusal(leaf, *check.peer);
    }
    if (check.refusal.empty()) {
        check.refusal = std::string("the certificate is not trusted by the CA file: ") +
                        X509_verify_cert_error_string(error) + " (subject " + check.peer->subject + ", issuer " +
                        check.peer->issuer + ")";
    }
    return 0;
}

// libcurl calls this once it has set up the context, so what is set here replaces its own choices.
CURLcode PrepareSslContext(CURL*, void* sslContext, void* argument) {
    SSL_CTX* context = static_cast<SSL_CTX*>(sslContext);
    // Needed although CURLOPT_SSL_VERIFYPEER is 0 without a CA file: with SSL_VERIFY_NONE OpenSSL
    // would carry on the handshake after the callback returned 0.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, VerifyCertificate, argument);
    // No key log, whatever a library default might set.
    SSL_CTX_set_keylog_callback(context, nullptr);
    return CURLE_OK;
}

struct AnswerSink {
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
};

// Returning a number other than the bytes offered makes libcurl stop; tooLarge lets Outcome tell
// this stop from other write errors.
std::size_t CollectAnswer(char* data, std::size_t size, std::size_t count, void* argument) {
    AnswerSink& sink = *static_cast<AnswerSink*>(argument);
    const std::size_t bytes = size * count;
    // A piece that would cross the limit is dropped whole: with a limit of 100 and 90 bytes held,
    // 10 more fit and 20 do not.
    if (sink.body.size() + bytes > sink.limit) {
        sink.tooLarge = true;
        return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    sink.body.append(data, bytes);
    return bytes;
}

// An IPv6 address needs brackets to set its colons apart from the port's: "::1" becomes "[::1]".
std::string UrlHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

class CurlTransport final : public WebTransport {
public:
    explicit CurlTransport(const WebEndpoint& endpoint) : endpoint_(endpoint), handle_(curl_easy_init()) {
        // Brought into PinForm here, as PinRefusal expects, so a pin written with colons or
        // capitals works too.
        check_.pinnedSha256 = PinForm(endpoint.trust.pinnedSha256);
        // With neither a CA file nor a pin the transport can show a certificate, but Post refuses
        // to send.
        check_.showOnly = endpoint.trust.caFile.empty() && endpoint.trust.pinnedSha256.empty();
    }
    ~CurlTransport() override {
        if (headers_ != nullptr) curl_slist_free_all(headers_);
        if (handle_ != nullptr) curl_easy_cleanup(handle_);
    }
    // The handle keeps pointers to errorBuffer_ and check_ and is freed by the destructor, so a
    // copy would point into the other object and free the handle twice.
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    WebPostResult Post(std::string_view body, std::string_view authToken, const Deadline& deadline) override;
    std::optional<WebCertificateSummary> PeerCertificate() const override { return check_.peer; }

    // The handshake alone, for --show-certificate: no request is sent.
    WebPostResult Handshake(const Deadline& deadline);

private:
    bool SetCommonOptions(const Deadline& deadline, std::string& failure);
    WebPostResult Outcome(CURLcode code, const AnswerSink& sink);

    WebEndpoint endpoint_;
    CURL* handle_;
    curl_slist* headers_ = nullptr;
    CertificateCheck check_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

// curl_easy_setopt is variadic and converts nothing, so Value must already have the type the
// option expects: 1L rather than 1, and curl_off_t for the _LARGE options.
template <typename Value>
bool Set(CURL* handle, CURLoption option, Value value) {
    return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

// Runs before each transfer, since the time left differs every time. The first option that fails
// ends the chain, and no transfer is started.
bool CurlTransport::SetCommonOptions(const Deadline& deadline, std::string& failure) {
    const std::string url = "https://" + UrlHost(endpoint_.host) + ":" + std::to_string(endpoint_.port) + kJsonRpcPath;
    // At least 1, because libcurl takes a CURLOPT_TIMEOUT_MS of 0 as no limit at all.
    const long bound = static_cast<long>(std::max<std::int64_t>(1, deadline.Bounded(endpoint_.requestBound).count()));
    const bool showOnly = check_.showOnly;
    // Redirects are not followed, so a token does not travel to another address and a 3xx answer
    // comes back as an HTTP status. CURL_SSLVERSION_TLSv1_2 sets the lowest version allowed, not
    // the only one. CURLOPT_MAXFILESIZE_LARGE acts on an announced length; CollectAnswer counts
    // what really arrives.
    bool ok = Set(handle_, CURLOPT_URL, url.c_str()) && Set(handle_, CURLOPT_PROTOCOLS_STR, "https") &&
              Set(handle_, CURLOPT_ERRORBUFFER, errorBuffer_) && Set(handle_, CURLOPT_NOSIGNAL, 1L) &&
              // No proxy, whatever the environment says: an empty proxy
              // switches libcurl's reading of the proxy variables off.
              Set(handle_, CURLOPT_PROXY, "") && Set(handle_, CURLOPT_NOPROXY, "*") &&
              Set(handle_, CURLOPT_FOLLOWLOCATION, 0L) &&
              Set(handle_, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)) &&
              Set(handle_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
              Set(handle_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) &&
              Set(handle_, CURLOPT_CONNECTTIMEOUT_MS, bound) && Set(handle_, CURLOPT_TIMEOUT_MS, bound) &&
              Set(handle_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(endpoint_.maxAnswerBytes)) &&
              // The certificate check is ours (PrepareSslContext); libcurl's
              // own host-name check stays on with a CA file, where the
              // certificate is to name the controller.
              Set(handle_, CURLOPT_SSL_CTX_FUNCTION, PrepareSslContext) &&
              Set(handle_, CURLOPT_SSL_CTX_DATA, &check_) &&
              Set(handle_, CURLOPT_SSL_VERIFYPEER, endpoint_.trust.caFile.empty() ? 0L : 1L) &&
              Set(handle_, CURLOPT_SSL_VERIFYHOST, endpoint_.trust.caFile.empty() ? 0L : 2L) &&
              Set(handle_, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) &&
              Set(handle_, CURLOPT_SSL_SESSIONID_CACHE, 1L);
    if (ok && !endpoint_.trust.caFile.empty()) ok = Set(handle_, CURLOPT_CAINFO, endpoint_.trust.caFile.c_str());
    // A null pointer clears the default CA bundle libcurl may have been built with.
    if (ok && endpoint_.trust.caFile.empty()) ok = Set(handle_, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    // libcurl stops once the connection and its TLS handshake are done, so no HTTP request goes
    // out.
    if (ok && showOnly) ok = Set(handle_, CURLOPT_CONNECT_ONLY, 1L);
    if (!ok) failure = "the HTTPS client could not be set up";
    return ok;
}

// Turns libcurl's code and the findings of the callback and the sink into one result. The order of
// the tests matters, as several of them can hold at once.
WebPostResult CurlTransport::Outcome(CURLcode code, const AnswerSink& sink) {
    // The buffer has the details of this transfer; the general text for the code stands in when
    // libcurl wrote none.
    const std::string curlText = errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(code);
    const auto failed = [](WebPostStatus status, std::string text) {
        WebPostResult failure;
        failure.status = status;
        failure.failureText = std::move(text);
        return failure;
    };
    const std::string tooLarge = "the answer is larger than " + std::to_string(endpoint_.maxAnswerBytes) + " bytes";
    // Comes before the switch: libcurl sees a refusal by VerifyCertificate as a failed handshake
    // and does not know the reason.
    if (!check_.refusal.empty()) return failed(WebPostStatus::CertificateRefused, check_.refusal);
    switch (code) {
        case CURLE_OK: break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return failed(WebPostStatus::ConnectFailed, "no connection to " + UrlHost(endpoint_.host) + ":" +
                                                            std::to_string(endpoint_.port) + ": " + curlText);
        case CURLE_OPERATION_TIMEDOUT: return failed(WebPostStatus::TimedOut, "no answer in time: " + curlText);
        // With no refusal set, the callback did not turn the certificate down, which leaves
        // libcurl's host name check.
        case CURLE_PEER_FAILED_VERIFICATION:
            return failed(WebPostStatus::CertificateRefused,
                          "the certificate does not name the controller: " + curlText);
        case CURLE_SSL_CACERT_BADFILE:
            return failed(WebPostStatus::Other,
                          "the CA file " + endpoint_.trust.caFile + " cannot be used: " + curlText);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return failed(WebPostStatus::TlsFailed, "the TLS connection failed: " + curlText);
        case CURLE_FILESIZE_EXCEEDED: return failed(WebPostStatus::AnswerTooLarge, tooLarge);
        default:
            // The sink stops a chunked answer that outgrows the bound.
            if (sink.tooLarge) return failed(WebPostStatus::AnswerTooLarge, tooLarge);
            return failed(WebPostStatus::Other, curlText);
    }
    WebPostResult result;
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    result.httpStatus = status;
    // Also filled for a status other than 200, so the caller can read what the server said with
    // it.
    result.body = sink.body;
    // A bare handshake has no HTTP answer and its status stays 0, which must not be reported as an
    // HTTP error.
    if (check_.showOnly) {
        result.status = WebPostStatus::Ok;
    } else if (status != 200) {
        result.status = WebPostStatus::HttpStatus;
        result.failureText = "the web server answered HTTP " + std::to_string(status);
    } else {
        result.status = WebPostStatus::Ok;
    }
    return result;
}

WebPostResult CurlTransport::Post(std::string_view body, std::string_view authToken, const Deadline& deadline) {
    WebPostResult result;
    if (handle_ == nullptr) {
        result.failureText = "the HTTPS client could not be started";
        return result;
    }
    // Without trust VerifyCertificate accepts whatever certificate comes, so neither body nor
    // token may be sent.
    if (check_.showOnly) {
        result.failureText = "no trust is set (a CA file or a pin): no request is sent";
        result.status = WebPostStatus::CertificateRefused;
        return result;
    }
    // Tested here because SetCommonOptions would still grant a spent deadline 1 ms.
    if (deadline.Spent()) {
        result.status = WebPostStatus::TimedOut;
        result.failureText = std::string(kTimeBudgetSpentText);
        return result;
    }
    // Outcome reads both of these. On a reused connection the callback does not run, so a refusal
    // left from an earlier post would fail this one.
    errorBuffer_[0] = '\0';
    check_.refusal.clear();
    std::string failure;
    if (!SetCommonOptions(deadline, failure)) {
        result.failureText = failure;
        return result;
    }
    // The handle still refers to the previous post's list until CURLOPT_HTTPHEADER is set again,
    // so that list is freed here and not at the end of that post.
    if (headers_ != nullptr) curl_slist_free_all(headers_);
    headers_ = nullptr;
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "Accept: application/json");
    // A name without a value removes the header: libcurl would otherwise announce larger bodies
    // with "Expect: 100-continue" and wait for the server's go-ahead.
    headers_ = curl_slist_append(headers_, "Expect:");
    if (!authToken.empty()) headers_ = curl_slist_append(headers_, ("X-Auth-Token: " + std::string(authToken)).c_str());
    AnswerSink sink;
    sink.limit = endpoint_.maxAnswerBytes;
    // libcurl does not copy CURLOPT_POSTFIELDS, so payload, like sink, has to live until the
    // transfer has ended. Each post sets these pointers anew.
    const std::string payload(body);
    if (!Set(handle_, CURLOPT_HTTPHEADER, headers_) || !Set(handle_, CURLOPT_POST, 1L) ||
        !Set(handle_, CURLOPT_POSTFIELDS, payload.c_str()) ||
        !Set(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size())) ||
        !Set(handle_, CURLOPT_WRITEFUNCTION, CollectAnswer) || !Set(handle_, CURLOPT_WRITEDATA, &sink)) {
        result.failureText = "the HTTPS client could not be set up";
        return result;
    }
    const CURLcode code = curl_easy_perform(handle_);
    return Outcome(code, sink);
}

// Meant for a transport without trust: with a CA file or a pin CURLOPT_CONNECT_ONLY is not set,
// and a request would go out.
WebPostResult CurlTransport::Handshake(const Deadline& deadline) {
    WebPostResult result;
    if (handle_ == nullptr) {
        result.failureText = "the HTTPS client could not be started";
        return result;
    }
    std::string failure;
    if (!SetCommonOptions(deadline, failure)) {
        result.failureText = failure;
        return result;
    }
    AnswerSink sink;
    const CURLcode code = curl_easy_perform(handle_);
    WebPostResult outcome = Outcome(code, sink);
    // A handshake can succeed without the callback having recorded a certificate; there is then
    // nothing to show, so success becomes a failure.
    if (outcome.status == WebPostStatus::Ok && !check_.peer) {
        outcome.status = WebPostStatus::TlsFailed;
        outcome.failureText = "the server showed no certificate";
    }
    return outcome;
}

// libcurl's global state, once per process, after the environment that
// libcurl and OpenSSL would read is cleared.
bool StartCurl() {
    // A static local is initialised once, even with several threads. A failure is remembered as
    // well and not tried again.
    static const bool started = [] {
        ClearWebProcessEnvironment();
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    return started;
}

}  // namespace

// Gives nullptr when libcurl's global start failed. If just the easy handle is missing, a
// transport is still returned and its Post reports the failure.
std::unique_ptr<WebTransport> OpenWebTransport(const WebEndpoint& endpoint) {
    if (!StartCurl()) return nullptr;
    return std::make_unique<CurlTransport>(endpoint);
}

WebPostResult ShowWebCertificate(const WebEndpoint& endpoint, const Deadline& deadline,
                                 std::optional<WebCertificateSummary>& certificate) {
    WebPostResult result;
    if (!StartCurl()) {
        result.failureText = "the HTTPS client could not be started";
        return result;
    }
    WebEndpoint showing = endpoint;
    // Dropping the trust puts the transport into show-only mode, so a certificate that the
    // caller's pin or CA file would refuse is shown too.
    showing.trust = WebTrust{};
    CurlTransport transport(showing);
    result = transport.Handshake(deadline);
    // Copied whatever the outcome, since a handshake that fails later may already have recorded
    // the certificate, and the transport ends with this function.
    certificate = transport.PeerCertificate();
    return result;
}

}  // namespace vondrik
