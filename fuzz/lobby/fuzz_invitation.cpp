// An invitation link as a user pastes it or a desktop hands it over. A link that parses must
// name a host, a port in range and a 64-digit fingerprint (and so must each standby lobby it
// names), and what it formats to must parse to the same invitation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lobby/wire/invitation.h"

using namespace kelt::lobby::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    const auto parsed = ParseInvitation(link);
    if (!parsed) {
        if (parsed.Reason().empty()) {
            std::abort();
        }
        return 0;
    }
    const Invitation& invitation = *parsed;
    if (invitation.host.empty() || invitation.port < 1 || invitation.port > 65535 ||
        invitation.fingerprint.size() != 64 || invitation.roomId < 0) {
        std::abort();
    }
    const auto reread = ParseInvitation(FormatInvitation(invitation));
    if (!reread) {
        std::abort();
    }
    const Invitation& again = *reread;
    if (again.host != invitation.host || again.port != invitation.port ||
        again.fingerprint != invitation.fingerprint || again.roomId != invitation.roomId ||
        again.code != invitation.code || again.alternates.size() != invitation.alternates.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < invitation.alternates.size(); ++i) {
        const LobbyAddress& a = invitation.alternates[i];
        const LobbyAddress& b = again.alternates[i];
        if (a.host.empty() || a.port < 1 || a.port > 65535 || a.fingerprint.size() != 64 ||
            b.host != a.host || b.port != a.port || b.fingerprint != a.fingerprint) {
            std::abort();
        }
    }
    return 0;
}
