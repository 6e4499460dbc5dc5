// The web transport on Windows: WinHTTP, with TLS from the system (Schannel).
// One WinHTTP session per transport, so that the connection made by the
// first POST carries the next ones. No proxy: the session is opened without
// one, and the system's proxy settings are never read.
//
// WinHTTP checks a server certificate only against the system's roots and
// offers no pinning, so its own check is switched off for the handshake and
// ours decides before the body of a request leaves. WinHTTP calls back with
// WINHTTP_CALLBACK_STATUS_SENDING_REQUEST after the handshake, on a new
// connection and on a kept one alike; there the certificate WinHTTP hands
// over is checked against the pin (its SHA-256 fingerprint, and its validity
// period) or against the CA file (a chain built by the system's chain engine
// up to one of that file's certificates, the host name checked by the
// system's SSL policy). The request's head goes out with the body's length
// and the body only after the check passed: a refused certificate gets the
// head (the path, the content type, on a connection made anew for a POST
// with a session token that token too) but never a body, and its connection
// is closed. A request for which the callback did not vouch is refused as
// well, so a check that did not run never passes for one that did.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock2.h>
// The order matters: winhttp.h and wincrypt.h need windows.h first.
#include <bcrypt.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/windows_text.h"
#include "plc/web/certificate_trust.h"
#include "plc/web/show_certificate.h"
#include "plc/web/web_transport.h"

namespace vondrik {

namespace {

constexpr wchar_t kJsonRpcPath[] = L"/api/jsonrpc";
constexpr wchar_t kUserAgent[] = L"vondrik";

// ---- texts ------------------------------------------------------------------

// WinHTTP's own words for one of its error codes, else the number.
std::string ErrorText(DWORD error) {
    wchar_t* message = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (error >= WINHTTP_ERROR_BASE && error <= WINHTTP_ERROR_LAST ? FORMAT_MESSAGE_FROM_HMODULE
                                                                                    : FORMAT_MESSAGE_FROM_SYSTEM);
    const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), error, 0,
                                        reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text;
    if (length > 0 && message != nullptr) {
        text = Utf8Text(std::wstring_view(message, length));
        while (!text.empty() &&
               (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
            text.pop_back();
        }
    }
    if (message != nullptr) LocalFree(message);
    if (text.empty()) text = "WinHTTP error " + std::to_string(error);
    return text;
}

// ---- what a certificate says ------------------------------------------------

// The short names of the attributes controllers and CAs put into names, as
// RFC 2253 writes them; others by their dotted number.
std::string AttributeName(const char* oid) {
    static constexpr struct {
        const char* oid;
        const char* name;
    } kNames[] = {
        {szOID_COMMON_NAME, "CN"},
        {szOID_COUNTRY_NAME, "C"},
        {szOID_LOCALITY_NAME, "L"},
        {szOID_STATE_OR_PROVINCE_NAME, "ST"},
        {szOID_ORGANIZATION_NAME, "O"},
        {szOID_ORGANIZATIONAL_UNIT_NAME, "OU"},
        {szOID_STREET_ADDRESS, "street"},
        {szOID_DOMAIN_COMPONENT, "DC"},
        {szOID_RSA_emailAddr, "emailAddress"},
        {szOID_DEVICE_SERIAL_NUMBER, "serialNumber"},
    };
    for (const auto& entry : kNames) {
        if (std::string_view(oid) == entry.oid) return entry.name;
    }
    return oid;
}

// RFC 2253's escaping of a value.
std::string EscapedValue(const std::string& value) {
    std::string text;
    for (std::size_t index = 0; index < value.size(); ++index) {
        const char character = value[index];
        const bool special = std::string_view(",+\"\\<>;=").find(character) != std::string_view::npos ||
                             (index == 0 && (character == '#' || character == ' ')) ||
                             (index + 1 == value.size() && character == ' ');
        if (special) text += '\\';
        text += character;
    }
    return text;
}

// One line, most specific part first, as on Linux: "CN=PLC_1,O=Plant".
std::string NameText(const CERT_NAME_BLOB& encoded) {
    CERT_NAME_INFO* name = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_NAME, encoded.pbData, encoded.cbData, CRYPT_DECODE_ALLOC_FLAG,
                             nullptr, &name, &size) ||
        name == nullptr) {
        return "";
    }
    std::string text;
    for (DWORD rdn = name->cRDN; rdn-- > 0;) {
        if (!text.empty()) text += ',';
        const CERT_RDN& part = name->rgRDN[rdn];
        for (DWORD attribute = 0; attribute < part.cRDNAttr; ++attribute) {
            const CERT_RDN_ATTR& value = part.rgRDNAttr[attribute];
            if (attribute > 0) text += '+';
            const DWORD length =
                CertRDNValueToStrW(value.dwValueType, const_cast<CERT_RDN_VALUE_BLOB*>(&value.Value), nullptr, 0);
            std::wstring wide(length > 0 ? length : 1, L'\0');
            CertRDNValueToStrW(value.dwValueType, const_cast<CERT_RDN_VALUE_BLOB*>(&value.Value), wide.data(),
                               static_cast<DWORD>(wide.size()));
            wide.resize(wcsnlen(wide.c_str(), wide.size()));
            text += AttributeName(value.pszObjId) + "=" + EscapedValue(Utf8Text(wide));
        }
    }
    LocalFree(name);
    return text;
}

