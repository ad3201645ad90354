#pragma once

#include <string>

#include "net/proxy/proxy_connector.h"
#include "net/proxy/proxy_settings.h"
#include "protocol/proxy_dialer.h"

namespace kelt::protocol {

// The connection's default proxy path: the hall's "PROXY" settings and net's connector.
class CNetProxyDialer : public IProxyDialer {
public:
    static constexpr int kTimeoutSeconds = 10;

    bool ReadSettings(const std::string& iniPath) override;
    bool NeedsProxy() const override { return settings_.need; }
    std::string ProxyHost() const override { return settings_.host; }
    bool Dial(const std::string& host, int port, platform::CUniqueFd& fd) override;
    void Close() override {}  // the tunnelled socket belongs to the connection once open

private:
    net::ProxySettings settings_;
    net::CProxyConnector connector_;
};

}  // namespace kelt::protocol
