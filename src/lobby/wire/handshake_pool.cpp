/*
 * Runs server-side TLS handshakes on worker threads, each with its own io_context and queue.
 * Handshake picks a worker in turn, takes the descriptor off the accepted socket and posts it to
 * that worker. There Run takes it from the queue and Begin wraps it in a connection, whose outcome
 * is posted back to home_. Stop ends the loops and joins the threads.
 */
#include "lobby/wire/handshake_pool.h"

namespace kelt::lobby::wire {

CHandshakePool::CHandshakePool(asio::io_context& home, asio::ssl::context& tls, int threads)
    : home_(home), tls_(tls) {
    for (int i = 0; i < std::max(1, threads); ++i) {
        workers_.push_back(std::make_unique<Worker>());
        work_.push_back(asio::make_work_guard(workers_.back()->io));
    }
    // Each context already holds its work guard here. Without one, run_one would find no work,
    // mark the context stopped and so end Run.
    for (auto& worker : workers_) {
        worker->thread = std::thread([this, w = worker.get()] { Run(*w); });
    }
}

CHandshakePool::~CHandshakePool() {
    Stop();
}

void CHandshakePool::Stop() {
    for (auto& guard : work_) {
        guard.reset();
    }
    for (auto& worker : workers_) {
        worker->io.stop();
    }
    // A joined thread is no longer joinable, so the destructor may call Stop again after an
    // explicit one.
    for (auto& worker : workers_) {
        if (worker->thread.joinable()) {
            worker->thread.join();
        }
    }
}

void CHandshakePool::Run(Worker& worker) {
    while (!worker.io.stopped()) {
        worker.io.poll();  // later flights of begun handshakes, their timers, arrivals
        if (worker.waiting.empty()) {
            // With nothing queued the thread sleeps here until a handler is ready, such as the one
            // that Handshake posts.
            worker.io.run_one();
            continue;
        }
        // With 20 waiting, the turns begin 8, 8 and 4, with a poll before each.
        for (int i = 0; i < kBeginsPerTurn && !worker.waiting.empty(); ++i) {
            Waiting next = std::move(worker.waiting.front());
            worker.waiting.pop_front();
            Begin(worker, std::move(next));
        }
    }
}

void CHandshakePool::Fail(Done done) {
    asio::post(home_, [done = std::move(done)] { done(std::nullopt); });
}

void CHandshakePool::Handshake(asio::ip::tcp::socket socket, Done done) {
    Worker& worker = *workers_[next_++ % workers_.size()];
    asio::error_code ec;
    Waiting waiting;
    // Read before release, while the socket still has its descriptor. An error here leaves -1 as
    // the descriptor, which Begin turns into a failure.
    waiting.protocol = socket.local_endpoint(ec).protocol();
    waiting.fd.Reset(ec ? -1 : socket.release(ec));
    waiting.done = std::move(done);
    waiting.since = Clock::now();
    asio::post(worker.io, [&worker, waiting = std::move(waiting)]() mutable {
        worker.waiting.push_back(std::move(waiting));
    });
}

void CHandshakePool::Begin(Worker& worker, Waiting waiting) {
    // One that waited its whole handshake time here is given up: its hall has given up too.
    if (!waiting.fd.Valid() ||
        Clock::now() - waiting.since > std::chrono::seconds(CWireConnection::kHandshakeSeconds)) {
        Fail(std::move(waiting.done));
        return;
    }
    asio::ip::tcp::socket mine(worker.io);
    asio::error_code ec;
    mine.assign(waiting.protocol, waiting.fd.Get(), ec);
    if (ec) {
        Fail(std::move(waiting.done));
        return;
    }
    (void)waiting.fd.Release();  // the socket owns it now
    auto conn = std::make_shared<CWireConnection>(std::move(mine), tls_);
    auto shared = std::make_shared<Done>(std::move(waiting.done));
    CWireConnection::Handlers h;
    // Weak, because the connection is given this handler: a shared pointer in it would make the
    // connection keep itself alive.
    std::weak_ptr<CWireConnection> weak = conn;
    h.onReady = [this, weak, shared] {
        auto c = weak.lock();
        auto established = std::make_shared<CWireConnection::Established>(c->Release());
        asio::post(home_, [shared, established] { (*shared)(std::move(*established)); });
    };
    h.onClosed = [this, shared](const std::string&) { Fail(std::move(*shared)); };
    conn->Start(asio::ssl::stream_base::server, std::move(h));
}

}  // namespace kelt::lobby::wire
