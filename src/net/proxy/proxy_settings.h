#pragma once

#include <cstdint>
#include <string>

namespace kelt::net {

// Proxy kinds as the hall stores them in "Sock".
enum ProxyType : int32_t {
    PROXY_NONE = 0,
    PROXY_SOCKS4 = 1,
    PROXY_SOCKS4A = 2,
    PROXY_SOCKS5 = 3,
    PROXY_HTTP = 4,
};

// The hall's proxy settings (its ini file, section "PROXY"). The password is a secret: it is
// handed to the handshake and never logged or shown.
struct ProxySettings {
    bool need = false;
    std::string host;
    int32_t port = 1080;
    int32_t type = PROXY_SOCKS5;
    std::string user;
    std::string password;
};

// Reads section "PROXY" of the hall's ini file; a missing file or key gives the defaults.
ProxySettings LoadProxySettings(const std::string& hallIniPath);

// Whether the file grants any right to its group or to others (the proxy password is kept in
// it as the hall writes it, in plain text).
bool ReadableByOthers(const std::string& path);

// The text shown when the proxy cannot be reached or refuses the tunnel.
std::string ProxyFailureText(const std::string& proxyHost);

}  // namespace kelt::net
