#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelt::web {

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

// The navigation filter: "http://" is dropped and the rest cut at its first '/'; the name is
// allowed when it is listed, when what follows its first '.' is listed, or when its last two
// labels are listed. "javascript:" addresses are always allowed; anything else (other
// schemes included, "https:" among them, since its cut leaves "https:") needs a listed name.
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
std::string MakeAdvertAddress(std::string_view www3, std::string_view webBase, int gameId);

}  // namespace kelt::web
