#pragma once

#include <openssl/ssl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelt::lobby::wire {

// The keys that seal the lobby's TLS 1.3 session tickets, kept in a file of their own (0600
// from its first byte, beside the certificate) so that halls resume their sessions across a
// lobby restart instead of a full handshake each. The sealing keys are derived from the file's
// secrets together with the certificate's private key: the file alone lets no one else answer
// a hall's ticket, so a resumed session is as much the pinned lobby's as a full handshake.
// A new key seals every rotation period; older ones still open tickets (and have them renewed)
// until the last ticket they sealed has expired. Secrets are never logged.
class CTicketKeys {
public:
    struct Options {
        std::string path;            // the key file
        std::string privateKeyPath;  // the certificate's key (PEM) the sealing keys are bound to
        std::chrono::seconds rotateAfter = std::chrono::hours(24);
        // How long a ticket may be resumed (the TLS 1.3 ceiling is 7 days).
        std::chrono::seconds ticketLifetime = std::chrono::hours(24 * 7);
    };

    CTicketKeys() = default;
    CTicketKeys(const CTicketKeys&) = delete;
    CTicketKeys& operator=(const CTicketKeys&) = delete;

    // Reads the file (made when missing; refused when others may read it or it is malformed)
    // and rotates when the newest key is due. now: seconds since the epoch.
    bool Open(const Options& options, int64_t now, std::string* error);
    // A new sealing key when the newest is older than the rotation period; keys past every
    // ticket's lifetime are dropped. The file is replaced whole (written aside, then renamed).
    bool RotateIfDue(int64_t now, std::string* error);
    // The context seals and opens its tickets with these keys (which must outlive it), one
    // ticket per handshake, TLS 1.3 only.
    void Install(SSL_CTX* context);
    size_t Count() const;

private:
    struct Key {
        int64_t created = 0;
        std::array<unsigned char, 16> name{};
        std::array<unsigned char, 32> secret{};  // as in the file
        std::array<unsigned char, 32> cipher{};  // derived: AES-256
        std::array<unsigned char, 32> mac{};     // derived: HMAC-SHA256
        ~Key();
    };
    using Keys = std::vector<std::shared_ptr<const Key>>;  // newest first

    static int Seal(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher,
                    EVP_MAC_CTX* mac, int encrypt);
    bool Derive(Key* key) const;
    bool Write(const Keys& keys, std::string* error) const;
    std::shared_ptr<const Keys> Current() const;

    Options options_;
    int64_t retryAt_ = 0;                      // after a failed write
    std::array<unsigned char, 32> binding_{};  // SHA-256 of the private key's DER form
    mutable std::mutex mutex_;                 // handshakes run on several threads
    std::shared_ptr<const Keys> keys_ = std::make_shared<Keys>();
};

}  // namespace kelt::lobby::wire
