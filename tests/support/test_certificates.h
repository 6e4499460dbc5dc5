// Certificates made at test time with OpenSSL's API, for HTTPS tests: a CA,
// server certificates it signs or that sign themselves, with any validity
// window (expired, not yet valid) and the loopback names. POSIX builds only.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace vondrik::test {

struct CertificateFiles {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, unencrypted
};

struct CertificateRequest {
    std::string common_name = "localhost";
    // Subject alternative names: "IP:127.0.0.1", "DNS:localhost", ...
    std::vector<std::string> alt_names = {"IP:127.0.0.1", "IP:::1", "DNS:localhost"};
    std::time_t not_before = 0;  // 0: an hour ago
    std::time_t not_after = 0;   // 0: in 30 days
    bool ca = false;
};

// Writes NAME.pem and NAME-key.pem into `directory`: self-signed without an
// issuer, else signed by it. Throws std::runtime_error on failure.
CertificateFiles MakeCertificate(const std::filesystem::path& directory, const std::string& name,
                                 const CertificateRequest& request, const CertificateFiles* issuer = nullptr);

// The usual set: ca.pem, server.pem (by the CA), self-signed.pem, expired.pem
// (valid 2020-01-01 .. 2021-01-01, by the CA) and unset-clock.pem (by the CA,
// valid only from 2089-12-31: the start date in the future that a
// certificate made by a controller whose clock was not set can carry).
struct CertificateSet {
    CertificateFiles ca, server, self_signed, expired, unset_clock;
};
CertificateSet MakeCertificateSet(const std::filesystem::path& directory);

// The SHA-256 fingerprint of a PEM certificate's DER form, lower-case hex
// without separators.
std::string CertificateSha256(const std::filesystem::path& certificate);

}  // namespace vondrik::test
