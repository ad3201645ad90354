/*
 * Writes one line to a stdio stream for each refusal. The detail is printed as it comes, so a
 * caller must pass text chosen by a peer through Quoted first.
 */
#include "lobby/operator_log.h"

#include <ctime>

namespace kelt::lobby {

const char* COperatorLog::EventName(Refusal what) {
    switch (what) {
        case Refusal::kLoginFailed:
            return "login-failed";
        case Refusal::kLoginThrottled:
            return "login-throttled";
        case Refusal::kRegistrationRefused:
            return "registration-refused";
        case Refusal::kConnectionRefused:
            return "connection-refused";
        case Refusal::kBusy:
            return "busy";
    }
    return "refused";
}

std::string COperatorLog::Quoted(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    // The unsigned type keeps bytes from 0x80 up positive, as the range test and the index into
    // kHex need. A newline becomes \x0a, and a two-byte UTF-8 letter becomes two escapes.
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void COperatorLog::Refused(Refusal what, const std::string& address, const std::string& detail) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // The address is the peer's as the socket saw it: never text the peer sent.
    std::fprintf(sink_, "%s kelt-lobby: %s from %s%s%s\n", stamp, EventName(what),
                 address.empty() ? "unknown" : address.c_str(), detail.empty() ? "" : " ",
                 detail.c_str());
    // Without the flush a line could sit in the stream's buffer, unseen by a tool that follows the
    // log.
    std::fflush(sink_);
}

}  // namespace kelt::lobby
