#include "lobby_test_client.h"

#include <chrono>

namespace kelt::lobby::testing {

void CTestLobbyClient::RunFor(int ms) {
    // An io_context that ran out of work stays stopped, and run_for would then return at once
    // without running a handler.
    io_.restart();
    io_.run_for(std::chrono::milliseconds(ms));
}

bool CTestLobbyClient::Connect(std::string* why, int timeoutMs) {
    wire::CWireConnection::Handlers h;
    h.onReady = [this] { ready_ = true; };
    h.onMessage = [this](wire::Envelope&& e) { inbox_.push_back(std::move(e)); };
    h.onClosed = [this](const std::string& reason) {
        closed_ = true;
        closeReason_ = reason;
    };
    // Cleared before dialing, so that an event reported while the dialer is still connecting is
    // not wiped out.
    ready_ = closed_ = false;
    dialer_.Connect(std::move(h));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready_ && !closed_ && std::chrono::steady_clock::now() < end) {
        RunFor(10);
    }
    if (!ready_) {
        *why = closed_ ? closeReason_ : "no handshake in time";
    }
    return ready_ && !closed_;
}

uint32_t CTestLobbyClient::Send(wire::Envelope e) {
    const uint32_t id = nextRequest_++;
    e.set_request_id(id);
    // Without a connection the message is dropped but its id is still returned, so the caller
    // notices by the missing reply.
    if (dialer_.Connection()) {
        dialer_.Connection()->Send(e);
    }
    RunFor(1);
    return id;
}

void CTestLobbyClient::Answer(uint32_t requestId, wire::Envelope e) {
    e.set_request_id(requestId);
    if (dialer_.Connection()) {
        dialer_.Connection()->Send(e);
    }
    RunFor(1);
}

std::optional<wire::Envelope> CTestLobbyClient::WaitFor(wire::Envelope::BodyCase kind,
                                                        int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
            if (it->body_case() == kind) {
                wire::Envelope e = std::move(*it);
                // The message is moved out first, and the loop ends here because erase invalidates
                // the iterator.
                inbox_.erase(it);
                return e;
            }
        }
        // Tested after the scan, so a message that came in just before the close is still handed
        // out.
        if (closed_ || std::chrono::steady_clock::now() >= end) {
            return std::nullopt;
        }
        RunFor(10);
    }
}

std::optional<wire::Envelope> CTestLobbyClient::ReplyTo(uint32_t requestId, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
            // The id alone is not enough: a message of another kind with the same id stays in the
            // inbox for WaitFor.
            if (it->request_id() == requestId &&
                (it->has_reply() || it->has_session() || it->has_room_list())) {
                wire::Envelope e = std::move(*it);
                inbox_.erase(it);
                return e;
            }
        }
        if (closed_ || std::chrono::steady_clock::now() >= end) {
            return std::nullopt;
        }
        RunFor(10);
    }
}

bool CTestLobbyClient::WaitClosed(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_ && std::chrono::steady_clock::now() < end) {
        RunFor(10);
    }
    return closed_;
}

int CTestLobbyClient::AccountRequest(wire::Envelope e) {
    const auto answer = ReplyTo(Send(std::move(e)));
    if (!answer) {
        return -1;
    }
    if (answer->has_session()) {
        token = answer->session().token();
        userId = answer->session().user_id();
        if (!answer->session().device_token().empty()) {
            deviceToken = answer->session().device_token();
        }
        return 0;
    }
    return answer->reply().code();
}

int CTestLobbyClient::Register(const std::string& name, const std::string& password) {
    wire::Envelope e;
    e.mutable_register_()->set_name(name);
    e.mutable_register_()->set_password(password);
    return AccountRequest(std::move(e));
}

wire::Envelope CTestLobbyClient::LoginRequest(const std::string& name, const std::string& password,
                                              const std::string& device) {
    wire::Envelope e;
    e.mutable_login()->set_name(name);
    e.mutable_login()->set_password(password);
    if (!device.empty()) {
        e.mutable_login()->set_device_token(device);
    }
    return e;
}

int CTestLobbyClient::Login(const std::string& name, const std::string& password,
                            const std::string& device) {
    return AccountRequest(LoginRequest(name, password, device));
}

uint32_t CTestLobbyClient::SendLogin(const std::string& name, const std::string& password) {
    return Send(LoginRequest(name, password, ""));
}

}  // namespace kelt::lobby::testing
