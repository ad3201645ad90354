#include "hall/server_probe.h"

#include <array>

namespace kelt::hall {

// One probe's sockets and timer. The handlers hold it, so it outlives its prober; a server
// being killed may still complete a handshake after it has dropped its clients' connections
// (its listener goes last and then resets what it had queued), hence the half second.
struct CServerProbe::Attempt {
    explicit Attempt(asio::io_context& io) : resolver(io), socket(io), timer(io) {}

    void Finish(bool answers) {
        if (!done) {
            return;
        }
        auto call = std::move(done);
        done = nullptr;
        Stop();
        call(answers);
    }
    void Stop() {
        resolver.cancel();
        asio::error_code ignored;
        socket.close(ignored);
        timer.cancel();
    }

    asio::ip::tcp::resolver resolver;
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    std::array<char, 1> byte{};
    std::function<void(bool)> done;
};

void CServerProbe::Start(const std::string& host, int port, std::function<void(bool)> done) {
    Cancel();
    auto a = std::make_shared<Attempt>(io_);
    a->done = std::move(done);
    attempt_ = a;
    a->resolver.async_resolve(
        host, std::to_string(port),
        [a](const asio::error_code& ec, const asio::ip::tcp::resolver::results_type& endpoints) {
            if (ec || !a->done) {
                a->Finish(false);
                return;
            }
            a->timer.expires_after(std::chrono::seconds(1));
            a->timer.async_wait([a](const asio::error_code& e) {
                if (!e) {
                    a->Finish(false);  // no connection within the second
                }
            });
            asio::async_connect(a->socket, endpoints,
                                [a](const asio::error_code& e, const asio::ip::tcp::endpoint&) {
                                    if (e) {
                                        a->Finish(false);
                                        return;
                                    }
                                    a->timer.expires_after(std::chrono::milliseconds(500));
                                    a->timer.async_wait([a](const asio::error_code& t) {
                                        if (!t) {
                                            a->Finish(true);  // still open: the server is there
                                        }
                                    });
                                    a->socket.async_read_some(
                                        asio::buffer(a->byte),
                                        [a](const asio::error_code& r, size_t) {
                                            if (r != asio::error::operation_aborted) {
                                                // It spoke; closed or reset: going away.
                                                a->Finish(!r);
                                            }
                                        });
                                });
        });
}

void CServerProbe::Cancel() {
    if (attempt_) {
        attempt_->done = nullptr;
        attempt_->Stop();
        attempt_.reset();
    }
}

bool CServerProbe::Running() const {
    return attempt_ && attempt_->done;
}

bool ServerAnswers(const std::string& host, int port) {
    asio::io_context io;
    CServerProbe probe(io);
    bool answers = false;
    probe.Start(host, port, [&answers](bool a) { answers = a; });
    io.run();
    return answers;
}

}  // namespace kelt::hall
