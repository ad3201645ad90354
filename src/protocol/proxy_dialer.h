#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace kelt::protocol {

// The proxy tunnel as the connection uses it (the proxy layer implements it).
class IProxyDialer {
public:
    virtual ~IProxyDialer() = default;
    virtual bool ReadSettings(const std::string& iniPath) = 0;
    virtual bool NeedsProxy() const = 0;
    virtual std::string ProxyHost() const = 0;
    // Connects to host:port through the proxy; on success fd owns the connected socket.
    virtual bool Dial(const std::string& host, int port, platform::CUniqueFd& fd) = 0;
    virtual void Close() = 0;
};

}  // namespace kelt::protocol
