/*
 * Puts certificate digests into their printed and pinned forms and words the refusals. An empty
 * text from PinRefusal means the pin matches; the two period refusals check no dates, so the
 * caller must have done that first.
 */
#include "plc/web/certificate_trust.h"

#include <cctype>

#include "common/hex.h"

namespace vondrik {

namespace {

std::string ValidityText(const WebCertificateSummary& certificate) {
    return "valid from " + certificate.notBefore + " to " + certificate.notAfter + " UTC";
}

}  // namespace

std::string FingerprintText(const unsigned char* digest, std::size_t length) {
    std::string text;
    for (std::size_t index = 0; index < length; ++index) {
        // Bytes 0xAB 0x01 give "AB:01"; PinForm makes "ab01" of that.
        if (index > 0) text += ':';
        text += HexDigit(digest[index] >> 4);
        text += HexDigit(digest[index]);
    }
    return text;
}

std::string PinForm(std::string_view fingerprint) {
    std::string pin;
    for (const char character : fingerprint) {
        if (character == ':') continue;
        // std::tolower is undefined for negative values, hence the cast by way of unsigned char.
        pin += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    return pin;
}

std::string PinRefusal(const WebCertificateSummary& certificate, std::string_view pinnedSha256) {
    // Just the certificate's side is converted here: a pin passed in with colons or capitals would
    // never match.
    if (PinForm(certificate.sha256Fingerprint) == pinnedSha256) return "";
    return "certificate fingerprint " + certificate.sha256Fingerprint + " is not the pinned one (subject " +
           certificate.subject + ")";
}

std::string NotYetValidRefusal(const WebCertificateSummary& certificate) {
    return "the certificate is not valid yet (" + ValidityText(certificate) +
           "; a controller whose clock was not set makes such certificates)";
}

std::string ExpiredRefusal(const WebCertificateSummary& certificate) {
    return "the certificate has expired (" + ValidityText(certificate) + ")";
}

}  // namespace vondrik
