#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelt::cluster {

// What a listener on a link sees: a packet socket inside a namespace records the TCP payload
// of every connection to and from one address and port, each direction put back in order by
// sequence number (retransmitted bytes once).
class CPacketCapture {
public:
    struct Stream {
        std::vector<uint8_t> toServer;
        std::vector<uint8_t> fromServer;
    };

    CPacketCapture() = default;
    ~CPacketCapture();
    CPacketCapture(const CPacketCapture&) = delete;
    CPacketCapture& operator=(const CPacketCapture&) = delete;

    // Starts listening in the namespace of the given file (CNetNamespaces::Path).
    bool Start(const std::string& namespacePath, const std::string& serverAddress,
               uint16_t serverPort, std::string* error);
    void Stop();
    // By the client's port, of the connections seen from their first byte (SYN) on.
    std::map<uint16_t, Stream> Streams() const;

    // When the bytes of one direction were first seen: a segment's offset from the first byte,
    // its size, and the time.
    struct Seen {
        uint32_t offset = 0;
        size_t size = 0;
        std::chrono::steady_clock::time_point at;
    };
    // The server's bytes to each client, by the client's port.
    std::map<uint16_t, std::vector<Seen>> FromServerSeen() const;

private:
    struct Direction {
        bool synSeen = false;
        uint32_t first = 0;                              // sequence number of the first byte
        std::map<uint32_t, std::vector<uint8_t>> parts;  // by offset from first
        std::vector<Seen> seen;                          // each segment's first sight
        std::map<uint32_t, size_t> sightings;            // offset -> index into seen
    };
    void Run();
    void Take(const uint8_t* packet, size_t size);
    static std::vector<uint8_t> Joined(const Direction& d);

    int fd_ = -1;
    uint32_t server_ = 0;  // network order
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::map<uint16_t, std::pair<Direction, Direction>> seen_;  // to, from the server
};

}  // namespace kelt::cluster
