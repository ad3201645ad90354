#pragma once

#include <string>

namespace kelt::net {

// The system calls a TCP client makes around its socket, each reporting plain success.
bool SetNonBlocking(int fd, bool on);
// Connects fd to host:port (empty host: any address; a dotted address as is; else the first
// IPv4 address of a name lookup) within timeoutS; the socket blocks again afterwards.
bool ConnectIpv4(int fd, const std::string& host, int port, int timeoutS);
// Whether the kernel knows the socket's peer (false before connect and once the connection
// broke).
bool HasPeer(int fd);
// Whether a failed read or send leaves the socket without its connection (the kernel's
// shortage of memory does not).
bool BreaksConnection(int error);

}  // namespace kelt::net
