#pragma once

#include <asio.hpp>
#include <deque>
#include <optional>
#include <string>

#include "lobby/wire/lobby_dialer.h"

namespace kelt::lobby::testing {

// A hall's side of the lobby protocol, driven step by step from a test: every wait is bounded.
class CTestLobbyClient {
public:
    // From `source` (another loopback address: another address prefix) when given.
    CTestLobbyClient(int port, const std::string& fingerprint, const std::string& source = "")
        : dialer_(io_, {"127.0.0.1", port, fingerprint, {}}) {
        dialer_.SetSourceAddress(source);
    }
    // The connection's close is told to members declared after the dialer: close it first.
    ~CTestLobbyClient() { dialer_.Close(); }
    CTestLobbyClient(const CTestLobbyClient&) = delete;
    CTestLobbyClient& operator=(const CTestLobbyClient&) = delete;

    // True once TLS is up; false (with the reason) when the lobby refused or was refused.
    bool Connect(std::string* why, int timeoutMs = 5000);
    uint32_t Send(wire::Envelope e);
    // An answer under the request id of the message it answers.
    void Answer(uint32_t requestId, wire::Envelope e);
    // The next message of the given kind (others that come first are kept for later).
    std::optional<wire::Envelope> WaitFor(wire::Envelope::BodyCase kind, int timeoutMs = 5000);
    // The reply to one request.
    std::optional<wire::Envelope> ReplyTo(uint32_t requestId, int timeoutMs = 5000);
    // Waits until the lobby has closed the connection.
    bool WaitClosed(int timeoutMs = 5000);
    void Close() { dialer_.Close(); }
    bool IsOpen() const { return dialer_.Connection() && dialer_.Connection()->IsOpen(); }
    const std::string& CloseReason() const { return closeReason_; }
    bool Resumed() const { return dialer_.Resumed(); }  // TLS, of the current connection

    // Shortcuts that answer with the reply code (or the session's 0), -1 without an answer.
    int Register(const std::string& name, const std::string& password);
    int Login(const std::string& name, const std::string& password, const std::string& device = "");
    // The request sent, its answer not awaited (ReplyTo takes it).
    uint32_t SendLogin(const std::string& name, const std::string& password);
    std::string token;
    std::string deviceToken;  // from the latest Session that carried one
    int32_t userId = 0;

private:
    int AccountRequest(wire::Envelope e);
    static wire::Envelope LoginRequest(const std::string& name, const std::string& password,
                                       const std::string& device);
    void RunFor(int ms);

    asio::io_context io_{1};
    wire::CLobbyDialer dialer_;
    std::deque<wire::Envelope> inbox_;
    bool ready_ = false;
    bool closed_ = false;
    std::string closeReason_;
    uint32_t nextRequest_ = 1;
};

}  // namespace kelt::lobby::testing
