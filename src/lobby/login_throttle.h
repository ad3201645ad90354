#pragma once

#include <chrono>
#include <string>
#include <unordered_map>

namespace kelt::lobby {

// Slows guessing: every failed log-in of an account, and every failed log-in from an
// address, pushes that key's next allowed attempt further out (doubling from the third
// failure, up to a cap). A success clears the account's count, not the address's. Entries
// that have cooled down are forgotten, so the table stays small.
class CLoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // How long the caller must still wait before an attempt for this account from this
    // address is looked at (zero: go ahead).
    Clock::duration WaitFor(const std::string& account, const std::string& address,
                            Clock::time_point now) const;
    void Failed(const std::string& account, const std::string& address, Clock::time_point now);
    void Succeeded(const std::string& account);
    void Sweep(Clock::time_point now);

    static constexpr int kFreeFailures = 2;
    static constexpr auto kFirstDelay = std::chrono::milliseconds(500);
    static constexpr auto kMaxDelay = std::chrono::seconds(60);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point next{};
    };
    static void Bump(Entry& e, Clock::time_point now);
    static Clock::duration Remaining(const std::unordered_map<std::string, Entry>& map,
                                     const std::string& key, Clock::time_point now);

    std::unordered_map<std::string, Entry> accounts_;
    std::unordered_map<std::string, Entry> addresses_;
};

// Names: 2 to 16 characters, each with a GBK form (the clients' name fields are GBK), no
// control characters or blanks at either end, and the GBK form fits the 31-byte field.
bool IsValidAccountName(const std::string& utf8);
// Passwords: 8 to 128 bytes.
bool IsValidPassword(const std::string& password);

}  // namespace kelt::lobby
