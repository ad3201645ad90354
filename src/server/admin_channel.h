#pragma once

#include <asio.hpp>
#include <memory>
#include <string>

#include "platform/status.h"

namespace kelt::server {

class CGameServer;

// The operator's control channel: a Unix-domain socket (mode 0600 in a folder of this user's
// that no one else may enter) taking one command line per connection and answering one line,
// "ok …" or "error …". Only a peer running as the server's own user is served; every command
// is logged. Commands (tables numbered from 1, as players see them):
//   text all|N TEXT    a server text to the table(s), after a running deal: the clients show it
//                      and leave
//   hall all|N VALUE   a hall message with the integer VALUE, relayed by the clients to their hall
//   flag all|N         the table flag (no partner this deal)
//   close N            the table ends after its running deal
//   counters           the server's figures
//   standing USER      the user's points and silver as stored
class CAdminChannel {
public:
    static constexpr std::size_t kMaxLine = 4096;

    CAdminChannel(asio::io_context& io, CGameServer& server);
    ~CAdminChannel();
    CAdminChannel(const CAdminChannel&) = delete;
    CAdminChannel& operator=(const CAdminChannel&) = delete;

    // Binds the socket at path, replacing a stale socket file left there. False with the
    // reason when the folder is not private or the path is taken by something else.
    platform::Status Listen(const std::string& path);
    void Stop();

    // Runs one command line and gives the answer line (without its line break).
    std::string Execute(const std::string& line);

private:
    class Session;
    void Accept();

    asio::io_context& io_;
    CGameServer& server_;
    asio::local::stream_protocol::acceptor acceptor_;
    std::string path_;
};

// The default socket path for a server on the given port: in the user's private runtime
// folder ($XDG_RUNTIME_DIR/kelt, else /tmp/kelt-<uid>), created 0700 when missing.
std::string DefaultAdminSocketPath(int port);

}  // namespace kelt::server
