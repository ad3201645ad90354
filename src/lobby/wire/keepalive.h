#pragma once

#include <asio.hpp>

namespace kelt::lobby::wire {

// How a lobby connection finds out that the other end vanished from the network (a machine
// switched off, a cable pulled) rather than closing the connection: TCP keepalive probes after
// idleSeconds of silence, intervalSeconds apart, count unanswered ones end it; data that stays
// unacknowledged as long ends it too (TCP_USER_TIMEOUT), since probes wait for it. The lobby
// protocol has no ping of its own.
struct Keepalive {
    int idleSeconds = 10;
    int intervalSeconds = 5;
    int count = 3;

    // The silence after which the connection ends.
    int DeadSeconds() const { return idleSeconds + intervalSeconds * count; }
};

// False when the socket refused an option (the connection still works, unguarded).
bool ApplyKeepalive(asio::ip::tcp::socket& socket, const Keepalive& keepalive);

}  // namespace kelt::lobby::wire
