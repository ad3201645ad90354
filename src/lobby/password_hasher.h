#pragma once

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <string>

namespace kelt::lobby {

// Argon2id through libsodium (crypto_pwhash_str: its own random salt, cost and version in the
// stored string), run on a small pool so that the network thread never waits for a hash. The
// answers come back on the given io_context.
class CPasswordHasher {
public:
    CPasswordHasher(asio::io_context& io, int threads, uint64_t opsLimit, uint64_t memLimit);
    ~CPasswordHasher();
    CPasswordHasher(const CPasswordHasher&) = delete;
    CPasswordHasher& operator=(const CPasswordHasher&) = delete;

    // done(true, hash) or done(false, "") when hashing failed (out of memory).
    void Hash(std::string password, std::function<void(bool, std::string)> done);
    // done(true) when the password matches the stored hash.
    void Verify(std::string password, std::string hash, std::function<void(bool)> done);
    void Stop();

    static bool HashNow(const std::string& password, uint64_t opsLimit, uint64_t memLimit,
                        std::string* hash);
    static bool VerifyNow(const std::string& password, const std::string& hash);

private:
    asio::io_context& io_;
    asio::thread_pool pool_;
    uint64_t opsLimit_;
    uint64_t memLimit_;
};

}  // namespace kelt::lobby