// "2026-01-31 12:00:00", in UTC.
std::string TimeText(const FILETIME& time) {
    SYSTEMTIME parts{};
    if (!FileTimeToSystemTime(&time, &parts)) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", parts.wYear, parts.wMonth, parts.wDay,
                  parts.wHour, parts.wMinute, parts.wSecond);
    return text;
}

// SHA-256 of the DER form, with the system's hash provider.
std::string Sha256Text(const BYTE* data, DWORD length) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return "";
    unsigned char digest[32] = {};
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    ok = ok && BCryptHashData(hash, const_cast<PUCHAR>(data), length, 0) == 0;
    ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash != nullptr) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok ? FingerprintText(digest, sizeof digest) : "";
}

WebCertificateSummary Summary(PCCERT_CONTEXT certificate) {
    WebCertificateSummary summary;
    summary.subject = NameText(certificate->pCertInfo->Subject);
    summary.issuer = NameText(certificate->pCertInfo->Issuer);
    summary.notBefore = TimeText(certificate->pCertInfo->NotBefore);
    summary.notAfter = TimeText(certificate->pCertInfo->NotAfter);
    summary.sha256Fingerprint = Sha256Text(certificate->pbCertEncoded, certificate->cbCertEncoded);
    return summary;
}

// The certificate's validity period against this machine's clock.
std::string PeriodRefusal(PCCERT_CONTEXT certificate, const WebCertificateSummary& summary) {
    const LONG position = CertVerifyTimeValidity(nullptr, certificate->pCertInfo);
    if (position < 0) return NotYetValidRefusal(summary);
    if (position > 0) return ExpiredRefusal(summary);
    return "";
}

// ---- the CA file --------------------------------------------------------------

struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

// The certificates of a PEM file in a store of their own; the reason when
// the file cannot be used.
Store LoadCaFile(const std::string& path, std::string& problem) {
    std::ifstream file(std::filesystem::path(WideText(path)), std::ios::binary);
    if (!file) {
        problem = "the CA file " + path + " cannot be read";
        return nullptr;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!store) {
        problem = "the CA file " + path + " cannot be used: no certificate store";
        return nullptr;
    }
    static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    int certificates = 0;
    for (std::size_t begin = text.find(kBegin); begin != std::string::npos; begin = text.find(kBegin, begin)) {
        const std::size_t end = text.find(kEnd, begin);
        if (end == std::string::npos) break;
        const std::string block = text.substr(begin, end + kEnd.size() - begin);
        begin = end + kEnd.size();
        DWORD length = 0;
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                  &length, nullptr, nullptr)) {
            continue;
        }
        std::vector<BYTE> der(length);
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                  &length, nullptr, nullptr)) {
            continue;
        }
        if (CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), length,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            ++certificates;
        }
    }
    if (certificates == 0) {
        problem = "the CA file " + path + " cannot be used: it holds no PEM certificate";
        return nullptr;
    }
    return store;
}

