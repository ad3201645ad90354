#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/status.h"

namespace kelt::sqlstore {
class IBackend;
}

namespace kelt::lobby {

// One account as the lobby keeps it: the id it hands out, the name and the Argon2id hash
// (libsodium's string form, with its own salt and cost); never the password.
struct Account {
    int32_t userId = 0;
    std::string name;
    std::string passwordHash;
};

// What a call to the store came to: done, nothing there (no such account, a taken name), or the
// database could not be reached or failed: the caller says so rather than guess.
enum class Outcome { kDone, kNone, kUnavailable };

// Tokens the lobby hands a hall, kept as their SHA-256 only: a device's (its owner logs in
// past the per-name delay) and a session's (resumed without a password, also after a restart).
enum class TokenKind : int { kDevice = 1, kSession = 2 };

// The accounts, in the lobby's own SQLite file or, for a target "postgresql://...", in a
// PostgreSQL database (which may be the one the game servers share: the accounts have tables
// of their own). Names compare without regard to ASCII case, so "Ann" and "ann" cannot both
// exist. A connection lost since the last call is taken up again once. Used from the lobby's
// network thread only.
class CAccountStore {
public:
    CAccountStore();
    ~CAccountStore();
    CAccountStore(const CAccountStore&) = delete;
    CAccountStore& operator=(const CAccountStore&) = delete;

    // A failure names where the store is (never a password) and why.
    platform::Status Open(const std::string& target);
    void Close();
    Outcome Find(const std::string& name, Account* out);
    Outcome FindById(int32_t userId, Account* out);
    // kNone when the name, or one confusable with it, is taken; *out gets the new account.
    Outcome Create(const std::string& name, const std::string& passwordHash, Account* out);
    // The same with a given id: a local game's user keeps the id his standing is stored under.
    // False when the id or the name is taken.
    bool CreateWithId(int32_t userId, const std::string& name, const std::string& passwordHash,
                      Account* out);
    bool SetPasswordHash(int32_t userId, const std::string& passwordHash);

    // A token's user (kNone: no such token of that kind, or older than maxAgeSeconds).
    Outcome FindToken(TokenKind kind, const std::string& token, int64_t maxAgeSeconds,
                      int32_t* userId);
    // Keeps the token for the user; only the newest kKeptTokens of a kind stay with him.
    bool AddToken(TokenKind kind, const std::string& token, int32_t userId);
    bool DropToken(const std::string& token);
    static constexpr int kKeptTokens = 8;

    // The key names are looked up and throttled by: the NFKC form, ASCII letters folded to
    // lower case. Names that merely look alike are kept apart by their skeletons.
    static std::string NameKey(const std::string& name);

    // Ids start here, above those of a local game's users and its computer players.
    static constexpr int32_t kFirstUserId = 100000;

private:
    // True when the store is open and its connection up (retaken once when lost).
    bool Ready();
    void FillSkeletons();

    std::unique_ptr<sqlstore::IBackend> backend_;
};

}  // namespace kelt::lobby
