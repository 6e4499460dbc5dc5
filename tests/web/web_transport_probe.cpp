// The platform's web transport on its own, for the transport's tests: POSTs
// each body given to the endpoint in turn over one transport (so that the
// second POST may take the connection of the first) and writes what came of
// each, one "key=value" line each, then the certificate the transport saw.
//
//   web_transport_probe HOST PORT TRUST [--bound-ms=N] [--max-answer=N] [--token=T] [BODY...]
//
// TRUST is ca=FILE, pin=SHA256 or show (--show-certificate's handshake
// alone; no body is sent). On Windows also
//
//   web_transport_probe password-file PATH
//
// reads the web route's password file by its access rule and writes
// "password=..." or "problem=...". Exit code 0 when the probe ran, 2 on bad
// use.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "plc/web/show_certificate.h"
#ifdef _WIN32
#include "plc/web/windows_password_file.h"
#endif
#include "plc/web/web_transport.h"

namespace {

const char* StatusName(vondrik::WebPostStatus status) {
    using vondrik::WebPostStatus;
    switch (status) {
        case WebPostStatus::Ok: return "Ok";
        case WebPostStatus::ConnectFailed: return "ConnectFailed";
        case WebPostStatus::TlsFailed: return "TlsFailed";
        case WebPostStatus::CertificateRefused: return "CertificateRefused";
        case WebPostStatus::HttpStatus: return "HttpStatus";
        case WebPostStatus::AnswerTooLarge: return "AnswerTooLarge";
        case WebPostStatus::TimedOut: return "TimedOut";
        case WebPostStatus::Other: return "Other";
    }
    return "?";
}

void WriteResult(int number, const vondrik::WebPostResult& result) {
    std::cout << "post" << number << ".status=" << StatusName(result.status) << "\n"
              << "post" << number << ".http=" << result.httpStatus << "\n"
              << "post" << number << ".failure=" << result.failureText << "\n"
              << "post" << number << ".body=" << result.body << "\n";
}

void WriteCertificate(const std::optional<vondrik::WebCertificateSummary>& certificate) {
    if (!certificate) {
        std::cout << "certificate=none\n";
        return;
    }
    std::cout << "certificate.subject=" << certificate->subject << "\n"
              << "certificate.issuer=" << certificate->issuer << "\n"
              << "certificate.notBefore=" << certificate->notBefore << "\n"
              << "certificate.notAfter=" << certificate->notAfter << "\n"
              << "certificate.sha256=" << certificate->sha256Fingerprint << "\n"
              << "certificate.tls=" << certificate->tlsVersion << "\n";
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    if (argc == 3 && std::string(argv[1]) == "password-file") {
        std::string problem;
        const std::optional<std::string> password = vondrik::ReadWindowsPasswordFile(argv[2], 4096, problem);
        std::cout << (password ? "password=" + *password : "problem=" + problem) << "\n";
        return 0;
    }
#endif
    if (argc < 4) {
        std::cerr << "usage: web_transport_probe HOST PORT ca=FILE|pin=SHA256|show [options] [BODY...]\n";
        return 2;
    }
    vondrik::WebEndpoint endpoint;
    endpoint.host = argv[1];
    endpoint.port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    const std::string trust = argv[3];
    bool show = false;
    if (StartsWith(trust, "ca=")) {
        endpoint.trust.caFile = trust.substr(3);
    } else if (StartsWith(trust, "pin=")) {
        endpoint.trust.pinnedSha256 = trust.substr(4);
    } else if (trust == "show") {
        show = true;
    } else {
        std::cerr << "unknown trust: " << trust << "\n";
        return 2;
    }
    std::string token;
    std::vector<std::string> bodies;
    for (int index = 4; index < argc; ++index) {
        const std::string argument = argv[index];
        if (StartsWith(argument, "--bound-ms=")) {
            endpoint.requestBound = std::chrono::milliseconds(std::atol(argument.c_str() + 11));
        } else if (StartsWith(argument, "--max-answer=")) {
            endpoint.maxAnswerBytes = static_cast<std::size_t>(std::atol(argument.c_str() + 13));
        } else if (StartsWith(argument, "--token=")) {
            token = argument.substr(8);
        } else {
            bodies.push_back(argument);
        }
    }
    const vondrik::Deadline deadline(vondrik::Deadline::Clock::now(), std::chrono::seconds(20));
    if (show) {
        std::optional<vondrik::WebCertificateSummary> certificate;
        WriteResult(1, vondrik::ShowWebCertificate(endpoint, deadline, certificate));
        WriteCertificate(certificate);
        return 0;
    }
    std::unique_ptr<vondrik::WebTransport> transport = vondrik::OpenWebTransport(endpoint);
    if (!transport) {
        std::cout << "transport=none\n";
        return 0;
    }
    int number = 0;
    for (const std::string& body : bodies) WriteResult(++number, transport->Post(body, token, deadline));
    WriteCertificate(transport->PeerCertificate());
    return 0;
}