bool InStore(HCERTSTORE store, PCCERT_CONTEXT certificate) {
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificate, nullptr);
    if (found == nullptr) return false;
    CertFreeCertificateContext(found);
    return true;
}

std::string ChainErrorText(DWORD status) {
    if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return "a signature in the chain is not valid";
    if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) return "no certificate of the CA file issued it";
    if (status & CERT_TRUST_IS_PARTIAL_CHAIN) return "no certificate of the CA file issued it";
    if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "it is not meant for a TLS server";
    if (status & CERT_TRUST_INVALID_BASIC_CONSTRAINTS) return "an issuer in the chain is not a CA";
    if (status & CERT_TRUST_IS_CYCLIC) return "the chain is cyclic";
    return "the chain is not valid (status 0x" + [status] {
        char text[16];
        std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(status));
        return std::string(text);
    }() + ")";
}

// The host as the bytes of an IP address (4 or 16), or nothing when it is a
// name.
std::vector<BYTE> AddressBytes(const std::wstring& host) {
    IN_ADDR v4{};
    if (InetPtonW(AF_INET, host.c_str(), &v4) == 1) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(&v4);
        return {bytes, bytes + sizeof v4};
    }
    IN6_ADDR v6{};
    if (InetPtonW(AF_INET6, host.c_str(), &v6) == 1) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(&v6);
        return {bytes, bytes + sizeof v6};
    }
    return {};
}

// An IP address must be one of the certificate's iPAddress entries (a name
// in its subject does not stand for an address). The system's SSL policy
// is not asked: not every implementation of it matches addresses (Wine's
// matches names only), and the rule is the same everywhere.
bool NamesAddress(PCCERT_CONTEXT certificate, const std::vector<BYTE>& address) {
    const CERT_EXTENSION* extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                                                        certificate->pCertInfo->rgExtension);
    if (extension == nullptr) return false;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size) ||
        names == nullptr) {
        return false;
    }
    bool found = false;
    for (DWORD index = 0; index < names->cAltEntry && !found; ++index) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[index];
        found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
                std::equal(address.begin(), address.end(), entry.IPAddress.pbData);
    }
    LocalFree(names);
    return found;
}

