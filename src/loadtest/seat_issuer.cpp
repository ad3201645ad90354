/*
 * Plays the lobby's side of a TLS link on loopback: a server that presents the right secret
 * becomes server_, and seat orders go out to it. The sockets are worked on one thread running io_,
 * while callers block on their own threads. Send posts to that thread; OnMessage stores each
 * answer under its request id and wakes the waiting caller through changed_. lock_ guards what
 * both sides touch. Start has to succeed before anything is sent, and sending must not be done
 * from the io_ thread, which would wait for itself.
 */
#include "loadtest/seat_issuer.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "loadtest/loopback_listen.h"
#include "lobby/wire/tls.h"
#include "platform/profile.h"

namespace kelt::loadtest {

namespace {

// Two lowercase digits a byte, high half first: byte 0x0a gives "0a". The cast keeps a negative
// char from being sign-extended.
std::string Hex(const std::string& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(kDigits[(static_cast<unsigned char>(c) >> 4) & 0xf]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 0xf]);
    }
    return out;
}

// Raw bytes, which may include zeros; an empty string means the generator failed.
std::string RandomBytes(size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
        return {};
    }
    return out;
}

}  // namespace

CSeatIssuer::CSeatIssuer() = default;

// Destroying a std::thread that is still joinable ends the program, so the thread is joined here
// if the caller has not done so.
CSeatIssuer::~CSeatIssuer() {
    Stop();
}

std::string CSeatIssuer::NewSecret() {
    return RandomBytes(16);
}

platform::Status CSeatIssuer::Start(const std::string& dir) {
    // The file name is appended as is, so dir must end with a separator.
    const std::string cert = dir + "issuer-cert.pem";
    const std::string key = dir + "issuer-key.pem";
    auto fingerprint = lobby::wire::EnsureCertificateFingerprint(cert, key, "kelt seat issuer");
    if (!fingerprint) {
        return fingerprint.GetStatus();
    }
    fingerprint_ = std::move(fingerprint).Value();
    if (platform::Status context = lobby::wire::MakeServerContext(tls_, cert, key); !context) {
        return context;
    }
    const std::string secret = RandomBytes(32);
    if (secret.empty()) {
        return platform::Status::Fail("no random bytes");
    }
    // Kept as hex because it goes into a text settings file; the raw secret in a server's hello is
    // turned to hex before the two are compared.
    secretHex_ = Hex(secret);
    const asio::error_code ec = ListenOnLoopback(acceptor_);
    if (ec) {
        return platform::Status::Fail("seat issuer: " + ec.message());
    }
    port_ = acceptor_.local_endpoint().port();
    // Queued before the thread starts, because run() returns at once when it has no work.
    Accept();
    thread_ = std::thread([this] { io_.run(); });
    return {};
}

void CSeatIssuer::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    // The acceptor and connection are in use on the io_ thread, so they are closed there. The stop
    // then ends run() even with handlers pending, which lets the join return.
    asio::post(io_, [this] {
        asio::error_code ec;
        acceptor_.close(ec);
        std::lock_guard<std::mutex> hold(lock_);
        if (server_) {
            server_->Close("stopped", true);
        }
        io_.stop();
    });
    thread_.join();
}

// Call after Start: until then the port is 0 and the fingerprint and secret are empty.
void CSeatIssuer::WriteServerSettings(const std::string& settingsPath) const {
    using platform::WritePrivateProfileString;
    WritePrivateProfileString("LOBBY", "Host", "127.0.0.1", settingsPath);
    WritePrivateProfileString("LOBBY", "Port", std::to_string(port_), settingsPath);
    WritePrivateProfileString("LOBBY", "Fingerprint", fingerprint_, settingsPath);
    WritePrivateProfileString("LOBBY", "Secret", secretHex_, settingsPath);
    WritePrivateProfileString("LOBBY", "ReconnectMs", "100", settingsPath);
}

