/*
 * Keeps a newest-first list of session ticket keys in memory and in a text file, and serves it to
 * OpenSSL's ticket callback. Open digests the private key first, since Derive mixes that digest
 * into the cipher and MAC keys, then loads the list and lets RotateIfDue add to it; Install then
 * ties the object to a context, whose handshakes reach it through Seal. A published list is not
 * changed again: rotation builds a new one, writes it to disk and swaps the pointer under the
 * mutex.
 */
#include "lobby/wire/ticket_keys.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/folders.h"
#include "platform/text_utils.h"
#include "platform/unique_fd.h"

namespace kelt::lobby::wire {

namespace {

constexpr const char* kHeader = "kelt-lobby-ticket-keys 1";
// Bounds what Open reads into memory. With a ten-digit time a key's line takes 10 + 1 + 32 + 1 +
// 64 + 1 = 109 bytes, so about 600 keys fit.
constexpr size_t kMaxFileBytes = 1 << 16;

// The index is taken once per process; Install stores under it and Seal looks up by it, so both
// must come here.
int Slot() {
    static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

// The secret is the input key, the salt ties the result to one certificate, and info is a label:
// different labels give unrelated outputs from the same secret.
bool Hkdf(const std::array<unsigned char, 32>& secret, const std::array<unsigned char, 32>& salt,
          const char* info, std::array<unsigned char, 32>* out) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (ctx == nullptr) {
        return false;
    }
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                          const_cast<unsigned char*>(secret.data()), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                          const_cast<unsigned char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info),
                                          std::strlen(info)),
        OSSL_PARAM_construct_end()};
    const bool ok = EVP_KDF_derive(ctx, out->data(), out->size(), params) == 1;
    EVP_KDF_CTX_free(ctx);
    return ok;
}

// SHA-256 of the private key's DER form: what binds the sealing keys to the certificate.
bool PrivateKeyDigest(const std::string& path, std::array<unsigned char, 32>* out,
                      std::string* error) {
    FILE* f = std::fopen(path.c_str(), "r");
    EVP_PKEY* key = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f != nullptr) {
        std::fclose(f);
    }
    // With a null pointer i2d_PrivateKey allocates the buffer itself. It then holds the private
    // key in the clear, hence the clearing free below.
    unsigned char* der = nullptr;
    const int n = key ? i2d_PrivateKey(key, &der) : -1;
    EVP_PKEY_free(key);
    unsigned int digestLength = 0;
    const bool ok = n > 0 && EVP_Digest(der, static_cast<size_t>(n), out->data(), &digestLength,
                                        EVP_sha256(), nullptr) == 1;
    if (der != nullptr) {
        OPENSSL_clear_free(der, static_cast<size_t>(n));
    }
    if (!ok) {
        *error = "cannot read the key " + path;
    }
    return ok;
}

// write may take only part of the text, so done moves on by what was taken. An interrupted call is
// repeated; a result of zero counts as failure, so that the loop cannot spin.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SetMacKey(EVP_MAC_CTX* mac, const std::array<unsigned char, 32>& key) {
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY,
                                          const_cast<unsigned char*>(key.data()), key.size()),
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end()};
    return EVP_MAC_CTX_set_params(mac, params) == 1;
}

}  // namespace

// Runs when the last holder lets go: a key dropped by rotation lives on while a handshake still
// has the list it was in.
CTicketKeys::Key::~Key() {
    OPENSSL_cleanse(secret.data(), secret.size());
    OPENSSL_cleanse(cipher.data(), cipher.size());
    OPENSSL_cleanse(mac.data(), mac.size());
}

// Needs binding_ filled in. Another private key or another label gives other sealing keys from the
// same secret, and tickets sealed before then no longer open.
bool CTicketKeys::Derive(Key* key) const {
    return Hkdf(key->secret, binding_, "kelt lobby ticket cipher", &key->cipher) &&
           Hkdf(key->secret, binding_, "kelt lobby ticket mac", &key->mac);
}

