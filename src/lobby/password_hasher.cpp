/*
 * Runs password hashing on worker threads fed from two queues under one mutex. Hash and Verify
 * wrap HashNow and VerifyNow in a job, Enqueue admits or refuses it, and Work runs it outside the
 * lock and lets it post its answer to the io_context. That context must outlive the workers, since
 * jobs hold a reference to it through this object.
 */
#include "lobby/password_hasher.h"

#include <sodium.h>

namespace kelt::lobby {

CPasswordHasher::CPasswordHasher(asio::io_context& io, const HasherOptions& options)
    : io_(io), options_(options) {
    // At least one worker starts even when the option is zero or negative; with none, admitted
    // jobs would never run.
    for (int i = 0; i < std::max(1, options_.threads); ++i) {
        threads_.emplace_back([this] { Work(); });
    }
}

CPasswordHasher::~CPasswordHasher() {
    Stop();
}

void CPasswordHasher::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Jobs still waiting are dropped and their done is never called; a job already running is
        // finished, and the join waits for it.
        logins_.clear();
        registrations_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        // Lets Stop be called again, as the destructor does after an explicit Stop.
        if (t.joinable()) {
            t.join();
        }
    }
}

bool CPasswordHasher::Enqueue(const HashRequest& who, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        size_t& mine = perPrefix_[who.prefix];
        if (stopping_ || logins_.size() + registrations_.size() >= options_.queueLimit ||
            mine >= options_.perPrefixLimit) {
            // The lookup above creates a zero entry for an unknown prefix; it is removed on
            // refusal so that refused prefixes do not pile up in the map.
            if (mine == 0) {
                perPrefix_.erase(who.prefix);
            }
            return false;
        }
        ++mine;
        auto& queue = who.use == HashUse::kLogin ? logins_ : registrations_;
        queue.push_back({who.prefix, std::move(work)});
    }
    wake_.notify_one();
    return true;
}

void CPasswordHasher::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock,
                       [this] { return stopping_ || !logins_.empty() || !registrations_.empty(); });
            if (stopping_) {
                return;
            }
            // A registration is taken only when no log-in waits.
            auto& queue = logins_.empty() ? registrations_ : logins_;
            job = std::move(queue.front());
            queue.pop_front();
        }
        job.work();
        // The prefix's share is given back only after the work has run: with a limit of 8, two
        // running jobs and six waiting ones fill it.
        std::lock_guard lock(mutex_);
        const auto it = perPrefix_.find(job.prefix);
        if (it != perPrefix_.end() && --it->second == 0) {
            perPrefix_.erase(it);
        }
    }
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
    // A hash string of libsodium fits in crypto_pwhash_STRBYTES with its NUL, so a longer one
    // cannot be valid.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool CPasswordHasher::Hash(const HashRequest& who, std::string password,
                           std::function<void(bool, std::string)> done) {
    // The lambda is mutable so that it can wipe its own copy of the password before the answer is
    // posted.
    return Enqueue(who, [this, password = std::move(password), done = std::move(done)]() mutable {
        std::string hash;
        const bool ok = HashNow(password, options_.opsLimit, options_.memLimit, &hash);
        sodium_memzero(password.data(), password.size());
        asio::post(io_, [ok, hash = std::move(hash), done = std::move(done)]() mutable {
            done(ok, std::move(hash));
        });
    });
}

bool CPasswordHasher::Verify(const HashRequest& who, std::string password, std::string hash,
                             std::function<void(bool)> done) {
    return Enqueue(who, [password = std::move(password), hash = std::move(hash), this,
                         done = std::move(done)]() mutable {
        const bool ok = VerifyNow(password, hash);
        sodium_memzero(password.data(), password.size());
        asio::post(io_, [ok, done = std::move(done)]() { done(ok); });
    });
}

}  // namespace kelt::lobby
