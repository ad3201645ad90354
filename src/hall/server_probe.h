#pragma once

#include <string>

namespace kelt::hall {

// Whether the game server at host:port takes a connection within a second and keeps it open
// for half a second (blocking). Tells a client that lost its server from one that left.
bool ServerAnswers(const std::string& host, int port);

}  // namespace kelt::hall
