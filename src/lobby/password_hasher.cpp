/*
 * Hashes and checks passwords on a thread pool and posts each result to the io_context, where the
 * caller's callback runs. Hash and Verify wrap the blocking HashNow and VerifyNow, which need no
 * object and do their work on the calling thread. The cost limits given to the constructor apply
 * to new hashes; a check takes its cost from the stored string.
 */
#include "lobby/password_hasher.h"

#include <sodium.h>

namespace kelt::lobby {

CPasswordHasher::CPasswordHasher(asio::io_context& io, int threads, uint64_t opsLimit,
                                 uint64_t memLimit)
    : io_(io), pool_(static_cast<size_t>(threads)), opsLimit_(opsLimit), memLimit_(memLimit) {}

CPasswordHasher::~CPasswordHasher() {
    Stop();
}

// Jobs still waiting in the pool are dropped, so their done is never called; join waits for those
// already running, which may still read this object's limits.
void CPasswordHasher::Stop() {
    pool_.stop();
    pool_.join();
}

bool CPasswordHasher::HashNow(const std::string& password, uint64_t opsLimit, uint64_t memLimit,
                              std::string* hash) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), opsLimit,
                          static_cast<size_t>(memLimit)) != 0) {
        return false;
    }
    *hash = out;
    sodium_memzero(out, sizeof out);
    return true;
}

bool CPasswordHasher::VerifyNow(const std::string& password, const std::string& hash) {
    // crypto_pwhash_STRBYTES counts the terminating zero, so a valid stored string is shorter than
    // that.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void CPasswordHasher::Hash(std::string password, std::function<void(bool, std::string)> done) {
    asio::post(pool_, [this, password = std::move(password), done = std::move(done)]() mutable {
        std::string hash;
        const bool ok = HashNow(password, opsLimit_, memLimit_, &hash);
        sodium_memzero(password.data(), password.size());
        // The answer does not capture this, so it can still run after the hasher is gone.
        asio::post(io_, [ok, hash = std::move(hash), done = std::move(done)]() mutable {
            done(ok, std::move(hash));
        });
    });
}

void CPasswordHasher::Verify(std::string password, std::string hash,
                             std::function<void(bool)> done) {
    asio::post(pool_, [this, password = std::move(password), hash = std::move(hash),
                       done = std::move(done)]() mutable {
        const bool ok = VerifyNow(password, hash);
        sodium_memzero(password.data(), password.size());
        asio::post(io_, [ok, done = std::move(done)]() { done(ok); });
    });
}

}  // namespace kelt::lobby
