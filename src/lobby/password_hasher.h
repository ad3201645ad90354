#pragma once

#include <asio.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelt::lobby {

// What a hash is for: log-ins are taken before registrations, so that a flood of new
// accounts cannot keep users out.
enum class HashUse { kLogin, kRegistration };

// Who asks for a hash: the queue holds at most `HashQueuePerPrefix` jobs of one address
// prefix, queued or running.
struct HashRequest {
    HashUse use = HashUse::kLogin;
    std::string prefix;
};

struct HasherOptions {
    int threads = 2;
    uint64_t opsLimit = 0;
    uint64_t memLimit = 0;
    size_t queueLimit = 256;    // jobs waiting, of all prefixes
    size_t perPrefixLimit = 8;  // jobs of one prefix, waiting or running
};

// Argon2id through libsodium (crypto_pwhash_str: its own random salt, cost and version in the
// stored string), run on a few threads of its own so that the network thread never waits for
// a hash, from a bounded queue. The answers come back on the given io_context.
class CPasswordHasher {
public:
    CPasswordHasher(asio::io_context& io, const HasherOptions& options);
    ~CPasswordHasher();
    CPasswordHasher(const CPasswordHasher&) = delete;
    CPasswordHasher& operator=(const CPasswordHasher&) = delete;

    // False (and done is never called) when the queue is full or the prefix has its share.
    // done(true, hash) or done(false, "") when hashing failed (out of memory).
    bool Hash(const HashRequest& who, std::string password,
              std::function<void(bool, std::string)> done);
    // done(true) when the password matches the stored hash.
    bool Verify(const HashRequest& who, std::string password, std::string hash,
                std::function<void(bool)> done);
    void Stop();

    static bool HashNow(const std::string& password, uint64_t opsLimit, uint64_t memLimit,
                        std::string* hash);
    static bool VerifyNow(const std::string& password, const std::string& hash);

private:
    struct Job {
        std::string prefix;
        std::function<void()> work;
    };
    bool Enqueue(const HashRequest& who, std::function<void()> work);
    void Work();

    asio::io_context& io_;
    HasherOptions options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> logins_;
    std::deque<Job> registrations_;
    std::map<std::string, size_t> perPrefix_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kelt::lobby
