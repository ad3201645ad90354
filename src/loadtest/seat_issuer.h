#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lobby/wire/wire_connection.h"
#include "platform/status.h"

namespace kelt::loadtest {

// One seat as a lobby hands it to the room's server.
struct SeatOrder {
    int32_t userId = 0;
    std::string name;
    int32_t tableNo = 0;
    int32_t chairNo = 0;
    bool watcher = false;
    std::string secret;  // 16 bytes
};

// The lobby's end of a room's link, for tools that seat players without halls (the load
// test, the server's tests): the server dials it as it dials its lobby, and it places and
// takes back seat tickets through the server's own interface, never its store. Loopback
// only, with a self-signed pair made in a folder of the caller; runs a thread of its own.
class CSeatIssuer {
public:
    CSeatIssuer();
    ~CSeatIssuer();
    CSeatIssuer(const CSeatIssuer&) = delete;
    CSeatIssuer& operator=(const CSeatIssuer&) = delete;

    // Makes the certificate in dir and listens on a free loopback port.
    platform::Status Start(const std::string& dir);
    void Stop();
    // Writes section LOBBY of a server's settings file so that the server dials this issuer.
    void WriteServerSettings(const std::string& settingsPath) const;
    // Waits until a server has announced its room on a connection that is still open.
    bool WaitForServer(int timeoutMs);
    // Places the ticket and waits for the server's standing of the user; false when the
    // server refused it or did not answer in time.
    bool Place(const SeatOrder& order, int timeoutMs = 5000);
    // Places many at once (without waiting for each answer) and waits for all of them.
    bool PlaceAll(const std::vector<SeatOrder>& orders, int timeoutMs);
    // Takes a ticket back (the server answers nothing).
    bool Remove(int32_t userId);
    // Makes a fresh 16-byte seat secret.
    static std::string NewSecret();

private:
    void Accept();
    void OnMessage(lobby::wire::Envelope&& e);
    bool Send(const lobby::wire::Envelope& e);

    asio::io_context io_{1};
    asio::ssl::context tls_{asio::ssl::context::tls_server};
    asio::ip::tcp::acceptor acceptor_{io_};
    std::thread thread_;
    std::string fingerprint_;
    std::string secretHex_;
    int port_ = 0;

    std::mutex lock_;
    std::condition_variable changed_;
    std::shared_ptr<lobby::wire::CWireConnection> server_;  // the announced one, under lock_
    bool announced_ = false;
    uint32_t nextRequest_ = 1;
    std::map<uint32_t, bool> answers_;  // request id -> placed (under lock_)
};

}  // namespace kelt::loadtest
