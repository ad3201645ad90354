#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "lobby/wire/wire_connection.h"

namespace kelt::lobby::wire {

// Server TLS handshakes on threads of their own, so that a flood of them neither stalls the
// network thread nor is bounded by one core. Each accepted socket shakes hands on one of the
// threads (in turn); the established connection, or its failure, comes back on the home
// context, which then talks on it.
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

private:
    asio::io_context& home_;
    asio::ssl::context& tls_;
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
    size_t next_ = 0;
};

}  // namespace kelt::lobby::wire
