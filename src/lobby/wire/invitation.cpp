/*
 * Turns an Invitation into a link and back. FormatInvitation joins the parts, escaping the free
 * text. ParseInvitation trims and bounds the link, lets uriparser split it, then checks host and
 * port, walks the query items, and last checks the fingerprints, which can be judged only once the
 * whole query has been read. The first bad part ends the parse with a sentence for the user.
 */
#include "lobby/wire/invitation.h"

#include <uriparser/Uri.h>

#include <cctype>
#include <charconv>
#include <memory>
#include <vector>

namespace kelt::lobby::wire {

namespace {

constexpr std::size_t kMaxLink = 2048;
constexpr std::size_t kMaxHost = 253;
constexpr std::size_t kMaxCode = 128;
constexpr std::size_t kFingerprintDigits = 64;
constexpr std::size_t kMaxAlternates = 8;

// The result is a view into the caller's text, not a copy. The casts matter because isspace is
// undefined for negative char values.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A range is a pair of pointers into the parsed text, so that text must still exist. An absent
// part and an empty one both come back as an empty string.
std::string Range(const UriTextRangeA& range) {
    return range.first == nullptr ? std::string() : std::string(range.first, range.afterLast);
}

// The whole text must be the number: "80x" stops at the x and fails, as does a value too large for
// int. On failure *value keeps what it had, which lets callers preset a default.
bool ParseNumber(const std::string& text, int low, int high, int* value) {
    int parsed = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || ec != std::errc() || ptr != end || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

// A host name of letters, digits, '-' and '.', or an IP address uriparser recognised.
bool IsHost(const UriUriA& uri, const std::string& host) {
    if (uri.hostData.ip4 != nullptr || uri.hostData.ip6 != nullptr) {
        return true;
    }
    if (host.empty() || host.size() > kMaxHost || uri.hostData.ipFuture.first != nullptr) {
        return false;
    }
    for (const char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// True for an empty text as well, so callers compare the length first.
bool IsHex(const std::string& text) {
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// The code as the host may have chosen it: any text without control characters.
bool IsCode(const std::string& code) {
    // The limit counts bytes, not characters: 42 characters of three bytes (126) pass, 43 (129) do
    // not.
    if (code.size() > kMaxCode) {
        return false;
    }
    for (const char c : code) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters, and UTF-8 codes with them.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::string Escape(const std::string& text) {
    // uriEscapeA writes at most six bytes per input byte, and the terminator.
    std::string out(text.size() * 6 + 1, '\0');
    // The returned pointer is at the terminator, so the resize drops the unused tail. "a b" gets a
    // buffer of 19 bytes and comes out as the 5 characters "a%20b".
    const char* end =
        uriEscapeExA(text.data(), text.data() + text.size(), out.data(), URI_FALSE, URI_FALSE);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

// Frees what a successful parse allocated (a failed one frees it itself).
struct CUriMembers {
    // Copying is deleted because two copies would free the same members.
    UriUriA uri{};
    CUriMembers() = default;
    CUriMembers(const CUriMembers&) = delete;
    CUriMembers& operator=(const CUriMembers&) = delete;
    ~CUriMembers() { uriFreeUriMembersA(&uri); }
};
struct QueryDeleter {
    void operator()(UriQueryListA* list) const { uriFreeQueryListA(list); }
};

}  // namespace

std::string FormatInvitation(const Invitation& invitation) {
    // Only an IPv6 address has a colon in it. The brackets keep its colons apart from the one
    // before the port: "::1" becomes "[::1]:21300".
    const bool ip6 = invitation.host.find(':') != std::string::npos;
    std::string link = std::string(kInvitationScheme) + "://" + (ip6 ? "[" : "") + invitation.host +
                       (ip6 ? "]" : "") + ":" + std::to_string(invitation.port) +
                       "/?fp=" + Lower(invitation.fingerprint);
    // Room 0 is left out rather than written, since ParseInvitation accepts numbers from 1 only.
    if (invitation.roomId > 0) {
        link += "&room=" + std::to_string(invitation.roomId);
    }
    if (!invitation.code.empty()) {
        link += "&code=" + Escape(invitation.code);
    }
    // Each alt is written together with its altfp, so the two keep the same order, by which
    // ParseInvitation pairs them.
    for (const LobbyAddress& alternate : invitation.alternates) {
        link +=
            "&alt=" + Escape(FormatHostPort(alternate)) + "&altfp=" + Lower(alternate.fingerprint);
    }
    return link;
}

bool LooksLikeInvitation(std::string_view text) {
    text = Trim(text);
    const std::string prefix = std::string(kInvitationScheme) + "://";
    return text.size() >= prefix.size() &&
           Lower(std::string(text.substr(0, prefix.size()))) == prefix;
}

platform::Result<Invitation> ParseInvitation(std::string_view link) {
    link = Trim(link);
    // The parser is given a C string, which ends at the first NUL; a link containing one would be
    // read only in part.
    if (!LooksLikeInvitation(link) || link.size() > kMaxLink ||
        link.find('\0') != std::string_view::npos) {
        return platform::Status::Fail("这不是 kelt:// 邀请链接");
    }
    // The ranges in uri point into this copy, so it has to live until the query has been split.
    const std::string text(link);
    CUriMembers members;
    const UriUriA& uri = members.uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&members.uri, text.c_str(), &errorPos) != URI_SUCCESS) {
        return platform::Status::Fail("邀请链接的格式不对");
    }
    Invitation parsed;
    parsed.host = Lower(Range(uri.hostText));
    if (!IsHost(uri, parsed.host)) {
        return platform::Status::Fail("邀请链接里的大厅地址不对");
    }
    // Without a port in the link, parsed.port keeps the default from Invitation.
    const std::string port = Range(uri.portText);
    if (!port.empty() && !ParseNumber(port, 1, 65535, &parsed.port)) {
        return platform::Status::Fail("邀请链接里的端口不对");
    }
    UriQueryListA* first = nullptr;
    int count = 0;
    // A link without a query leaves the list null. The loop then does nothing and the link fails
    // at the fingerprint check.
    if (uri.query.first != nullptr && uriDissectQueryMallocA(&first, &count, uri.query.first,
                                                             uri.query.afterLast) != URI_SUCCESS) {
        return platform::Status::Fail("邀请链接的格式不对");
    }
    // Owns the list from here on, because the loop below has several early returns.
    const std::unique_ptr<UriQueryListA, QueryDeleter> query(first);
    std::vector<std::string> alternatePins;
    for (const UriQueryListA* item = first; item != nullptr; item = item->next) {
        const std::string key = item->key ? item->key : "";
        // A key without "=" has a null value. Read as empty, it fails for room but passes for
        // code.
        const std::string value = item->value ? item->value : "";
        // When fp, room or code is repeated, the last one counts; alt and altfp add up instead.
        if (key == "fp") {
            parsed.fingerprint = Lower(value);
        } else if (key == "room") {
            int room = 0;
            if (!ParseNumber(value, 1, 1 << 30, &room)) {
                return platform::Status::Fail("邀请链接里的房间号不对");
            }
            parsed.roomId = room;
        } else if (key == "code") {
            if (!IsCode(value)) {
                return platform::Status::Fail("邀请链接里的邀请码不对");
            }
            parsed.code = value;
        } else if (key == "alt") {
            LobbyAddress alternate;
            // An alternate without a port takes the link's own: with port 4000, "alt=b" means
            // b:4000. A ninth alternate fails the whole link.
            if (parsed.alternates.size() >= kMaxAlternates ||
                !ParseHostPort(value, parsed.port, &alternate)) {
                return platform::Status::Fail("邀请链接里的备用大厅地址不对");
            }
            alternate.host = Lower(alternate.host);
            parsed.alternates.push_back(std::move(alternate));
        } else if (key == "altfp") {
            // Collected apart from the alternates, since an altfp may come before its alt in the
            // query.
            alternatePins.push_back(Lower(value));
        }
    }
    // Also catches a link with no fp at all, whose fingerprint is still empty.
    if (parsed.fingerprint.size() != kFingerprintDigits || !IsHex(parsed.fingerprint)) {
        return platform::Status::Fail("邀请链接缺少大厅证书的指纹（64 位十六进制）");
    }
    // Equal counts are what make the index below valid in both lists.
    if (alternatePins.size() != parsed.alternates.size()) {
        return platform::Status::Fail("邀请链接里的备用大厅缺少证书指纹");
    }
    for (size_t i = 0; i < alternatePins.size(); ++i) {
        if (alternatePins[i].size() != kFingerprintDigits || !IsHex(alternatePins[i])) {
            return platform::Status::Fail("邀请链接里备用大厅的证书指纹不对");
        }
        parsed.alternates[i].fingerprint = alternatePins[i];
    }
    return parsed;
}

}  // namespace kelt::lobby::wire