// The chain from the certificate up to one of the CA file's certificates,
// built by the system's chain engine with that file as its only roots; then
// the host name, by the system's SSL policy. Empty when trusted.
std::string CaFileRefusal(PCCERT_CONTEXT certificate, HCERTSTORE caStore, const std::wstring& host,
                          const WebCertificateSummary& summary) {
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.hExclusiveRoot = caStore;
    config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE;
    HCERTCHAINENGINE engine = nullptr;
    // The form with exclusive roots (Windows 7 on), its Windows 8 size
    // first; a system that knows neither builds the chain with its own
    // roots, and the anchor check below keeps only the file's.
    const DWORD sizes[] = {sizeof config, static_cast<DWORD>(offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags)),
                           static_cast<DWORD>(offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot))};
    bool created = false;
    for (const DWORD size : sizes) {
        config.cbSize = size;
        if (size <= offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot)) config.hExclusiveRoot = nullptr;
        if (CertCreateCertificateChainEngine(&config, &engine)) {
            created = true;
            break;
        }
    }
    if (!created) {
        return "the certificate could not be checked: no chain engine (" + ErrorText(GetLastError()) + ")";
    }
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // No revocation check and no retrieval from the network: a controller's
    // certificate names no revocation service, and the sensor talks to the
    // controller alone.
    const BOOL built = CertGetCertificateChain(engine, certificate, nullptr, caStore, &parameters,
                                               CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain);
    std::string refusal;
    if (!built || chain == nullptr || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
        refusal = "the certificate could not be checked: no chain (" + ErrorText(GetLastError()) + ")";
    } else {
        const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
        PCCERT_CONTEXT top = simple.rgpElement[simple.cElement - 1]->pCertContext;
        const DWORD status = chain->TrustStatus.dwErrorStatus;
        // The chain's top must be one of the file's certificates, whatever a
        // chain engine makes of the system's own roots.
        const bool anchored = InStore(caStore, top);
        if ((status & (CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED)) != 0) {
            refusal = PeriodRefusal(certificate, summary);
            if (refusal.empty()) refusal = "an issuer's certificate in the chain is not valid now";
        } else if (!anchored || (status & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT)) != 0) {
            refusal = ChainErrorText(anchored ? status : (status | CERT_TRUST_IS_UNTRUSTED_ROOT));
        }
        const std::vector<BYTE> address = AddressBytes(host);
        if (refusal.empty() && !address.empty()) {
            if (!NamesAddress(certificate, address)) {
                refusal = "the certificate does not name the controller: it is not made out to " + Utf8Text(host) +
                          " (subject " + summary.subject + ")";
            }
        } else if (refusal.empty()) {
            // The name: the certificate must name the host the operator gave.
            SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
            ssl.cbSize = sizeof ssl;
            ssl.dwAuthType = AUTHTYPE_SERVER;
            // The anchor was checked above against the file.
            ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
            CERT_CHAIN_POLICY_PARA policy{};
            policy.cbSize = sizeof policy;
            policy.pvExtraPolicyPara = &ssl;
            CERT_CHAIN_POLICY_STATUS outcome{};
            outcome.cbSize = sizeof outcome;
            if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &outcome)) {
                refusal = "the certificate could not be checked: " + ErrorText(GetLastError());
            } else if (outcome.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
                refusal = "the certificate does not name the controller: it is not made out to " + Utf8Text(host) +
                          " (subject " + summary.subject + ")";
            } else if (outcome.dwError != 0) {
                refusal = "the certificate is not trusted by the CA file: " + ErrorText(outcome.dwError);
            }
        } else if (refusal.rfind("the certificate", 0) != 0) {
            refusal = "the certificate is not trusted by the CA file: " + refusal + " (subject " + summary.subject +
                      ", issuer " + summary.issuer + ")";
        }
    }
    if (chain != nullptr) CertFreeCertificateChain(chain);
    CertFreeCertificateChainEngine(engine);
    return refusal;
}

// ---- the check before a request leaves --------------------------------------

struct CertificateCheck {
    std::string pinnedSha256;  // empty: the CA file decides
    HCERTSTORE caStore = nullptr;
    std::wstring host;
    bool showOnly = false;  // --show-certificate: record, refuse nothing
    std::optional<WebCertificateSummary> peer;
    std::string refusal;
    bool vouched = false;  // the certificate of this request passed
};

// The TLS version of the request's connection ("TLSv1.3"), as Schannel
// reports it through WINHTTP_OPTION_SECURITY_INFO (Windows 10 1809 on; the
// headers of the cross compiler lack it); empty where the system does not
// say. The option's answer begins with Schannel's connection information,
// whose first member is the protocol.
std::string TlsVersion(HINTERNET request) {
    constexpr DWORD kSecurityInfoOption = 151;  // WINHTTP_OPTION_SECURITY_INFO
    alignas(8) unsigned char answer[2048] = {};
    DWORD size = sizeof answer;
    if (!WinHttpQueryOption(request, kSecurityInfoOption, answer, &size) || size < sizeof(DWORD)) return "";
    DWORD protocol = 0;
    std::memcpy(&protocol, answer, sizeof protocol);
    if (protocol & 0x00003000) return "TLSv1.3";  // SP_PROT_TLS1_3
    if (protocol & 0x00000C00) return "TLSv1.2";  // SP_PROT_TLS1_2
    if (protocol & 0x00000300) return "TLSv1.1";
    if (protocol & 0x000000C0) return "TLSv1";
    return "";
}

