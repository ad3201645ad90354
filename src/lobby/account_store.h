#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

    // On failure *error names where the store is (never a password) and why.
    bool Open(const std::string& target, std::string* error);
    void Close();
    bool Find(const std::string& name, Account* out);
    // False when the name is taken (or the store fails); *out gets the new account.
    bool Create(const std::string& name, const std::string& passwordHash, Account* out);
    // The same with a given id: a local game's user keeps the id his standing is stored under.
    // False when the id or the name is taken.
    bool CreateWithId(int32_t userId, const std::string& name, const std::string& passwordHash,
                      Account* out);
    bool SetPasswordHash(int32_t userId, const std::string& passwordHash);

    // Ids start here, above those of a local game's users and its computer players.
    static constexpr int32_t kFirstUserId = 100000;

private:
    // True when the store is open and its connection up (retaken once when lost).
    bool Ready();

    std::unique_ptr<sqlstore::IBackend> backend_;
};

}  // namespace kelt::lobby
