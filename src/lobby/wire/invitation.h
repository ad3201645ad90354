#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lobby/wire/lobby_address.h"

#include "platform/status.h"

namespace kelt::lobby::wire {

// What a friend needs to join a lobby, as one link:
//   kelt://HOST:PORT/?fp=FINGERPRINT[&room=N][&code=CODE][&alt=HOST:PORT&altfp=FINGERPRINT]...
// FINGERPRINT is the SHA-256 of the lobby's certificate (64 hex digits), which the hall pins;
// CODE the lobby's invitation code for a new account (Registration=invitation). Each alt and
// altfp (paired in order) names another lobby of the platform, standing by to take over; a hall
// that does not know them uses the first. An IPv6 host is written in brackets. Parameters the
// hall does not know are ignored.
struct Invitation {
    std::string host;
    int port = 21300;
    std::string fingerprint;  // lower-case hex
    std::int32_t roomId = 0;  // 0: the link names no room
    std::string code;         // empty: none
    std::vector<LobbyAddress> alternates = {};
};

inline constexpr std::string_view kInvitationScheme = "kelt";

std::string FormatInvitation(const Invitation& invitation);

// A failure with a sentence for the user when `link` is no invitation (a wrong scheme, a host
// or port that cannot be, a missing or malformed fingerprint, a bad room). Spaces around the
// link (a paste) are dropped.
platform::Result<Invitation> ParseInvitation(std::string_view link);

// Whether a text looks like a link of this scheme at all (before it is parsed).
bool LooksLikeInvitation(std::string_view text);

}  // namespace kelt::lobby::wire
