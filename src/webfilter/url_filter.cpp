/*
 * Decides whether a navigation may go on from its scheme and host, not from the raw text of the
 * address. ParseNavigationTarget lets uriparser split an address into a NavigationTarget, and
 * IsTargetAllowed compares that with the allowed names; a caller that already has scheme and host
 * can go to the second step directly. The names come from an enciphered file, read with a key from
 * the platform's ini, and are lower-cased on loading because the comparison is exact. No state is
 * kept between calls. The scheme tests and address builders at the end work on plain text and do
 * not consult the list.
 */
#include "webfilter/url_filter.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "net/aes.h"
#include "platform/profile.h"
#include "platform/text_utils.h"

namespace kelt::webfilter {

namespace {

// The reader and the writer must agree on this size, since the file has no header or separators: a
// name's place is its index times 64.
constexpr std::size_t kBlockBytes = 64;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // tolower takes values of an unsigned char only, hence the casts for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Letters, digits, '-' and '.' only, no empty label: a name the browser and this filter
// read alike (an IDN arrives in its ASCII form). IP literals in brackets are not such names.
bool IsPlainHostName(std::string_view host) {
    // Upper-case letters fail the test below as well, so the host has to be lower-cased before it
    // comes here.
    if (host.empty() || host.front() == '.' || host.back() == '.' ||
        host.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

// A listed entry "name:port" stands for the name: ports never decide.
std::string_view WithoutPort(std::string_view entry) {
    // "example.com:8080" gives "example.com". With anything but digits after the last ':' the
    // entry stays whole, and it can then match no host, because a plain host name contains no ':'.
    const std::size_t colon = entry.rfind(':');
    if (colon != std::string_view::npos &&
        std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(colon) + 1, entry.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        entry = entry.substr(0, colon);
    }
    return entry;
}

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool ReadDomainKey(const std::string& platformIniPath, DomainKey& key) {
    const std::string hex =
        platform::GetPrivateProfileString("SYSTEM", "DomainKey", "", platformIniPath, 64);
    // The result of the conversion is handed on, so a caller can tell whether the key was read.
    return platform::FromHex(hex, key);
}

int LoadAllowedDomains(const std::string& path, const DomainKey& key,
                       std::vector<std::string>& list) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return 0;
    }
    int count = 0;
    std::array<std::uint8_t, kBlockBytes> block{};
    // The loop ends at the first incomplete block; a file of exactly 128 bytes gives two names and
    // the third read fails.
    while (file.read(reinterpret_cast<char*>(block.data()), kBlockBytes)) {
        std::array<std::uint8_t, kBlockBytes + 1> plain{};  // always zero-terminated
        if (!net::AesEcbDecrypt(key.data(), key.size(), block.data(), plain.data(), kBlockBytes)) {
            // A failed block ends the reading without an error: the count tells how many names
            // came before it.
            break;
        }
        const char* text = reinterpret_cast<const char*>(plain.data());
        // The view stops at the first zero, so the padding behind a name is not taken into it.
        list.push_back(Lower(std::string_view(text)));
        ++count;
    }
    return count;
}

bool WriteAllowedDomains(const std::string& path, const DomainKey& key,
                         const std::vector<std::string>& names) {
    std::string bytes;
    for (const std::string& name : names) {
        // The limit leaves room for the ending zero that the reader looks for.
        if (name.size() >= kBlockBytes) {
            return false;
        }
        std::array<std::uint8_t, kBlockBytes> plain{};
        std::copy(name.begin(), name.end(), plain.begin());
        std::array<std::uint8_t, kBlockBytes> sealed{};
        if (!net::AesEcbEncrypt(key.data(), key.size(), plain.data(), sealed.data(), kBlockBytes)) {
            return false;
        }
        bytes.append(reinterpret_cast<const char*>(sealed.data()), sealed.size());
    }
    // All blocks are gathered in memory first; a name that is too long or a failed encryption
    // returns before the old file is truncated.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

bool ParseNavigationTarget(std::string_view address, NavigationTarget& target) {
    // uriparser wants a zero-terminated text; an embedded zero is no address.
    if (address.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string text(address);
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&uri, text.c_str(), &errorPos) != URI_SUCCESS) {
        return false;
    }
    // An absent part has a null first pointer, from which no string may be built. The ranges point
    // into text, which must therefore live until they are copied.
    const auto range = [](const UriTextRangeA& r) {
        return r.first == nullptr ? std::string() : std::string(r.first, r.afterLast);
    };
    target.scheme = Lower(range(uri.scheme));
    target.host = Lower(range(uri.hostText));
    // Scheme and host have been copied by now, so the parser's own data can go.
    uriFreeUriMembersA(&uri);
    if (!target.host.empty() && target.host.back() == '.') {
        target.host.pop_back();  // "a.b.c." is the same host as "a.b.c"
    }
    // A relative address such as "a/b.htm" parses but has no scheme and is refused here; target
    // has been overwritten all the same.
    return !target.scheme.empty();
}

bool IsTargetAllowed(const NavigationTarget& target, const std::vector<std::string>& allowed) {
    // Tested before the host, because such an address has none.
    if (target.scheme == "javascript") {
        return true;
    }
    if (target.scheme != "http" && target.scheme != "https") {
        return false;
    }
    const std::string& host = target.host;
    if (!IsPlainHostName(host)) {
        return false;
    }
    // For "a.b.c.d.e" the candidates are the whole host, "b.c.d.e" and "d.e"; "c.d.e" is not
    // tried, so listing that name alone would not admit this host. The views point into
    // target.host, which outlives them.
    std::vector<std::string_view> names;
    names.push_back(host);
    const std::size_t firstDot = host.find('.');
    if (firstDot != std::string::npos) {
        names.push_back(std::string_view(host).substr(firstDot + 1));
        const std::size_t lastDot = host.rfind('.');
        if (lastDot != firstDot) {
            // The dot at firstDot lies before lastDot, so the search finds one and secondLast is a
            // valid position.
            const std::size_t secondLast = host.rfind('.', lastDot - 1);
            names.push_back(std::string_view(host).substr(secondLast + 1));
        }
    }
    for (const std::string& entry : allowed) {
        const std::string_view name = WithoutPort(entry);
        // An entry such as ":80" is empty once its port is gone and is passed over.
        if (!name.empty() && std::find(names.begin(), names.end(), name) != names.end()) {
            return true;
        }
    }
    return false;
}

bool IsUrlAllowed(std::string_view address, const std::vector<std::string>& allowed) {
    NavigationTarget target;
    // An address that cannot be parsed is refused without a look at the list.
    return ParseNavigationTarget(address, target) && IsTargetAllowed(target, allowed);
}

bool IsOldScheme(std::string_view address) {
    return StartsWithNoCase(address, "vrnold:");
}
bool IsNewScheme(std::string_view address) {
    return StartsWithNoCase(address, "vrnnew:");
}
bool IsBlank(std::string_view address) {
    // With the length fixed at 11, "about:blank#x" does not count as blank.
    return address.size() == 11 && StartsWithNoCase(address, "about:blank");
}
bool IsHttp(std::string_view address) {
    return StartsWithNoCase(address, "http:");
}
bool IsAppScheme(std::string_view address) {
    return StartsWithNoCase(address, "vrnapp:");
}

std::string ToHttp(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) {
        return "http";
    }
    return "http" + std::string(address.substr(colon));
}

std::string MakeAdvertAddress(std::string_view www3, std::string_view webBase, int gameId) {
    // A setting of blanks alone trims to nothing and falls through to the default address.
    const std::string_view set = Trim(www3.substr(0, std::min<std::size_t>(www3.size(), 259)));
    if (!set.empty()) {
        return std::string(set);
    }
    if (Trim(webBase).empty()) {
        return {};  // a room without web pages: there is no page to show
    }
    return std::string(webBase) + "/advert/window/" + std::to_string(gameId) + "/mk.htm";
}

}  // namespace kelt::webfilter
