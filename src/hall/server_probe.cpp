#include "hall/server_probe.h"

#include <array>
#include <asio.hpp>

namespace kelt::hall {

// Whether the game server still takes connections (within a second) and keeps one open for a
// moment. A server being killed may still complete a handshake after it has dropped its
// clients' connections: its listener goes last and then resets what it had queued.
bool ServerAnswers(const std::string& host, int port) {
    asio::io_context io;
    asio::error_code ec;
    const auto endpoints = asio::ip::tcp::resolver(io).resolve(host, std::to_string(port), ec);
    if (ec) {
        return false;
    }
    asio::ip::tcp::socket socket(io);
    asio::steady_timer timer(io, std::chrono::seconds(1));
    bool answers = false;
    std::array<char, 1> byte{};
    asio::async_connect(
        socket, endpoints, [&](const asio::error_code& e, const asio::ip::tcp::endpoint&) {
            if (e) {
                timer.cancel();
                return;
            }
            answers = true;
            timer.expires_after(std::chrono::milliseconds(500));
            timer.async_wait([&](const asio::error_code& t) {
                if (!t) {
                    socket.close();  // still open: the server is there
                }
            });
            socket.async_read_some(asio::buffer(byte), [&](const asio::error_code& r, size_t) {
                if (r == asio::error::operation_aborted) {
                    return;
                }
                answers = !r;  // it spoke; closed or reset: it is going away
                timer.cancel();
            });
        });
    timer.async_wait([&](const asio::error_code& e) {
        if (!e) {
            socket.close();
        }
    });
    io.run();
    return answers;
}

}  // namespace kelt::hall
