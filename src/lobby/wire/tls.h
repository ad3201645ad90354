#pragma once

#include <asio/ssl.hpp>
#include <memory>
#include <string>

namespace kelt::lobby::wire {

// Makes a self-signed certificate (P-256, ten years) and its key when neither file exists,
// for a lobby on a home host. The key file is created 0600 from its first byte; a half pair
// (one file without the other) is an error, never overwritten.
bool EnsureSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                                 const std::string& commonName, std::string* error);

// SHA-256 of the certificate's DER form as 64 lower-case hex digits.
bool CertificateFingerprint(const std::string& certPath, std::string* hex, std::string* error);

// A TLS 1.2+ server context with the given pair.
bool MakeServerContext(asio::ssl::context& context, const std::string& certPath,
                       const std::string& keyPath, std::string* error);

// What a client learnt about the peer during its handshake.
struct PinCheck {
    bool mismatch = false;  // the lobby showed another certificate than the pinned one
};

// A TLS 1.2+ client context that accepts exactly the certificate with the given
// fingerprint (the lobby's own self-signed one, or any the host chose). An empty or
// malformed pin accepts nothing.
void MakePinnedClientContext(asio::ssl::context& context, const std::string& pinHex,
                             std::shared_ptr<PinCheck> check);

// The text a hall shows when the pin did not match.
inline constexpr const char* kCertificateMismatchText =
    "the lobby's certificate does not match the one this hall trusts; not connecting";

}  // namespace kelt::lobby::wire