// Empty when the certificate is the trusted one.
std::string Refusal(const CertificateCheck& check, PCCERT_CONTEXT certificate) {
    const WebCertificateSummary& summary = *check.peer;
    if (!check.pinnedSha256.empty()) {
        if (summary.sha256Fingerprint.empty()) return "the certificate's fingerprint could not be computed";
        const std::string refusal = PinRefusal(summary, check.pinnedSha256);
        return refusal.empty() ? PeriodRefusal(certificate, summary) : refusal;
    }
    if (check.caStore == nullptr) return "no trust is set (a CA file or a pin)";
    return CaFileRefusal(certificate, check.caStore, check.host, summary);
}

// Called by WinHTTP after the handshake, before the request's head is
// written, on a new connection and on a kept one alike.
void CALLBACK BeforeSending(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
    CertificateCheck& check = *reinterpret_cast<CertificateCheck*>(context);
    check.vouched = false;
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
        certificate == nullptr) {
        check.refusal = "the server showed no certificate";
        return;
    }
    check.peer = Summary(certificate);
    check.peer->tlsVersion = TlsVersion(request);
    check.refusal = check.showOnly ? "" : Refusal(check, certificate);
    CertFreeCertificateContext(certificate);
    check.vouched = check.refusal.empty();
}

// ---- the transport ------------------------------------------------------------

class WinHttpTransport final : public WebTransport {
public:
    explicit WinHttpTransport(const WebEndpoint& endpoint);
    ~WinHttpTransport() override {
        if (connection_ != nullptr) WinHttpCloseHandle(connection_);
        if (session_ != nullptr) WinHttpCloseHandle(session_);
    }
    WinHttpTransport(const WinHttpTransport&) = delete;
    WinHttpTransport& operator=(const WinHttpTransport&) = delete;

    WebPostResult Post(std::string_view body, std::string_view authToken, const Deadline& deadline) override;
    std::optional<WebCertificateSummary> PeerCertificate() const override { return check_.peer; }

    // The handshake alone, for --show-certificate: no request is sent.
    WebPostResult Handshake(const Deadline& deadline);

private:
    WebPostResult Exchange(std::string_view body, std::string_view authToken, const Deadline& deadline);
    HINTERNET OpenRequest(std::chrono::milliseconds bound, std::string& problem);
    WebPostResult SendFailure(DWORD error) const;
    WebPostResult ReadAnswer(HINTERNET request, Deadline::Clock::time_point end);
    std::string Where() const {
        return (endpoint_.host.find(':') != std::string::npos ? "[" + endpoint_.host + "]" : endpoint_.host) + ":" +
               std::to_string(endpoint_.port);
    }

    WebEndpoint endpoint_;
    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    std::string setupProblem_;
    Store caStore_;
    CertificateCheck check_;
};

WinHttpTransport::WinHttpTransport(const WebEndpoint& endpoint) : endpoint_(endpoint) {
    check_.pinnedSha256 = PinForm(endpoint.trust.pinnedSha256);
    check_.showOnly = endpoint.trust.caFile.empty() && endpoint.trust.pinnedSha256.empty();
    check_.host = WideText(endpoint.host);
    if (!endpoint.trust.caFile.empty() && check_.pinnedSha256.empty()) {
        caStore_ = LoadCaFile(endpoint.trust.caFile, setupProblem_);
        check_.caStore = caStore_.get();
        if (!caStore_) return;
    }
    session_ = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session_ == nullptr) {
        setupProblem_ = "the HTTPS client could not be started: " + ErrorText(GetLastError());
        return;
    }
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        // Systems before TLS 1.3 refuse its flag.
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        WinHttpSetOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    if (WinHttpSetStatusCallback(session_, BeforeSending, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) ==
        WINHTTP_INVALID_STATUS_CALLBACK) {
        setupProblem_ = "the HTTPS client could not be set up: " + ErrorText(GetLastError());
        return;
    }
    connection_ = WinHttpConnect(session_, WideText(endpoint.host).c_str(), endpoint.port, 0);
    if (connection_ == nullptr) setupProblem_ = "the HTTPS client could not be set up: " + ErrorText(GetLastError());
}

