/*
 * Loads the proxy settings from the ini file, tests that file's permission bits and builds the
 * failure message.
 */
#include "net/proxy/proxy_settings.h"

#include <sys/stat.h>

#include "platform/profile.h"

namespace kelt::net {

namespace {
constexpr const char* kSection = "PROXY";
// The hall keeps these in 32-byte fields.
constexpr size_t kTextField = 32;
}  // namespace

ProxySettings LoadProxySettings(const std::string& hallIniPath) {
    using platform::GetPrivateProfileInt;
    using platform::GetPrivateProfileString;
    ProxySettings s;
    s.need = GetPrivateProfileInt(kSection, "Need", 0, hallIniPath) != 0;
    s.host = GetPrivateProfileString(kSection, "Host", "", hallIniPath, kTextField);
    s.port = GetPrivateProfileInt(kSection, "Port", 1080, hallIniPath);
    // Stored as read, without a range check; CProxyHandshake::Begin fails on a number it doesn't
    // know.
    s.type = GetPrivateProfileInt(kSection, "Sock", PROXY_SOCKS5, hallIniPath);
    s.user = GetPrivateProfileString(kSection, "User", "", hallIniPath, kTextField);
    s.password = GetPrivateProfileString(kSection, "pwd", "", hallIniPath, kTextField);
    return s;
}

bool ReadableByOthers(const std::string& path) {
    struct stat st {};
    // The octal mask 077 covers the group's and others' rights: mode 0600 gives false, 0640 gives
    // true. A failing stat, as for a missing file, gives false.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0;
}

std::string ProxyFailureText(const std::string& proxyHost) {
    return "无法连接代理服务器【" + proxyHost + "】，请检查设置是否正确。";
}

}  // namespace kelt::net
