/*
 * Keeps a certificate and its key as two PEM files and names the certificate by a hex fingerprint.
 * EnsureCertificateFingerprint joins the steps: it has the pair made when both files are absent,
 * then reads the certificate back from disk and digests it. MatchesPin runs the same DigestHex
 * over a certificate handed to it, so both ends of a link compare the same 64 characters. Deleters
 * own the key, the certificate and the written files, so an early error return frees what exists
 * by then.
 */
#include "net/tls/certificate.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace kelt::net::tls {

namespace {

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

// Every stat failure counts as absent, so a dangling link also reads as missing; CreateFile then
// refuses that name.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Opens a new file with the given mode from its first byte; never follows or replaces.
File CreateFile(const std::string& path, mode_t mode) {
    // O_EXCL fails on a name that already exists, which covers a file that appears between the
    // Exists check and this call. The umask can narrow mode but not widen it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "w");
    // Without a FILE nothing owns fd yet, so it is closed by hand; the empty File tells the
    // caller.
    if (f == nullptr) {
        ::close(fd);
    }
    return File(f);
}

// High half first: byte 0x3f becomes "3f", and a 32-byte digest becomes 64 characters.
std::string Hex(const unsigned char* data, unsigned int n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

}  // namespace

// Key and certificate are complete in memory before either file is created, so a failure in
// OpenSSL leaves nothing on disk. An existing pair is accepted by its presence alone; its contents
// are not read here.
platform::Status EnsureSelfSignedCertificate(const std::string& certPath,
                                             const std::string& keyPath,
                                             const std::string& commonName) {
    const bool haveCert = Exists(certPath);
    const bool haveKey = Exists(keyPath);
    if (haveCert && haveKey) {
        return {};
    }
    if (haveCert != haveKey) {
        return platform::Status::Fail("only one of certificate " + certPath + " and key " +
                                      keyPath + " exists");
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!key || !cert) {
        return platform::Status::Fail("cannot make a key");
    }
    unsigned char serial[16];
    FILE* urandom = std::fopen("/dev/urandom", "rb");
    const bool gotRandom =
        urandom && std::fread(serial, 1, sizeof serial, urandom) == sizeof serial;
    if (urandom) {
        std::fclose(urandom);
    }
    // Keeps the serial a positive number of at most 127 bits: a first byte of 0xff becomes 0x7f,
    // and the DER integer needs no extra zero byte in front.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // The version field counts from zero, so 2 means X.509 v3. Validity starts 3600 seconds back,
    // for peers whose clock runs up to an hour slow, and ends 315,360,000 seconds ahead, ten years
    // of 365 days.
    const bool ok = gotRandom && bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) &&
                    X509_set_version(cert.get(), 2) &&
                    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) &&
                    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600) &&
                    X509_set_pubkey(cert.get(), key.get());
    BN_free(bn);
    // Subject and issuer are the same name, as a self-signed certificate needs. Signing comes last
    // because the signature covers the fields set before it.
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (!ok ||
        !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                    -1, 0) ||
        !X509_set_issuer_name(cert.get(), name) ||
        !X509_sign(cert.get(), key.get(), EVP_sha256())) {
        return platform::Status::Fail("cannot make a certificate");
    }
    File keyFile = CreateFile(keyPath, 0600);
    // The flush makes a failed write, such as on a full disk, show up here; the deleter drops the
    // result of fclose.
    if (!keyFile ||
        !PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        std::fflush(keyFile.get()) != 0) {
        return platform::Status::Fail("cannot write " + keyPath);
    }
    File certFile = CreateFile(certPath, 0644);
    if (!certFile || !PEM_write_X509(certFile.get(), cert.get()) ||
        std::fflush(certFile.get()) != 0) {
        return platform::Status::Fail("cannot write " + certPath);
    }
    return {};
}

platform::Result<std::string> CertificateFingerprint(const std::string& certPath) {
    File f(std::fopen(certPath.c_str(), "r"));
    std::unique_ptr<X509, X509Free> cert(f ? PEM_read_X509(f.get(), nullptr, nullptr, nullptr)
                                           : nullptr);
    std::string hex;
    if (!cert || !DigestHex(cert.get(), &hex)) {
        return platform::Status::Fail("cannot read the certificate " + certPath);
    }
    return hex;
}

platform::Result<std::string> EnsureCertificateFingerprint(const std::string& certPath,
                                                           const std::string& keyPath,
                                                           const std::string& commonName) {
    if (platform::Status made = EnsureSelfSignedCertificate(certPath, keyPath, commonName); !made) {
        return made;
    }
    return CertificateFingerprint(certPath);
}

// *hex is written only on success.
bool DigestHex(X509* cert, std::string* hex) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (X509_digest(cert, EVP_sha256(), md, &n) != 1) {
        return false;
    }
    *hex = Hex(md, n);
    return true;
}

// The length tests come before CRYPTO_memcmp, which reads the same number of bytes from both
// sides. Characters are compared as they stand and Hex writes lower case, so a pin in capitals
// does not match.
bool MatchesPin(X509* cert, const std::string& pinHex) {
    std::string hex;
    return cert != nullptr && pinHex.size() == 64 && DigestHex(cert, &hex) &&
           hex.size() == pinHex.size() && CRYPTO_memcmp(hex.data(), pinHex.data(), hex.size()) == 0;
}

}  // namespace kelt::net::tls
