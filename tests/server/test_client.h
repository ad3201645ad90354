#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/message_record.h"
#include "net/nxl_codec.h"
#include "net/peer_entry.h"
#include "net/tls/tls_relay.h"

namespace kelt::server::testing {

// A blocking client speaking the real frames, for tests against a running kelt-server:
// requests wait for their reply, notifications are kept in arrival order.
class CTestClient {
public:
    // An empty key sends without the cipher layer; compressionFlags as the codec takes them.
    explicit CTestClient(const std::vector<uint8_t>& key, int32_t compressionFlags = 0);
    ~CTestClient();
    CTestClient(const CTestClient&) = delete;
    CTestClient& operator=(const CTestClient&) = delete;

    // A small receive buffer makes a client that never reads back up into the server soon.
    void SetReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }
    // From a loopback address of the caller's choice when fromAddress is given.
    bool Connect(int port, bool greet = true, const char* fromAddress = nullptr);
    // The same inside TLS, accepting only the certificate with that fingerprint (as a player's
    // client does); *pinMismatch says when another certificate came.
    bool ConnectTls(int port, const std::string& pinHex, bool* pinMismatch = nullptr);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Raw bytes (for bad input).
    bool SendRaw(const uint8_t* data, size_t size);

    // Sends and waits for the reply; false on time-out or a broken connection.
    bool Request(int32_t id, const std::vector<uint8_t>& data, int32_t* code,
                 std::vector<uint8_t>* reply, int timeoutMs = 5000);
    bool Send(int32_t id, const std::vector<uint8_t>& data);
    // The same message count times in one write (for floods); false once the peer is gone.
    bool SendMany(int32_t id, const std::vector<uint8_t>& data, int count);
    // Whether the server has closed the connection (waits at most timeoutMs for it).
    bool ClosedByPeer(int timeoutMs);
    // Waits for the next notification with this id; earlier ones of other ids stay queued.
    std::optional<net::MessageRecord> WaitFor(int32_t id, int timeoutMs = 5000);
    // Every notification received so far.
    std::deque<net::MessageRecord>& Notes() { return notes_; }
    // Reads whatever has arrived within timeoutMs.
    bool Pump(int timeoutMs);

private:
    bool ReadOnce(int timeoutMs);

    bool Greet();

    int fd_ = -1;
    int receiveBuffer_ = 0;
    std::unique_ptr<net::tls::CTlsRelay> relay_;
    std::vector<uint8_t> key_;
    net::CNxlCodec codec_;
    net::PeerEntry peer_;
    std::deque<net::MessageRecord> notes_;
    std::optional<net::MessageRecord> reply_;
};

}  // namespace kelt::server::testing
