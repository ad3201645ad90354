#pragma once

#include <asio.hpp>
#include <functional>
#include <memory>
#include <string>

namespace kelt::hall {

// Asks whether the game server at host:port takes a connection within a second (once its
// name is resolved) and keeps it open for half a second: tells a client that lost its server
// from one that left. Runs on the caller's io_context and never blocks it.
class CServerProbe {
public:
    explicit CServerProbe(asio::io_context& io) : io_(io) {}
    ~CServerProbe() { Cancel(); }
    CServerProbe(const CServerProbe&) = delete;
    CServerProbe& operator=(const CServerProbe&) = delete;

    // Starts asking; `done` is called once, from the io_context, with the answer. A probe
    // started while one runs replaces it (the earlier one's `done` is never called).
    void Start(const std::string& host, int port, std::function<void(bool answers)> done);
    // Drops the running probe without calling its `done`.
    void Cancel();
    bool Running() const;

private:
    struct Attempt;

    asio::io_context& io_;
    std::shared_ptr<Attempt> attempt_;
};

// The same, blocking the calling thread for up to 1.5 s (for a caller without an io_context).
bool ServerAnswers(const std::string& host, int port);

}  // namespace kelt::hall
