#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "net/proxy/proxy_handshake.h"
#include "platform/unique_fd.h"

namespace kelt::net {

// Opens a TCP connection to a proxy (or, with PROXY_NONE, straight to the target), runs the
// handshake of the proxy's kind and hands over the connected socket, ready for
// CNxlSocket::OpenOnSocket. The wait polls in short slices so that a cancel flag set by
// another thread (the quit request of the waiting caller) ends it promptly.
class CProxyConnector {
public:
    CProxyConnector() = default;
    ~CProxyConnector();
    CProxyConnector(const CProxyConnector&) = delete;
    CProxyConnector& operator=(const CProxyConnector&) = delete;

    // Returns false for a type outside 0..4, an unresolvable target with SOCKS 4, a proxy
    // that cannot be reached, a refused handshake, or when the time-out or the cancel flag
    // ends the wait first.
    bool ConnectThroughProxy(const std::string& targetHost, int targetPort, int32_t type,
                             const std::string& proxyHost, int proxyPort, const std::string& user,
                             const std::string& password, int timeoutSeconds);

    // The tunnelled socket, now owned by the caller (empty when there is none).
    platform::CUniqueFd TakeSocket();
    void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    // The handshake step reached by the last attempt (0 before the first message and after
    // the tunnel opened), for the caller's log.
    int LastStep() const { return lastStep_; }

private:
    using Clock = std::chrono::steady_clock;

    void Close();
    platform::CUniqueFd ConnectFirstHop(const CProxyHandshake::Target& first, int firstPort,
                                        Clock::time_point deadline);
    bool RunHandshake(int fd, CProxyHandshake& handshake, const CProxyHandshake::Target& target,
                      Clock::time_point deadline);

    platform::CUniqueFd fd_;
    const std::atomic<bool>* cancel_ = nullptr;
    int lastStep_ = 0;
};

// Resolves host to an IPv4 address: a dotted address directly, else by name lookup.
bool ResolveIpv4(const std::string& host, CProxyHandshake::Target& target);

}  // namespace kelt::net
