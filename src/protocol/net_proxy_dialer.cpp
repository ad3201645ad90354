/*
 * Loads the proxy settings from an ini file and opens tunnelled sockets with them. ReadSettings
 * has to come before Dial, which takes the proxy's type, address and credentials from the stored
 * settings.
 */
#include "protocol/net_proxy_dialer.h"

#include "net/nxl_log.h"

namespace kelt::protocol {

bool CNetProxyDialer::ReadSettings(const std::string& iniPath) {
    settings_ = net::LoadProxySettings(iniPath);
    // The password itself never goes to the log.
    if (!settings_.password.empty() && net::ReadableByOthers(iniPath)) {
        net::NxlLog(
            "warning: %s holds the proxy password and is readable by other users "
            "(chmod 600 it)",
            iniPath.c_str());
    }
    return true;
}

bool CNetProxyDialer::Dial(const std::string& host, int port, platform::CUniqueFd& fd) {
    if (!connector_.ConnectThroughProxy(host, port, settings_.type, settings_.host, settings_.port,
                                        settings_.user, settings_.password, kTimeoutSeconds)) {
        return false;
    }
    // Ownership passes from the connector to the caller's fd.
    fd = connector_.TakeSocket();
    return fd.Valid();
}

}  // namespace kelt::protocol
