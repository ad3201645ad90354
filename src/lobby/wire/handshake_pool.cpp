#include "lobby/wire/handshake_pool.h"

namespace kelt::lobby::wire {

CHandshakePool::CHandshakePool(asio::io_context& home, asio::ssl::context& tls, int threads)
    : home_(home), tls_(tls) {
    for (int i = 0; i < std::max(1, threads); ++i) {
        contexts_.push_back(std::make_unique<asio::io_context>(1));
        work_.push_back(asio::make_work_guard(*contexts_.back()));
    }
    for (auto& context : contexts_) {
        threads_.emplace_back([io = context.get()] { io->run(); });
    }
}

CHandshakePool::~CHandshakePool() {
    Stop();
}

void CHandshakePool::Stop() {
    for (auto& guard : work_) {
        guard.reset();
    }
    for (auto& context : contexts_) {
        context->stop();
    }
    for (auto& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

void CHandshakePool::Handshake(asio::ip::tcp::socket socket, Done done) {
    asio::io_context& io = *contexts_[next_++ % contexts_.size()];
    asio::error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    platform::CUniqueFd fd(ec ? -1 : socket.release(ec));
    asio::post(io, [this, &io, protocol, fd = std::move(fd), done = std::move(done)]() mutable {
        asio::ip::tcp::socket mine(io);
        asio::error_code aec;
        if (fd.Valid()) {
            mine.assign(protocol, fd.Get(), aec);
        }
        if (!fd.Valid() || aec) {
            asio::post(home_, [done = std::move(done)] { done(std::nullopt); });
            return;
        }
        (void)fd.Release();  // the socket owns it now
        auto conn = std::make_shared<CWireConnection>(std::move(mine), tls_);
        auto shared = std::make_shared<Done>(std::move(done));
        CWireConnection::Handlers h;
        std::weak_ptr<CWireConnection> weak = conn;
        h.onReady = [this, weak, shared] {
            auto c = weak.lock();
            auto established = std::make_shared<CWireConnection::Established>(c->Release());
            asio::post(home_, [shared, established] { (*shared)(std::move(*established)); });
        };
        h.onClosed = [this, shared](const std::string&) {
            asio::post(home_, [shared] { (*shared)(std::nullopt); });
        };
        conn->Start(asio::ssl::stream_base::server, std::move(h));
    });
}

}  // namespace kelt::lobby::wire
