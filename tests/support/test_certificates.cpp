/*
 * Builds X.509 certificates with fresh P-256 keys and writes both as PEM files. MakeCertificate
 * does the work: it fills in the certificate, adds the extensions, signs last and saves the pair.
 * An issuer is handed over as file paths and read back from disk, so its files must exist before
 * anything it signs is made. Failures that go through Check become std::runtime_error.
 */
#include "test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vondrik::test {
namespace {

// The free function is a template argument, so the owners below need no function pointer at run
// time and release their OpenSSL object on every exit, also when Check throws.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;

void Check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("making a test certificate: " + what);
}

void Add(X509* certificate, X509* issuer, int nid, const std::string& value) {
    // The context tells OpenSSL which certificates an extension value refers to: "hash" is
    // computed from the public key of the certificate being made, so that key must be set before
    // this is called.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "extension " + value);
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_EXTENSION_free(extension);
}

// The first PEM object of the file at path, read with read (one of
// OpenSSL's PEM_read_ functions) into its owner.
template <typename Owner, typename Read>
Owner ReadPem(const std::filesystem::path& path, Read read) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    Check(file != nullptr, "open " + path.string());
    Owner owner(read(file, nullptr, nullptr, nullptr));
    // The file is closed before the result is checked, so a failed read does not leave it open.
    std::fclose(file);
    Check(owner != nullptr, "read " + path.string());
    return owner;
}

Key ReadKey(const std::filesystem::path& path) { return ReadPem<Key>(path, PEM_read_PrivateKey); }

Certificate ReadCertificate(const std::filesystem::path& path) { return ReadPem<Certificate>(path, PEM_read_X509); }

// std::tm counts years from 1900 and months from 0: Utc(2020, 1, 1) sets tm_year to 120 and tm_mon
// to 0. timegm reads the fields as UTC, whatever the local time zone.
std::time_t Utc(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return timegm(&tm);
}

}  // namespace

CertificateFiles MakeCertificate(const std::filesystem::path& directory, const std::string& name,
                                 const CertificateRequest& request, const CertificateFiles* issuer) {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key");
    Certificate certificate(X509_new());
    // The version field counts from zero, so 2 means X.509 version 3, the one that allows
    // extensions.
    X509_set_version(certificate.get(), 2);
    // Counts on across calls in one process, so certificates of one CA get different serial
    // numbers. If MakeCertificateSet is the first caller, its CA gets 1 and its server certificate
    // 2.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    const std::time_t now = std::time(nullptr);
    Check(ASN1_TIME_set(X509_getm_notBefore(certificate.get()), request.not_before ? request.not_before : now - 3600),
          "notBefore");
    Check(
        ASN1_TIME_set(X509_getm_notAfter(certificate.get()), request.not_after ? request.not_after : now + 30 * 86400),
        "notAfter");
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(request.common_name.c_str()), -1, -1, 0);
    X509_set_pubkey(certificate.get(), key.get());

    // Both stay empty for a self-signed certificate, which then names its own subject as issuer
    // and signs with its own key.
    Key issuer_key;
    Certificate issuer_certificate;
    if (issuer) {
        issuer_key = ReadKey(issuer->key);
        issuer_certificate = ReadCertificate(issuer->certificate);
        X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer_certificate.get()));
    } else {
        X509_set_issuer_name(certificate.get(), subject);
    }
    X509* signer = issuer ? issuer_certificate.get() : certificate.get();
    Add(certificate.get(), signer, NID_basic_constraints, request.ca ? "critical,CA:TRUE" : "CA:FALSE");
    Add(certificate.get(), signer, NID_subject_key_identifier, "hash");
    if (request.ca) {
        Add(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        Add(certificate.get(), signer, NID_key_usage, "critical,digitalSignature");
        Add(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
        std::string names;
        for (const std::string& alt : request.alt_names) names += (names.empty() ? "" : ",") + alt;
        if (!names.empty()) Add(certificate.get(), signer, NID_subject_alt_name, names);
    }
    // The signature covers all the fields and extensions above, so nothing may change after it.
    // X509_sign returns the signature's size, hence the test for more than 0.
    Check(X509_sign(certificate.get(), issuer ? issuer_key.get() : key.get(), EVP_sha256()) > 0, "sign");

    CertificateFiles files{directory / (name + ".pem"), directory / (name + "-key.pem")};
    std::FILE* out = std::fopen(files.certificate.c_str(), "w");
    Check(out != nullptr && PEM_write_X509(out, certificate.get()) == 1, "write " + files.certificate.string());
    std::fclose(out);
    out = std::fopen(files.key.c_str(), "w");
    Check(out != nullptr && PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "write " + files.key.string());
    std::fclose(out);
    return files;
}

CertificateSet MakeCertificateSet(const std::filesystem::path& directory) {
    CertificateSet set;
    CertificateRequest ca;
    ca.common_name = "Vondrik test CA";
    ca.ca = true;
    // The CA comes first because the certificates it signs read its key and certificate files.
    set.ca = MakeCertificate(directory, "ca", ca);
    set.server = MakeCertificate(directory, "server", {}, &set.ca);
    set.self_signed = MakeCertificate(directory, "self-signed", {});
    CertificateRequest expired;
    expired.not_before = Utc(2020, 1, 1);
    expired.not_after = Utc(2021, 1, 1);
    set.expired = MakeCertificate(directory, "expired", expired, &set.ca);
    CertificateRequest unset_clock;
    // ASN1_TIME_set stores years from 2050 on as GeneralizedTime and earlier ones as UTCTime, so
    // this certificate also exercises the longer date form.
    unset_clock.not_before = Utc(2089, 12, 31);
    unset_clock.not_after = Utc(2099, 12, 31);
    set.unset_clock = MakeCertificate(directory, "unset-clock", unset_clock, &set.ca);
    return set;
}

std::string CertificateSha256(const std::filesystem::path& path) {
    Certificate certificate = ReadCertificate(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Check(X509_digest(certificate.get(), EVP_sha256(), digest, &length) == 1, "digest");
    std::string hex;
    // Two digits and the terminating zero; a SHA-256 digest of 32 bytes becomes 64 digits.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace vondrik::test
