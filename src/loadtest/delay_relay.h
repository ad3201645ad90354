#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/status.h"

namespace kelt::loadtest {

// A TCP relay on loopback that hands each chunk it reads to the other side `delay` later, as a
// link that far away would: chunks behind it are read and timed on their own meanwhile, so
// several requests in flight each arrive one delay late instead of queueing behind each other.
// Runs on a thread of its own until it goes.
class CDelayRelay {
public:
    CDelayRelay() = default;
    ~CDelayRelay();
    CDelayRelay(const CDelayRelay&) = delete;
    CDelayRelay& operator=(const CDelayRelay&) = delete;

    // Listens on a free loopback port and relays every connection to host:port.
    platform::Status Start(const std::string& host, uint16_t port, std::chrono::microseconds delay);
    uint16_t Port() const { return port_; }

private:
    void Accept();

    asio::io_context io_{1};
    asio::ip::tcp::acceptor acceptor_{io_};
    asio::ip::tcp::endpoint target_;
    std::chrono::microseconds delay_{0};
    uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace kelt::loadtest
