/*
 * Provides the certificate side of the lobby's TLS: a self-signed pair on disk, its fingerprint, a
 * server context that loads a pair and a client context that accepts one fingerprint. DigestHex
 * serves both the fingerprint read from a file and the check of the peer's certificate, so the two
 * have the same form. Functions with an error argument fill it when they return false, while a pin
 * mismatch during a handshake is recorded in the shared PinCheck.
 */
#include "lobby/wire/tls.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace kelt::lobby::wire {

namespace {

// These deleters release C handles on each early return. unique_ptr does not call them for null,
// which fclose could not take.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};

// A failing stat counts as missing, also for a dangling link; CreateFile then refuses to create
// anything in its place.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Opens a new file with the given mode from its first byte; never follows or replaces.
File CreateFile(const std::string& path, mode_t mode) {
    // O_EXCL makes the call fail when the name exists, even as a link. The mode applies at
    // creation, so the file never has wider rights, and the umask can only take bits away.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "w");
    if (f == nullptr) {
        ::close(fd);
    }
    return File(f);
}

std::string Hex(const unsigned char* data, unsigned int n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        // High half first: 0xa5 gives "a5".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool DigestHex(X509* cert, std::string* hex) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // SHA-256 fills 32 bytes of md, so n is 32 and the text has 64 digits, the length the pin
    // check demands.
    if (X509_digest(cert, EVP_sha256(), md, &n) != 1) {
        return false;
    }
    *hex = Hex(md, n);
    return true;
}

void Harden(asio::ssl::context& context) {
    // Idle connections (most of a lobby's) give their record buffers back.
    SSL_CTX_set_mode(context.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression);
}

}  // namespace

bool EnsureSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                                 const std::string& commonName, std::string* error) {
    const bool haveCert = Exists(certPath);
    const bool haveKey = Exists(keyPath);
    if (haveCert && haveKey) {
        return true;
    }
    if (haveCert != haveKey) {
        *error = "only one of certificate " + certPath + " and key " + keyPath + " exists";
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!key || !cert) {
        *error = "cannot make a key";
        return false;
    }
    unsigned char serial[16];
    FILE* urandom = std::fopen("/dev/urandom", "rb");
    const bool gotRandom =
        urandom && std::fread(serial, 1, sizeof serial, urandom) == sizeof serial;
    if (urandom) {
        std::fclose(urandom);
    }
    // With the top bit clear the serial fits in 16 bytes: a first byte of 0xff becomes 0x7f, where
    // DER would otherwise put a zero byte in front to keep the number positive.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // The chain stops at the first failure. Version 2 is the encoding of X.509 v3, and validity
    // starts one hour back so that a peer that checks dates with a slow clock does not find the
    // certificate not yet valid.
    const bool ok = gotRandom && bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) &&
                    X509_set_version(cert.get(), 2) &&
                    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) &&
                    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600) &&
                    X509_set_pubkey(cert.get(), key.get());
    BN_free(bn);
    // name belongs to cert and is edited in place, so it is not freed here. Setting it as issuer
    // too makes the certificate self-issued; signing comes last because the signature covers the
    // fields set before.
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (!ok ||
        !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                    -1, 0) ||
        !X509_set_issuer_name(cert.get(), name) ||
        !X509_sign(cert.get(), key.get(), EVP_sha256())) {
        *error = "cannot make a certificate";
        return false;
    }
    File keyFile = CreateFile(keyPath, 0600);
    // fflush brings out buffered write errors, such as a full disk, while they can still be
    // reported; the deleter ignores the result of fclose.
    if (!keyFile ||
        !PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        std::fflush(keyFile.get()) != 0) {
        *error = "cannot write " + keyPath;
        return false;
    }
    File certFile = CreateFile(certPath, 0644);
    if (!certFile || !PEM_write_X509(certFile.get(), cert.get()) ||
        std::fflush(certFile.get()) != 0) {
        *error = "cannot write " + certPath;
        return false;
    }
    return true;
}

bool CertificateFingerprint(const std::string& certPath, std::string* hex, std::string* error) {
    // A file that cannot be opened leaves cert null and ends in the same error. Of several
    // certificates the first is read, which is also the one a server context presents as its own.
    File f(std::fopen(certPath.c_str(), "r"));
    std::unique_ptr<X509, X509Free> cert(f ? PEM_read_X509(f.get(), nullptr, nullptr, nullptr)
                                           : nullptr);
    if (!cert || !DigestHex(cert.get(), hex)) {
        *error = "cannot read the certificate " + certPath;
        return false;
    }
    return true;
}

bool MakeServerContext(asio::ssl::context& context, const std::string& certPath,
                       const std::string& keyPath, std::string* error) {
    Harden(context);
    asio::error_code ec;
    context.use_certificate_chain_file(certPath, ec);
    // The key is tried only after the certificate has loaded, so ec keeps the first error.
    if (!ec) {
        context.use_private_key_file(keyPath, asio::ssl::context::pem, ec);
    }
    if (ec) {
        *error = "certificate " + certPath + " / key " + keyPath + ": " + ec.message();
        return false;
    }
    // Halls keep one long connection: resumption would only hold memory per past handshake.
    SSL_CTX_set_session_cache_mode(context.native_handle(), SSL_SESS_CACHE_OFF);
    // The cache mode does not stop the tickets a TLS 1.3 server sends after a handshake, so their
    // number is set separately.
    SSL_CTX_set_num_tickets(context.native_handle(), 0);
    return true;
}

void MakePinnedClientContext(asio::ssl::context& context, const std::string& pinHex,
                             std::shared_ptr<PinCheck> check) {
    Harden(context);
    context.set_verify_mode(asio::ssl::verify_peer);
    // The pin is the whole trust decision: a home lobby's certificate is its own issuer, so
    // the chain check's verdict is not used; the leaf must be the pinned one.
    context.set_verify_callback([pinHex, check](bool, asio::ssl::verify_context& vc) {
        X509_STORE_CTX* store = vc.native_handle();
        // OpenSSL may call this for several certificates of the chain. Those above depth 0 pass
        // whatever their state, because the leaf alone decides.
        if (X509_STORE_CTX_get_error_depth(store) != 0) {
            return true;
        }
        std::string hex;
        X509* leaf = X509_STORE_CTX_get_current_cert(store);
        // The length test makes an empty or shortened pin fail before the compare, which needs
        // both texts to be equally long. CRYPTO_memcmp takes the same time wherever the first
        // difference lies.
        const bool match = leaf != nullptr && pinHex.size() == 64 && DigestHex(leaf, &hex) &&
                           hex.size() == pinHex.size() &&
                           CRYPTO_memcmp(hex.data(), pinHex.data(), hex.size()) == 0;
        if (!match && check) {
            // The dialer reads this to report the pin as the reason, since the failed handshake
            // itself only yields an OpenSSL text.
            check->mismatch = true;
        }
        return match;
    });
}

}  // namespace kelt::lobby::wire