void CSeatIssuer::Accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (ec) {
            return;  // closed
        }
        auto conn = std::make_shared<lobby::wire::CWireConnection>(std::move(socket), tls_);
        // The handlers go to the connection itself, so a shared_ptr in them could keep it alive
        // through its own callbacks.
        std::weak_ptr<lobby::wire::CWireConnection> weak = conn;
        lobby::wire::CWireConnection::Handlers h;
        h.onMessage = [this, weak](lobby::wire::Envelope&& e) {
            auto c = weak.lock();
            if (c && e.has_server_hello() && Hex(e.server_hello().secret()) == secretHex_) {
                std::lock_guard<std::mutex> hold(lock_);
                server_ = c;  // a server dialling again takes the room over
                announced_ = true;
                changed_.notify_all();
                return;
            }
            OnMessage(std::move(e));
        };
        h.onClosed = [this, weak](const std::string&) {
            std::lock_guard<std::mutex> hold(lock_);
            // A connection that was already replaced may close late, and must not clear its
            // successor.
            if (server_ && server_ == weak.lock()) {
                server_.reset();
                announced_ = false;
                changed_.notify_all();
            }
        };
        conn->Start(asio::ssl::stream_base::server, std::move(h));
        Accept();
    });
}

void CSeatIssuer::OnMessage(lobby::wire::Envelope&& e) {
    if (!e.has_standing() && !e.has_reply()) {
        return;  // table states, held tickets and the like: nobody here keeps them
    }
    std::lock_guard<std::mutex> hold(lock_);
    // A standing means placed, a bare reply means refused. Keyed by request id, answers may come
    // in any order.
    answers_[e.request_id()] = e.has_standing();
    changed_.notify_all();
}

bool CSeatIssuer::WaitForServer(int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [this] { return announced_; });
}

bool CSeatIssuer::Send(const lobby::wire::Envelope& e) {
    std::promise<bool> sent;
    // The references stay valid because this call blocks until the posted work has set the
    // promise. The caller must not hold lock_, which that work takes.
    asio::post(io_, [this, &e, &sent] {
        std::shared_ptr<lobby::wire::CWireConnection> to;
        {
            std::lock_guard<std::mutex> hold(lock_);
            to = server_;
        }
        if (to && to->IsOpen()) {
            to->Send(e);
            // True says the message was handed to an open connection, not that the server acted on
            // it.
            sent.set_value(true);
        } else {
            sent.set_value(false);
        }
    });
    return sent.get_future().get();
}

bool CSeatIssuer::Place(const SeatOrder& order, int timeoutMs) {
    return PlaceAll({order}, timeoutMs);
}

bool CSeatIssuer::PlaceAll(const std::vector<SeatOrder>& orders, int timeoutMs) {
    if (!WaitForServer(timeoutMs)) {
        return false;
    }
    std::vector<uint32_t> ids;
    for (const SeatOrder& order : orders) {
        lobby::wire::Envelope e;
        {
            std::lock_guard<std::mutex> hold(lock_);
            ids.push_back(nextRequest_++);
        }
        e.set_version(lobby::wire::kWireVersion);
        e.set_request_id(ids.back());
        auto* t = e.mutable_place_ticket();
        t->set_user_id(order.userId);
        t->set_name(order.name);
        t->set_table_no(order.tableNo);
        t->set_chair_no(order.chairNo);
        t->set_watcher(order.watcher);
        t->set_seat_secret(order.secret);
        // Giving up here takes nothing back: tickets already sent may still be placed.
        if (!Send(e)) {
            return false;
        }
    }
    std::unique_lock<std::mutex> hold(lock_);
    bool placed = true;
    // The timeout applies to each wait separately: 3 orders at 5000 ms can take up to 20 s,
    // counting the wait for the server. Waiting releases lock_, so OnMessage can store answers.
    for (const uint32_t id : ids) {
        if (!changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                               [this, id] { return answers_.count(id) != 0; })) {
            return false;
        }
        // A refusal does not end the loop, so the remaining answers are still collected and
        // erased.
        placed = placed && answers_[id];
        answers_.erase(id);
    }
    return placed;
}

// Carries no request id, as no answer is awaited.
bool CSeatIssuer::Remove(int32_t userId) {
    lobby::wire::Envelope e;
    e.set_version(lobby::wire::kWireVersion);
    e.mutable_remove_ticket()->set_user_id(userId);
    return Send(e);
}

}  // namespace kelt::loadtest