// The lock covers only the copy of the pointer. The caller then reads its list without it, and a
// rotation meanwhile neither changes nor frees that list.
std::shared_ptr<const CTicketKeys::Keys> CTicketKeys::Current() const {
    std::lock_guard lock(mutex_);
    return keys_;
}

size_t CTicketKeys::Count() const {
    return Current()->size();
}

bool CTicketKeys::Open(const Options& options, int64_t now, std::string* error) {
    options_ = options;
    if (!PrivateKeyDigest(options.privateKeyPath, &binding_, error)) {
        return false;
    }
    platform::CUniqueFd fd(::open(options.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        // Only a missing file may lead to a new one. After any other error, a symbolic link
        // refused by O_NOFOLLOW included, making a key would replace a file that was never read.
        if (errno != ENOENT) {
            *error = "cannot open " + options.path + ": " + std::strerror(errno);
            return false;
        }
        return RotateIfDue(now, error);  // the first start makes the first key
    }
    struct stat st {};
    // Asked of the open descriptor, so the answer is about the very file read below. Mode 0640 &
    // 077 leaves 040 and is refused; 0600 leaves 0.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        *error = options.path + " must be a file of the lobby's user readable by it only (0600)";
        return false;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd.Get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxFileBytes) {
            break;
        }
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    std::istringstream lines(text);
    std::string line;
    Keys keys;
    bool ok = text.size() <= kMaxFileBytes && std::getline(lines, line) && line == kHeader;
    while (ok && std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, secret, rest;
        auto key = std::make_shared<Key>();
        // Exactly three fields: creation time, name and secret in hex. A fourth field, an empty
        // line or bad hex makes the whole file refused, not just that line.
        ok = static_cast<bool>(fields >> key->created >> name >> secret) && !(fields >> rest) &&
             platform::FromHex(name, key->name) && platform::FromHex(secret, key->secret) &&
             Derive(key.get());
        OPENSSL_cleanse(secret.data(), secret.size());
        keys.push_back(std::move(key));
    }
    OPENSSL_cleanse(line.data(), line.size());
    OPENSSL_cleanse(text.data(), text.size());
    if (!ok || keys.empty()) {
        *error = options.path + " is not a ticket key file of kelt-lobby";
        return false;
    }
    // The order in the file is not relied on: Seal seals with the front key and RotateIfDue
    // measures the age of the front key.
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a->created > b->created; });
    {
        // The inner block ends the lock before RotateIfDue, which takes the same non-recursive
        // mutex through Current and would otherwise deadlock.
        std::lock_guard lock(mutex_);
        keys_ = std::make_shared<Keys>(std::move(keys));
    }
    return RotateIfDue(now, error);
}

bool CTicketKeys::RotateIfDue(int64_t now, std::string* error) {
    const auto current = Current();
    const int64_t rotate = options_.rotateAfter.count();
    // With a period of 86400, a key created at 1000 is kept at 87399 and replaced at 87400. The
    // wait after a failed write holds only while there is a key to seal with. The mutex does not
    // cover retryAt_, so calls must not overlap.
    if ((!current->empty() && now - current->front()->created < rotate) ||
        (!current->empty() && now < retryAt_)) {
        return true;
    }
    auto key = std::make_shared<Key>();
    key->created = now;
    if (RAND_bytes(key->name.data(), static_cast<int>(key->name.size())) != 1 ||
        RAND_bytes(key->secret.data(), static_cast<int>(key->secret.size())) != 1 ||
        !Derive(key.get())) {
        *error = "cannot make a ticket key";
        return false;
    }
    Keys next{key};
    // A key seals for one period; its last ticket may be resumed for a lifetime after that.
    const int64_t keep = rotate + options_.ticketLifetime.count();
    for (const auto& old : *current) {
        // By default keep is 86400 + 604800 = 691200 seconds: a key one second younger stays, one
        // of that age goes. Appending in the old order keeps the list newest first.
        if (now - old->created < keep) {
            next.push_back(old);
        }
    }
    // The file comes before the list in memory: a key must not seal tickets until it is on disk,
    // or a restart would leave them unopenable.
    if (!Write(next, error)) {
        retryAt_ = now + 3600;  // the current key goes on sealing meanwhile
        return false;
    }
    std::lock_guard lock(mutex_);
    keys_ = std::make_shared<Keys>(std::move(next));
    return true;
}

