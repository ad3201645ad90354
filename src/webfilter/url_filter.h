#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelt::webfilter {

// The key of the allowed-domain file: a setting of the platform ("SYSTEM"/"DomainKey" of the
// platform ini, 32 hexadecimal digits), never built into the program nor logged.
using DomainKey = std::array<std::uint8_t, 16>;
bool ReadDomainKey(const std::string& platformIniPath, DomainKey& key);

// The allowed-domain file: 64-byte blocks, each enciphered on its own with AES (ECB), each
// holding one zero-terminated name. Reading stops at the first short block; a missing file
// gives no names. Names come back lower-cased, in file order. Returns the count.
int LoadAllowedDomains(const std::string& path, const DomainKey& key,
                       std::vector<std::string>& list);
// Writes such a file (names longer than 63 bytes are refused). For the platform's tools and
// the tests.
bool WriteAllowedDomains(const std::string& path, const DomainKey& key,
                         const std::vector<std::string>& names);

// Where a navigation goes: the scheme (lower case) and the host (lower case, without
// userinfo, port or a trailing dot). Empty host for addresses that have none.
struct NavigationTarget {
    std::string scheme;
    std::string host;
};

// Parses an absolute address (RFC 3986); false for anything that is not one, so that an
// address the parser cannot read is never let through.
bool ParseNavigationTarget(std::string_view address, NavigationTarget& target);

// The navigation filter. "javascript:" (in-page script, which never changes the host) is
// always allowed. Otherwise only http and https, on any port, to a host made of letters,
// digits, '-' and '.', compared label by label: allowed when the host is listed, when what
// follows its first label is listed, or when its last two labels are listed. A listed entry
// may carry a port, which is ignored.
bool IsTargetAllowed(const NavigationTarget& target, const std::vector<std::string>& allowed);
// ParseNavigationTarget, then IsTargetAllowed.
bool IsUrlAllowed(std::string_view address, const std::vector<std::string>& allowed);

// The predicates of one navigation (ASCII case ignored).
bool IsOldScheme(std::string_view address);  // "vrnold:"
bool IsNewScheme(std::string_view address);  // "vrnnew:"
bool IsBlank(std::string_view address);      // "about:blank"
bool IsHttp(std::string_view address);       // "http:"
bool IsAppScheme(std::string_view address);  // "vrnapp:"
// "http" followed by the address from its first ':' on; "http" alone without a ':'.
std::string ToHttp(std::string_view address);

// The advert page: "ADVERT"/"WWW3" when set (trimmed), else "%s/advert/window/%d/mk.htm"
// with the room's web base and the game id.
// Empty when neither is set.
std::string MakeAdvertAddress(std::string_view www3, std::string_view webBase, int gameId);

}  // namespace kelt::webfilter
