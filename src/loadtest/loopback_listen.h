#pragma once

#include <asio.hpp>

namespace kelt::loadtest {

// Opens acceptor on a free port of 127.0.0.1 and listens; the error of the step that failed.
inline asio::error_code ListenOnLoopback(asio::ip::tcp::acceptor& acceptor) {
    asio::error_code ec;
    const asio::ip::tcp::endpoint at(asio::ip::address_v4::loopback(), 0);
    acceptor.open(at.protocol(), ec);
    if (!ec) {
        acceptor.bind(at, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    return ec;
}

}  // namespace kelt::loadtest