bool CTicketKeys::Write(const Keys& keys, std::string* error) const {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& key : keys) {
        std::string secret = platform::ToHex(key->secret.data(), key->secret.size());
        text += std::to_string(key->created) + " " +
                platform::ToHex(key->name.data(), key->name.size()) + " " + secret + "\n";
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    // Written aside and renamed over: a crash leaves the old file or the new, never half.
    const std::string aside = options_.path + ".new";
    ::unlink(aside.c_str());
    bool ok = false;
    {
        // O_EXCL makes sure the file is created here, so the mode 0600 applies; a file already
        // there would keep its own. The fsync comes before the rename, so that the final name does
        // not point at contents not yet on disk.
        platform::CUniqueFd fd(
            ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        ok = fd.Valid() && WriteAll(fd.Get(), text) && ::fsync(fd.Get()) == 0;
    }
    OPENSSL_cleanse(text.data(), text.size());
    ok = ok && ::rename(aside.c_str(), options_.path.c_str()) == 0;
    if (!ok) {
        *error = "cannot write " + options_.path + ": " + std::strerror(errno);
        ::unlink(aside.c_str());
        return false;
    }
    const std::string folder = platform::DirectoryOf(options_.path);
    platform::CUniqueFd dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) {
        ::fsync(dir.Get());  // the rename itself survives a power cut
    }
    return true;
}

// Call after Open, which sets the lifetime used here, and after MakeServerContext, which sets the
// number of tickets to 0 and would undo the 1.
void CTicketKeys::Install(SSL_CTX* context) {
    SSL_CTX_set_ex_data(context, Slot(), this);
    SSL_CTX_set_tlsext_ticket_key_evp_cb(context, &CTicketKeys::Seal);
    SSL_CTX_set_num_tickets(context, 1);
    SSL_CTX_set_timeout(context, static_cast<long>(options_.ticketLifetime.count()));
}

// OpenSSL calls this both to seal a ticket and to open one. It returns 0 for no ticket or an
// unknown one, -1 for an error, 1 for sealed, and 2 for opened with a new ticket to follow.
int CTicketKeys::Seal(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher,
                      EVP_MAC_CTX* mac, int encrypt) {
    const auto* self =
        static_cast<const CTicketKeys*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), Slot()));
    // TLS 1.2 resumption would skip the key exchange: with a key kept on disk, no tickets.
    if (self == nullptr || SSL_version(ssl) < TLS1_3_VERSION) {
        return 0;
    }
    const auto keys = self->Current();
    if (keys->empty()) {
        return 0;
    }
    if (encrypt == 1) {
        const Key& key = *keys->front();
        // The name travels unencrypted in the ticket; the loop below finds the key by it when the
        // ticket comes back.
        std::memcpy(name, key.name.data(), key.name.size());
        if (RAND_bytes(iv, EVP_CIPHER_get_iv_length(EVP_aes_256_cbc())) != 1 ||
            EVP_EncryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key.cipher.data(), iv) != 1 ||
            !SetMacKey(mac, key.mac)) {
            return -1;
        }
        return 1;
    }
    for (const auto& candidate : *keys) {
        const Key& key = *candidate;
        if (CRYPTO_memcmp(name, key.name.data(), key.name.size()) != 0) {
            continue;
        }
        if (EVP_DecryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key.cipher.data(), iv) != 1 ||
            !SetMacKey(mac, key.mac)) {
            return -1;
        }
        // Taken, and renewed (OpenSSL gives none after a resumption otherwise): the hall's
        // next ticket is sealed by the newest key, its lifetime counted from now.
        return 2;
    }
    return 0;  // unknown (a forgotten or another lobby's key): a full handshake
}

}  // namespace kelt::lobby::wire
