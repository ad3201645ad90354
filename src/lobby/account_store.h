#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace kelt::lobby {

// One account as the lobby keeps it: the id it hands out, the name and the Argon2id hash
// (libsodium's string form, with its own salt and cost); never the password.
struct Account {
    int32_t userId = 0;
    std::string name;
    std::string passwordHash;
};

// The accounts in the lobby's own SQLite file. Names compare without regard to ASCII case,
// so "Ann" and "ann" cannot both exist. Used from the lobby's network thread only.
class CAccountStore {
public:
    CAccountStore() = default;
    ~CAccountStore();
    CAccountStore(const CAccountStore&) = delete;
    CAccountStore& operator=(const CAccountStore&) = delete;

    bool Open(const std::string& path, std::string* error);
    bool Find(const std::string& name, Account* out);
    // False when the name is taken (or the store fails); *out gets the new account.
    bool Create(const std::string& name, const std::string& passwordHash, Account* out);
    bool SetPasswordHash(int32_t userId, const std::string& passwordHash);

    // Ids start here, above those of a local game's users and its computer players.
    static constexpr int32_t kFirstUserId = 100000;

private:
    sqlite3* db_ = nullptr;
};

}  // namespace kelt::lobby