HINTERNET WinHttpTransport::OpenRequest(std::chrono::milliseconds bound, std::string& problem) {
    HINTERNET request = WinHttpOpenRequest(connection_, L"POST", kJsonRpcPath, nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (request == nullptr) {
        problem = "the HTTPS client could not be set up: " + ErrorText(GetLastError());
        return nullptr;
    }
    // WinHTTP's own check knows only the system's roots; ours decides
    // instead, in BeforeSending, before the request leaves.
    DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    // No redirect, no cookie, and the user's Windows credentials never
    // offered to the controller.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    const int milliseconds = static_cast<int>(std::clamp<std::int64_t>(bound.count(), 1, 0x7fffffff));
    if (!WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security) ||
        !WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features) ||
        !WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon) ||
        !WinHttpSetTimeouts(request, milliseconds, milliseconds, milliseconds, milliseconds)) {
        problem = "the HTTPS client could not be set up: " + ErrorText(GetLastError());
        WinHttpCloseHandle(request);
        return nullptr;
    }
    return request;
}

WebPostResult WinHttpTransport::SendFailure(DWORD error) const {
    WebPostResult result;
    if (!check_.refusal.empty()) {
        result.status = WebPostStatus::CertificateRefused;
        result.failureText = check_.refusal;
        return result;
    }
    const std::string text = ErrorText(error);
    switch (error) {
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            result.status = WebPostStatus::ConnectFailed;
            result.failureText = "no connection to " + Where() + ": " + text;
            break;
        case ERROR_WINHTTP_TIMEOUT:
            result.status = WebPostStatus::TimedOut;
            result.failureText = "no answer in time: " + text;
            break;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
        case ERROR_WINHTTP_CONNECTION_ERROR:
            result.status = WebPostStatus::TlsFailed;
            result.failureText = "the TLS connection failed: " + text;
            break;
        default:
            result.status = WebPostStatus::Other;
            result.failureText = text;
            break;
    }
    return result;
}

std::chrono::milliseconds Left(Deadline::Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Deadline::Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// The next wait for the answer takes only the time left of the POST's bound.
bool WaitAtMost(HINTERNET request, std::chrono::milliseconds left) {
    DWORD wait = static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 1, 0x7fffffff));
    return WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait) != FALSE;
}

WebPostResult WinHttpTransport::ReadAnswer(HINTERNET request, Deadline::Clock::time_point end) {
    WebPostResult result;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return SendFailure(GetLastError());
    }
    result.httpStatus = static_cast<long>(status);
    DWORD declared = 0;
    size = sizeof declared;
    const bool hasLength =
        WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &declared, &size, WINHTTP_NO_HEADER_INDEX) != FALSE;
    const auto tooLarge = [this] {
        WebPostResult large;
        large.status = WebPostStatus::AnswerTooLarge;
        large.failureText = "the answer is larger than " + std::to_string(endpoint_.maxAnswerBytes) + " bytes";
        return large;
    };
    if (hasLength && declared > endpoint_.maxAnswerBytes) return tooLarge();
    std::string body;
    std::vector<char> buffer(16 * 1024);
    for (;;) {
        const std::chrono::milliseconds left = Left(end);
        if (left.count() == 0) {
            WebPostResult late;
            late.status = WebPostStatus::TimedOut;
            late.failureText = "no answer in time: the answer did not end within the bound";
            return late;
        }
        // Each wait for more of the answer takes only the time left.
        WaitAtMost(request, left);
        DWORD read = 0;
        if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
            return SendFailure(GetLastError());
        }
        if (read == 0) break;
        if (body.size() + read > endpoint_.maxAnswerBytes) return tooLarge();
        body.append(buffer.data(), read);
    }
    result.body = std::move(body);
    if (status != 200) {
        result.status = WebPostStatus::HttpStatus;
        result.failureText = "the web server answered HTTP " + std::to_string(status);
    } else {
        result.status = WebPostStatus::Ok;
    }
    return result;
}

