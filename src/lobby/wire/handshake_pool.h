#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "lobby/wire/wire_connection.h"
#include "platform/unique_fd.h"

namespace kelt::lobby::wire {

// Server TLS handshakes on threads of their own, so that a flood of them neither stalls the
// network thread nor is bounded by one core. Each accepted socket shakes hands on one of the
// threads (in turn); the established connection, or its failure, comes back on the home
// context, which then talks on it. A thread first carries on the handshakes it has begun and
// only then begins waiting ones: in a storm of reconnects a begun handshake is not held up
// behind thousands of new ones until its time runs out on the lobby's side, after the hall
// has already finished it.
class CHandshakePool {
public:
    CHandshakePool(asio::io_context& home, asio::ssl::context& tls, int threads);
    ~CHandshakePool();
    CHandshakePool(const CHandshakePool&) = delete;
    CHandshakePool& operator=(const CHandshakePool&) = delete;

    // done(connection) on the home context; nullopt when the handshake failed or timed out.
    using Done = std::function<void(std::optional<CWireConnection::Established>)>;
    void Handshake(asio::ip::tcp::socket socket, Done done);
    void Stop();

    // New handshakes a thread begins between two looks at what its begun ones await.
    static constexpr int kBeginsPerTurn = 8;

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        platform::CUniqueFd fd;
        asio::ip::tcp::socket::protocol_type protocol = asio::ip::tcp::v4();
        Done done;
        Clock::time_point since;
    };
    struct Worker {
        asio::io_context io{1};
        // Made with the pool, so that the context opens its poller now and not at its first
        // handshake, when descriptors may have run out (asio throws then, ending the lobby).
        asio::steady_timer poller{io};
        std::deque<Waiting> waiting;  // touched on the worker's thread only
        std::thread thread;
    };

    void Run(Worker& worker);
    void Begin(Worker& worker, Waiting waiting);
    void Fail(Done done);

    asio::io_context& home_;
    asio::ssl::context& tls_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    size_t next_ = 0;
};

}  // namespace kelt::lobby::wire
