#pragma once

#include <cstdint>

// TCP ports on 127.0.0.1, for the programs and tests that start a local server and connect to it.

namespace kelt::platform {

// A port the system hands out as free at this moment (0 when none could be had). Another
// program may take it before the caller binds it: a starter retries when the bind fails.
int FreeLoopbackPort();

// True when a listener could bind 127.0.0.1:port now. Bound with SO_REUSEADDR as a server
// binds, so a port held only by connections closing in TIME_WAIT counts as free.
bool LoopbackPortIsFree(int port);

// True when something accepts connections on 127.0.0.1:port.
bool CanConnectLoopback(int port);

// True when the process itself holds the listening socket on 127.0.0.1:port (read from
// /proc), so that a starter does not mistake another program's listener for its own.
bool ProcessListensOnLoopback(int pid, int port);
// The same for an IPv4 address (host order) in the process's own network namespace.
bool ProcessListensOnIpv4(int pid, uint32_t address, int port);

// Tries CanConnectLoopback until it succeeds or timeoutMs have passed.
bool WaitForLoopbackPort(int port, int timeoutMs);

}  // namespace kelt::platform
