#pragma once

#include <cstdio>
#include <string>

namespace kelt::lobby {

// What the lobby refused, for the operator and for tools such as fail2ban: one line each, in a
// form that stays put,
//   2027-01-04T22:10:03Z kelt-lobby: login-failed from 203.0.113.7 name "ann"
// UTC time, the event, the peer's address, then details. The address comes before anything a
// peer chose, and what a peer chose is quoted with every byte outside printable ASCII (and
// every quote and backslash) written as \xNN, so no name can forge a line or an address.
enum class Refusal {
    kLoginFailed,          // a wrong name or password
    kLoginThrottled,       // too many attempts of the name or the address prefix
    kRegistrationRefused,  // closed, no invitation, too many from the prefix, queue full
    kConnectionRefused,    // a connection cap
    kBusy,                 // the hash queue, or its share for the prefix, is full
};

class COperatorLog {
public:
    explicit COperatorLog(std::FILE* sink = stderr) : sink_(sink) {}
    void Refused(Refusal what, const std::string& address, const std::string& detail = "");
    // A peer's text for a detail, quoted and escaped.
    static std::string Quoted(const std::string& text);
    static const char* EventName(Refusal what);

private:
    std::FILE* sink_;
};

}  // namespace kelt::lobby
