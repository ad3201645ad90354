#pragma once

// A small server on loopback that speaks kelt's frames, for tests and benchmarks that need a
// real socket on the other side of a CNxlSocket (or of anything else that talks to the game
// server). One connection at a time; a new one replaces the old.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/message_record.h"
#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"
#include "net/peer_entry.h"

namespace kelt::test {

class NxlTestPeer {
public:
    struct Options {
        net::NxlCodecSettings codec;  // how the peer encodes and which key it decodes with
        bool expectGreeting = true;   // take the client's greeting off the stream first
        bool withCrc = true;
        // Keep every decoded message for Received and WaitForMessages; a benchmark that only
        // answers turns it off (the list would grow with every message).
        bool keepDeliveries = true;
    };
    // Called on the peer's thread for every decoded message (not for raw bytes).
    using Handler = std::function<void(NxlTestPeer& peer, const net::NxlDelivery& delivery)>;

    NxlTestPeer();
    explicit NxlTestPeer(Options options);
    ~NxlTestPeer();
    NxlTestPeer(const NxlTestPeer&) = delete;
    NxlTestPeer& operator=(const NxlTestPeer&) = delete;

    // Listens on 127.0.0.1 (an ephemeral port) and starts the peer's thread.
    bool Start();
    void Stop();
    int Port() const { return port_; }

    // Set before the client connects.
    void SetHandler(Handler handler);
    // Gives the cipher key for each new connection as it is accepted (a key that exists only
    // once the client is about to connect, such as a seat secret). Set before Start.
    void SetKeyOnAccept(std::function<std::vector<uint8_t>()> key) {
        keyOnAccept_ = std::move(key);
    }
    // Answers every message that expects a reply with the same record.
    static Handler EchoHandler();

    // Sending on the current connection, from any thread (also from the handler).
    bool SendMessage(const net::MessageRecord& record, bool expectReply = false);
    bool SendReply(const net::MessageRecord& record, int32_t replyToSerial);
    bool SendRaw(const uint8_t* data, size_t size);
    // Closes the current connection from this side (the client sees the peer close).
    void CloseConnection();

    bool WaitForConnection(int timeoutMs);
    bool WaitForMessages(size_t count, int timeoutMs);
    std::vector<net::NxlDelivery> Received() const;
    std::vector<uint8_t> Greeting() const;
    int Connections() const;
    // The client's stream could not be cut into frames.
    bool StreamBroken() const;

private:
    void Run();  // accepts
    void Accept();
    void ReadClient(int fd);  // one connection's reader thread: blocking reads
    void DropClient();
    bool SendLocked(const net::CNxlBuffer& bytes);

    Options options_;
    std::function<std::vector<uint8_t>()> keyOnAccept_;
    int listenFd_ = -1;
    int port_ = 0;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
    std::thread reader_;

    // Guards the fields below; sending holds sendLock_ only.
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::shared_ptr<const Handler> handler_;  // shared with a reader that is calling it
    int clientFd_ = -1;
    int connections_ = 0;
    bool greetingDone_ = false;
    std::vector<uint8_t> greeting_;
    std::vector<net::NxlDelivery> received_;
    bool streamBroken_ = false;
    bool stopping_ = false;

    std::mutex sendLock_;
    std::unique_ptr<net::PeerEntry> entry_;        // per connection; its counters number our frames
    std::unique_ptr<const net::CNxlCodec> codec_;  // per connection: the key expanded once
    net::CNxlBuffer frames_;                       // what is being sent, reused
};

}  // namespace kelt::test