WebPostResult WinHttpTransport::Exchange(std::string_view body, std::string_view authToken, const Deadline& deadline) {
    WebPostResult result;
    if (!setupProblem_.empty()) {
        result.failureText = setupProblem_;
        return result;
    }
    if (deadline.Spent()) {
        result.status = WebPostStatus::TimedOut;
        result.failureText = std::string(kTimeBudgetSpentText);
        return result;
    }
    const std::chrono::milliseconds bound =
        std::max(deadline.Bounded(endpoint_.requestBound), std::chrono::milliseconds(1));
    const Deadline::Clock::time_point end = Deadline::Clock::now() + bound;
    std::string problem;
    HINTERNET request = OpenRequest(bound, problem);
    if (request == nullptr) {
        result.failureText = problem;
        return result;
    }
    check_.refusal.clear();
    check_.vouched = false;
    std::wstring headers = L"Content-Type: application/json\r\nAccept: application/json\r\n";
    if (!authToken.empty()) headers += L"X-Auth-Token: " + WideText(authToken) + L"\r\n";
    // The head goes first, with the body's length, and the body only once
    // the certificate has passed: WinHTTP cannot be stopped between the
    // handshake and the head (closing the request in the callback does not
    // stop every WinHTTP), but the body is ours to send or not. The
    // handshake alone (--show-certificate) announces one byte and sends
    // none, so that the server reads no request.
    const std::string payload(body);
    const DWORD length = check_.showOnly ? 1 : static_cast<DWORD>(payload.size());
    const BOOL sent = WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                         WINHTTP_NO_REQUEST_DATA, 0, length, reinterpret_cast<DWORD_PTR>(&check_));
    const DWORD sendError = sent ? 0 : GetLastError();
    DWORD written = 0;
    if (!sent) {
        result = SendFailure(sendError);
    } else if (check_.showOnly) {
        result.status = check_.peer ? WebPostStatus::Ok : WebPostStatus::TlsFailed;
        if (!check_.peer)
            result.failureText = check_.refusal.empty() ? "the server showed no certificate" : check_.refusal;
    } else if (!check_.refusal.empty()) {
        result.status = WebPostStatus::CertificateRefused;
        result.failureText = check_.refusal;
    } else if (!check_.vouched) {
        // Never taken for trusted when the check did not run.
        result.status = WebPostStatus::CertificateRefused;
        result.failureText = "the certificate was not checked before the request was sent";
    } else if (!payload.empty() &&
               (!WinHttpWriteData(request, payload.data(), length, &written) || written != length)) {
        result = SendFailure(GetLastError());
    } else if (!WaitAtMost(request, Left(end)) || !WinHttpReceiveResponse(request, nullptr)) {
        result = SendFailure(GetLastError());
    } else {
        result = ReadAnswer(request, end);
    }
    // A request whose body was not sent ends with its connection: the
    // server never reads a request from it.
    WinHttpCloseHandle(request);
    return result;
}

WebPostResult WinHttpTransport::Post(std::string_view body, std::string_view authToken, const Deadline& deadline) {
    if (check_.showOnly) {
        WebPostResult result;
        result.failureText = "no trust is set (a CA file or a pin): no request is sent";
        result.status = WebPostStatus::CertificateRefused;
        return result;
    }
    return Exchange(body, authToken, deadline);
}

WebPostResult WinHttpTransport::Handshake(const Deadline& deadline) { return Exchange("", "", deadline); }

}  // namespace

std::unique_ptr<WebTransport> OpenWebTransport(const WebEndpoint& endpoint) {
    return std::make_unique<WinHttpTransport>(endpoint);
}

WebPostResult ShowWebCertificate(const WebEndpoint& endpoint, const Deadline& deadline,
                                 std::optional<WebCertificateSummary>& certificate) {
    WebEndpoint showing = endpoint;
    showing.trust = WebTrust{};
    WinHttpTransport transport(showing);
    WebPostResult result = transport.Handshake(deadline);
    certificate = transport.PeerCertificate();
    return result;
}

}  // namespace vondrik
