// The local lobby's accounts: one for the user, and the computer accounts of the watched table
// and the computer watcher. Each logs in with a random password from its own 0600 file.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "hall/local_setup.h"
#include "lobby/account_store.h"
#include "lobby/account_names.h"
#include "lobby/password_hasher.h"

namespace kelt::hall {

namespace {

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
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return ::close(fd) == 0 && written && ::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

bool EnsureLocalAccount(const LocalFiles& files, int32_t userId, const std::string& wanted,
                        LocalAccount* account, std::string* error) {
    if (sodium_init() < 0) {
        *error = "libsodium cannot start";
        return false;
    }
    // A name the lobby would refuse (too short, too long for the GBK field) gives way to a
    // plain one.
    const std::string name = lobby::IsValidAccountName(wanted) ? wanted : "玩家";
    account->userId = userId;
    account->name = name;
    account->passwordFile = files.accountsDir + std::to_string(userId) + ".password";
    lobby::CAccountStore store;
    if (!store.Open(files.lobbyDatabase, error)) {
        *error = "lobby accounts " + files.lobbyDatabase + ": " + *error;
        return false;
    }
    std::string password = ReadPassword(account->passwordFile);
    lobby::Account found;
    const bool exists = store.Find(name, &found) == lobby::Outcome::kDone;
    if (exists && found.userId != userId) {
        *error = "the local lobby already has \"" + name + "\" as user " +
                 std::to_string(found.userId) + ", not " + std::to_string(userId);
        return false;
    }
    if (exists && !password.empty() &&
        lobby::CPasswordHasher::VerifyNow(password, found.passwordHash)) {
        sodium_memzero(password.data(), password.size());
        return true;
    }
    std::string hash;
    const bool made = WriteNewPassword(account->passwordFile, &password) &&
                      lobby::CPasswordHasher::HashNow(password, crypto_pwhash_OPSLIMIT_MIN,
                                                      crypto_pwhash_MEMLIMIT_MIN, &hash);
    sodium_memzero(password.data(), password.size());
    if (!made) {
        *error = "cannot make the password of the local account " + name;
        return false;
    }
    lobby::Account created;
    if (exists ? !store.SetPasswordHash(userId, hash)
               : !store.CreateWithId(userId, name, hash, &created)) {
        *error = "cannot store the local account " + name + " (user " + std::to_string(userId) +
                 ") in " + files.lobbyDatabase;
        return false;
    }
    return true;
}

}  // namespace kelt::hall
