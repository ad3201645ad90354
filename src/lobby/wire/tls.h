#pragma once

#include <asio/ssl.hpp>
#include <memory>
#include <string>
#include <vector>

#include "net/tls/certificate.h"
#include "platform/status.h"

namespace kelt::lobby::wire {

// The certificate helpers live with the room link's TLS; the lobby's callers keep their names.
using net::tls::CertificateFingerprint;
using net::tls::EnsureCertificateFingerprint;
using net::tls::EnsureSelfSignedCertificate;

// A TLS 1.2+ server context with the given pair.
platform::Status MakeServerContext(asio::ssl::context& context, const std::string& certPath,
                                   const std::string& keyPath);

// What a client learnt about the peer during its handshake.
struct PinCheck {
    bool mismatch = false;  // the lobby showed another certificate than the pinned one
};

// A TLS 1.2+ client context that accepts exactly the certificate with the given
// fingerprint (the lobby's own self-signed one, or any the host chose). An empty or
// malformed pin accepts nothing. The session tickets the lobby gives are kept by each
// connection (CWireConnection::LatestSession) for its owner to resume with.
void MakePinnedClientContext(asio::ssl::context& context, const std::string& pinHex,
                             std::shared_ptr<PinCheck> check);
// The same accepting any of several certificates (the lobbies of one platform).
void MakePinnedClientContext(asio::ssl::context& context, std::vector<std::string> pinsHex,
                             std::shared_ptr<PinCheck> check);

// A TLS session a client may resume; shared, so that a dialer keeps it past its connection.
using TlsSession = std::shared_ptr<SSL_SESSION>;
// Where a client connection's SSL keeps the newest session its peer gave: the SSL's slot
// points at a TlsSession of its owner.
int SessionSlot();
// Whether the session may be offered to a lobby pinned to pinHex: resumable, and made in a
// handshake with exactly that certificate (a changed pin forgets what the old lobby gave).
bool ResumableWithPin(const TlsSession& session, const std::string& pinHex);

// The text a hall shows when the pin did not match.
inline constexpr const char* kCertificateMismatchText =
    "the lobby's certificate does not match the one this hall trusts; not connecting";

}  // namespace kelt::lobby::wire
