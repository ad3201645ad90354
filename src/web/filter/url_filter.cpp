/*
 * Decides by cutting up the text of an address whether the browser may open it, measured against
 * names kept in an enciphered file. The key comes from the platform's ini, LoadAllowedDomains
 * turns the file into lower-case names, and IsUrlAllowed lower-cases the address too, so that both
 * sides are compared in one form. Nothing is remembered between calls: the caller holds the key
 * and the list and passes them in. Beside the filter stand tests for an address's scheme and the
 * functions that build http and advert addresses.
 */
#include "web/filter/url_filter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "net/aes.h"
#include "platform/profile.h"
#include "platform/text_utils.h"

namespace kelt::web {

namespace {

// One name fills one block; 64 is a multiple of AES's 16 bytes, so each block can be deciphered
// without its neighbours.
constexpr std::size_t kBlockBytes = 64;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The casts keep bytes above 127 from reaching tolower as negative values, which it does
        // not accept.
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

bool Listed(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The result is a view into the caller's text and must not outlive it.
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
    return platform::FromHex(hex, key);
}

int LoadAllowedDomains(const std::string& path, const DomainKey& key,
                       std::vector<std::string>& list) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return 0;
    }
    // Counts the names of this call alone; they are added behind whatever the list already holds.
    int count = 0;
    std::array<std::uint8_t, kBlockBytes> block{};
    // A read of fewer than 64 bytes fails, so a 150-byte file gives two names and its last 22
    // bytes are ignored.
    while (file.read(reinterpret_cast<char*>(block.data()), kBlockBytes)) {
        std::array<std::uint8_t, kBlockBytes + 1> plain{};  // always zero-terminated
        if (!net::AesEcbDecrypt(key.data(), key.size(), block.data(), plain.data(), kBlockBytes)) {
            // Names read before the failing block stay in the list and in the count.
            break;
        }
        const char* text = reinterpret_cast<const char*>(plain.data());
        list.push_back(Lower(std::string_view(text)));
        ++count;
    }
    return count;
}

bool WriteAllowedDomains(const std::string& path, const DomainKey& key,
                         const std::vector<std::string>& names) {
    std::string bytes;
    for (const std::string& name : names) {
        // 63 bytes still leave one zero to end the name; 64 would fill the block.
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
    // Opened only once every name is sealed, so a refused name leaves an existing file as it was.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

bool IsUrlAllowed(std::string_view address, const std::vector<std::string>& allowed) {
    std::string_view s = address;
    if (StartsWithNoCase(s, "http://")) {
        s.remove_prefix(7);
    }
    if (const std::size_t slash = s.find('/'); slash != std::string_view::npos) {
        s = s.substr(0, slash);
    }
    if (s.empty()) {
        return false;
    }
    if (StartsWithNoCase(s, "javascript:")) {
        return true;
    }
    if (allowed.empty()) {
        return false;
    }
    const std::string name = Lower(s);
    if (Listed(allowed, name)) {
        return true;
    }
    const std::size_t firstDot = name.find('.');
    if (firstDot == std::string::npos) {
        return false;
    }
    if (Listed(allowed, std::string_view(name).substr(firstDot + 1))) {
        return true;
    }
    const std::size_t lastDot = name.rfind('.');
    if (lastDot == firstDot) {
        return false;
    }
    // firstDot lies before lastDot here, so this search does find a dot.
    const std::size_t secondLast = name.rfind('.', lastDot - 1);
    return Listed(allowed, std::string_view(name).substr(secondLast + 1));
}

bool IsOldScheme(std::string_view address) {
    return StartsWithNoCase(address, "vrnold:");
}
bool IsNewScheme(std::string_view address) {
    return StartsWithNoCase(address, "vrnnew:");
}
bool IsBlank(std::string_view address) {
    // The length test makes this a match of the whole address, not of its beginning.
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
    // The cut to 259 characters comes before the trimming, so leading blanks count towards it.
    const std::string_view set = Trim(www3.substr(0, std::min<std::size_t>(www3.size(), 259)));
    if (!set.empty()) {
        return std::string(set);
    }
    return std::string(webBase) + "/advert/window/" + std::to_string(gameId) + "/mk.htm";
}

}  // namespace kelt::web
