/*
 * Brings a local lobby's account store and its password file into agreement for one account. When
 * the password in the file matches the stored hash, neither is written. Otherwise a fresh random
 * password replaces the file first and its hash goes to the store after, so a failure between the
 * two leaves a mismatch that the next call repairs in the same way.
 */
#include "lobby/local_account.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "lobby/account_names.h"
#include "lobby/account_store.h"
#include "lobby/password_hasher.h"

namespace kelt::lobby {

namespace {

// A file that cannot be opened gives an empty string, which the caller takes as no password.
// getline drops the newline that WriteNewPassword puts at the end.
std::string ReadPassword(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A new password, written to a file that is the owner's from its first byte.
bool WriteNewPassword(const std::string& path, std::string* password) {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits for each byte and the closing NUL: 32 bytes make 64 characters in 65.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    *password = hex;
    sodium_memzero(hex, sizeof hex);
    const std::string temp = path + ".new";
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string line = *password + "\n";
    // A short write counts as a failure. close comes first in the return expression, so the
    // descriptor is released even then, and the rename replaces the old password only once the
    // whole line is written.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return ::close(fd) == 0 && written && ::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

platform::Result<LocalAccount> EnsureLocalAccount(const std::string& database,
                                                  LocalAccount wanted) {
    using platform::Status;
    // libsodium answers 1 when it is already initialised, so only a negative result is a failure.
    if (sodium_init() < 0) {
        return Status::Fail("libsodium cannot start");
    }
    LocalAccount account = std::move(wanted);
    if (!IsValidAccountName(account.name)) {
        account.name = "玩家";
    }
    CAccountStore store;
    if (const Status opened = store.Open(database); !opened) {
        return opened.Within("lobby accounts " + database);
    }
    std::string password = ReadPassword(account.passwordFile);
    Account found;
    const bool exists = store.Find(account.name, &found) == Outcome::kDone;
    // Stops before the password file is touched: SetPasswordHash below goes by id, so going on
    // would address a different user than the one found by name.
    if (exists && found.userId != account.userId) {
        return Status::Fail("the local lobby already has \"" + account.name + "\" as user " +
                            std::to_string(found.userId) + ", not " +
                            std::to_string(account.userId));
    }
    if (exists && !password.empty() && CPasswordHasher::VerifyNow(password, found.passwordHash)) {
        sodium_memzero(password.data(), password.size());
        return account;
    }
    std::string hash;
    // The password carries 256 random bits, so its resistance to guessing does not rest on a
    // costly hash.
    const bool made = WriteNewPassword(account.passwordFile, &password) &&
                      CPasswordHasher::HashNow(password, crypto_pwhash_OPSLIMIT_MIN,
                                               crypto_pwhash_MEMLIMIT_MIN, &hash);
    sodium_memzero(password.data(), password.size());
    if (!made) {
        return Status::Fail("cannot make the password of the local account " + account.name);
    }
    Account created;
    if (exists ? !store.SetPasswordHash(account.userId, hash)
               : !store.CreateWithId(account.userId, account.name, hash, &created)) {
        return Status::Fail("cannot store the local account " + account.name + " (user " +
                            std::to_string(account.userId) + ") in " + database);
    }
    return account;
}

}  // namespace kelt::lobby
