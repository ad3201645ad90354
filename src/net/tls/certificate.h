#pragma once

#include <openssl/types.h>

#include <string>

#include "platform/status.h"

namespace kelt::net::tls {

// Makes a self-signed certificate (P-256, ten years) and its key when neither file exists.
// The key file is created 0600 from its first byte; a half pair (one file without the other)
// is an error, never overwritten.
platform::Status EnsureSelfSignedCertificate(const std::string& certPath,
                                             const std::string& keyPath,
                                             const std::string& commonName);

// SHA-256 of the certificate's DER form as 64 lower-case hex digits.
platform::Result<std::string> CertificateFingerprint(const std::string& certPath);
// Both: the pair made when missing, then its certificate's fingerprint.
platform::Result<std::string> EnsureCertificateFingerprint(const std::string& certPath,
                                                           const std::string& keyPath,
                                                           const std::string& commonName);
bool DigestHex(X509* cert, std::string* hex);

// Whether cert is exactly the one with the given fingerprint (64 hex digits, compared in
// constant time). An empty or malformed pin matches nothing.
bool MatchesPin(X509* cert, const std::string& pinHex);

}  // namespace kelt::net::tls
