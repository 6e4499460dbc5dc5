// What both web transports say about a server certificate and how they
// compare it with a pin: the fingerprint's form, the pin's form, and the
// refusal texts, so that the route words a refusal the same on every
// platform whatever TLS stack checked it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "plc/web/web_transport.h"

namespace vondrik {

// A SHA-256 digest as WebCertificateSummary::sha256Fingerprint holds it:
// upper-case hex pairs joined by colons.
std::string FingerprintText(const unsigned char* digest, std::size_t length);

// A fingerprint in the form WebTrust keeps a pin: lower case, no colons.
std::string PinForm(std::string_view fingerprint);

// Empty when the certificate's fingerprint is the pinned one (pinnedSha256
// in PinForm); otherwise why it is refused.
std::string PinRefusal(const WebCertificateSummary& certificate, std::string_view pinnedSha256);

// The refusals of a certificate outside its validity period.
std::string NotYetValidRefusal(const WebCertificateSummary& certificate);
std::string ExpiredRefusal(const WebCertificateSummary& certificate);

}  // namespace vondrik
