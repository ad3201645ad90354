/*
 * Runs the lobby's network side on one asio thread: it listens, accepts, hands sockets to a TLS
 * handshake pool and turns finished handshakes into peers that are known by number. Messages are
 * then routed by what the peer has become: new, hall or game server. Peers and sessions are
 * separate maps linked by ids, so a session can outlive its connection while a seat is kept. Start
 * must succeed before anything is served; it sets off two chains that renew themselves, Accept and
 * the one-second Tick, and Stop ends both.
 */
#include "lobby/lobby_service.h"

#include <malloc.h>
#include <sodium.h>
#include <sys/resource.h>

#include <cstdio>
#include <ctime>

#include "lobby/wire/handshake_pool.h"
#include "lobby/wire/keepalive.h"
#include "lobby/wire/lobby_codes.h"
#include "lobby/wire/tls.h"
#include "net/address_prefix.h"

namespace kelt::lobby {

namespace {
// Two hex digits make one byte, so 8 digits reserve 4 bytes; the buffer is then cut to n, the
// count libsodium reports as written.
std::vector<uint8_t> HexBytes(const std::string& hex) {
    std::vector<uint8_t> out(hex.size() / 2);
    size_t n = 0;
    sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &n, nullptr);
    out.resize(n);
    return out;
}
}  // namespace

// The initialisers read config_, not the moved-from parameter; that works because config_ is
// declared before the members built from it. The std::max(1, ...) guards come before the casts: a
// setting of -1 would otherwise become an enormous size_t, and 0 a queue with no room.
CLobbyService::CLobbyService(asio::io_context& io, LobbyConfig config)
    : io_(io),
      config_(std::move(config)),
      acceptor_(io),
      acceptRetry_(io),
      tick_(io),
      registrations_(config_.registrationsPerHour, std::chrono::hours(1)),
      hasher_(io,
              {.threads = config_.hashThreads,
               .opsLimit = config_.pwOpsLimit,
               .memLimit = config_.pwMemLimit,
               .queueLimit = static_cast<size_t>(std::max(1, config_.hashQueue)),
               .perPrefixLimit = static_cast<size_t>(std::max(1, config_.hashQueuePerPrefix))}) {}

// hasher_ is declared before peers_ and sessions_ and so would be destroyed after them; it is
// stopped here while all members still exist. After Stop() this is a second call.
CLobbyService::~CLobbyService() {
    hasher_.Stop();
}

// Returns at the first step that fails. Listening comes after the database, the TLS context, the
// ticket keys and the dummy hash, so no client can connect before they are ready.
platform::Status CLobbyService::Start() {
    // sodium_init gives 0 the first time and 1 when it has already run, so only a negative result
    // is a failure.
    if (sodium_init() < 0) {
        return platform::Status::Fail("libsodium cannot start");
    }
    serverSecret_ = HexBytes(config_.serverSecret);
    if (platform::Status opened = accounts_.Open(config_.database); !opened) {
        return opened;
    }
    auto fingerprint =
        wire::EnsureCertificateFingerprint(config_.certFile, config_.keyFile, config_.commonName);
    if (!fingerprint) {
        return fingerprint.GetStatus();
    }
    fingerprint_ = std::move(fingerprint).Value();
    if (platform::Status context = wire::MakeServerContext(tls_, config_.certFile, config_.keyFile);
        !context) {
        return context;
    }
    std::string error;
    if (!ticketKeys_.Open({.path = config_.ticketKeyFile, .privateKeyPath = config_.keyFile},
                          std::time(nullptr), &error)) {
        return platform::Status::Fail(error);
    }
    // The keys go into the SSL_CTX itself, so this has to follow MakeServerContext and come before
    // the first handshake.
    ticketKeys_.Install(tls_.native_handle());
    // Made with the same cost limits as the hasher's, since checking a password against it must
    // take as long as checking a real account's.
    if (!CPasswordHasher::HashNow("no such account", config_.pwOpsLimit, config_.pwMemLimit,
                                  &dummyHash_)) {
        return platform::Status::Fail("cannot hash");
    }
    asio::error_code ec;
    const auto address = asio::ip::make_address(config_.address, ec);
    if (ec) {
        return platform::Status::Fail("bad address " + config_.address);
    }
    const asio::ip::tcp::endpoint endpoint(address, static_cast<uint16_t>(config_.port));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        // Has to be set before bind to have effect; it lets a restarted lobby take the port while
        // old connections linger in TIME_WAIT.
        acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        return platform::Status::Fail("cannot listen on " + config_.address + ":" +
                                      std::to_string(config_.port) + ": " + ec.message());
    }
    // Asked of the socket rather than copied from the config: with port 0 the system picks one,
    // and Port() must give that one.
    port_ = acceptor_.local_endpoint().port();
    // Each connection takes a descriptor: beyond what the process may open, accepting would
    // fail and leave halls waiting in the backlog instead of being refused.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // With a limit of 1024 descriptors, 960 are left for connections, so a configured 2000
        // becomes 960. The cap is kept at 1 or more even when the limit is below kOwnDescriptors.
        const long room = static_cast<long>(limit.rlim_cur) - kOwnDescriptors;
        if (room < config_.maxConnections) {
            std::fprintf(stderr,
                         "kelt-lobby: MaxConnections %d lowered to %ld: the process may open %ld "
                         "descriptors\n",
                         config_.maxConnections, room, static_cast<long>(limit.rlim_cur));
            config_.maxConnections = static_cast<int>(std::max(1L, room));
        }
    }
    // Must exist before Accept, whose handler uses the pool without a null check.
    handshakes_ = std::make_unique<wire::CHandshakePool>(io_, tls_, config_.tlsThreads);
    Accept();
    Tick();
    return {};
}

// Does its work once; later calls return at the flag. The flag is set first so that accept, retry
// and tick handlers that still run see it and do not arm themselves again.
void CLobbyService::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    asio::error_code ignored;
    acceptor_.close(ignored);
    acceptRetry_.cancel();
    tick_.cancel();
    // The peers are moved out before closing, so an OnClosed that follows finds no peer and
    // returns, leaving rooms and sessions alone and not disturbing this loop.
    auto peers = std::move(peers_);
    peers_.clear();
    for (auto& [id, peer] : peers) {
        peer.conn->Close("lobby stops", true);
    }
    // Null when Start failed before making the pool, or never ran.
    if (handshakes_) {
        handshakes_->Stop();
    }
    hasher_.Stop();
}

// One accept is outstanding at a time, and its handler arms the next: at once after a connection,
// taken or refused, or by way of the timer after an error.
void CLobbyService::Accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (stopped_) {
            return;
        }
        if (ec) {
            // Out of descriptors, say: the connection waits in the backlog, and accepting again
            // at once would only spin on it.
            acceptRetry_.expires_after(std::chrono::milliseconds(100));
            acceptRetry_.async_wait([this](const asio::error_code& wec) {
                if (!wec && !stopped_) {
                    Accept();
                }
            });
            return;
        }
        {
            asio::error_code ignored;
            // Fails when the client has already gone; the address is then left empty and the
            // connection still goes through the caps.
            const auto remote = socket.remote_endpoint(ignored);
            const std::string address = ignored ? std::string() : remote.address().to_string();
            const std::string prefix = net::AddressPrefix(address);
            // Handshakes under way count too, as they hold descriptors without being peers yet:
            // with a cap of 100, 97 peers and 3 handshakes are full.
            const bool full = peers_.size() + static_cast<size_t>(handshaking_) >=
                              static_cast<size_t>(config_.maxConnections);
            if (full || connectionsPerPrefix_[prefix] >= config_.maxConnectionsPerPrefix) {
                // Looking up a prefix with [] inserts a zero entry; it is removed again so that
                // refused addresses do not make the map grow.
                if (connectionsPerPrefix_[prefix] == 0) {
                    connectionsPerPrefix_.erase(prefix);
                }
                log_.Refused(Refusal::kConnectionRefused, address,
                             full ? "cap all" : "cap prefix " + prefix);
                socket.close(ignored);
            } else {
                ++connectionsPerPrefix_[prefix];
                ++handshaking_;
                wire::ApplyKeepalive(socket, config_.keepalive);
                handshakes_->Handshake(std::move(socket),
                                       [this, prefix](std::optional<Connection::Established> e) {
                                           // Runs for failed handshakes as well, so handshaking_
                                           // always balances the increment above. The prefix is
                                           // captured by value because the accept handler has
                                           // returned by then.
                                           --handshaking_;
                                           OnHandshaken(prefix, std::move(e));
                                       });
            }
        }
        Accept();
    });
}

// The prefix count taken in Accept passes to the new peer, whose OnClosed gives it back; when no
// peer is made, it is given back here.
void CLobbyService::OnHandshaken(const std::string& prefix,
                                 std::optional<Connection::Established> established) {
    if (!established || stopped_ || (mayServe_ && !mayServe_())) {
        DropPrefixCount(prefix);
        return;
    }
    // Ids are counted up and not reused, and the handlers capture the id instead of a Peer
    // pointer, so a late event for a closed peer finds nothing rather than someone else.
    const uint64_t id = nextPeerId_++;
    Peer& peer = peers_[id];
    peer.prefix = prefix;
    peer.conn = std::make_shared<Connection>(io_, std::move(*established));
    peer.since = Clock::now();
    Connection::Handlers h;
    h.onMessage = [this, id](wire::Envelope&& e) { OnMessage(id, std::move(e)); };
    h.onClosed = [this, id](const std::string&) { OnClosed(id); };
    // Started last, when the peer's fields are filled in, because the handlers look the peer up.
    peer.conn->Start(asio::ssl::stream_base::server, std::move(h));
}

// Undoes one increment from Accept, so it must run once for each counted connection. An entry that
// reaches zero is erased, which keeps the map to prefixes in use.
void CLobbyService::DropPrefixCount(const std::string& prefix) {
    const auto count = connectionsPerPrefix_.find(prefix);
    if (count != connectionsPerPrefix_.end() && --count->second <= 0) {
        connectionsPerPrefix_.erase(count);
    }
}

// The pointer stays good while other peers are added, as std::map does not move its entries, but
// not once this peer is erased. Look it up again after anything that may close it.
CLobbyService::Peer* CLobbyService::FindPeer(uint64_t peerId) {
    const auto it = peers_.find(peerId);
    return it == peers_.end() ? nullptr : &it->second;
}

// A message for a peer that has gone is dropped silently, so callers need not check first.
void CLobbyService::Send(uint64_t peerId, const wire::Envelope& e) {
    if (Peer* p = FindPeer(peerId)) {
        p->conn->Send(e);
    }
}

// Sends back the hall's own request id, by which it can match the answer to its question.
void CLobbyService::Reply(uint64_t peerId, uint32_t requestId, int code, const std::string& text) {
    wire::Envelope e;
    e.set_request_id(requestId);
    e.mutable_reply()->set_code(code);
    e.mutable_reply()->set_text(text);
    Send(peerId, e);
}

// A peer starts as kNew, where only a server hello, register, login or resume is accepted. Later
// messages depend on its kind, so a server cannot make hall requests, nor a hall send server
// reports.
void CLobbyService::OnMessage(uint64_t peerId, wire::Envelope&& e) {
    Peer* peer = FindPeer(peerId);
    if (peer == nullptr || (mayServe_ && !mayServe_())) {
        return;
    }
    const uint32_t rid = e.request_id();
    if (peer->kind == Peer::Kind::kServer) {
        switch (e.body_case()) {
            case wire::Envelope::kStanding:
                OnStanding(peerId, rid, e.standing());
                break;
            // A plain reply from a server means it refused a ticket; rid is then the number of the
            // lobby's own request, not a hall's.
            case wire::Envelope::kReply:
                OnTicketRefused(peerId, rid);
                break;
            case wire::Envelope::kTableState:
                OnTableState(peerId, e.table_state());
                break;
            case wire::Envelope::kTicketGone:
                OnTicketGone(peerId, e.ticket_gone());
                break;
            case wire::Envelope::kHeldTicket:
                OnHeldTicket(peerId, e.held_ticket());
                break;
            case wire::Envelope::kSeatsMoved:
                OnSeatsMoved(peerId, e.seats_moved());
                break;
            default:
                break;  // nothing else comes from a server
        }
        return;
    }
    if (peer->kind == Peer::Kind::kNew) {
        switch (e.body_case()) {
            case wire::Envelope::kServerHello:
                OnServerHello(peerId, e.server_hello());
                return;
            case wire::Envelope::kRegister:
                OnRegister(peerId, rid, e.register_());
                return;
            case wire::Envelope::kLogin:
                OnLogin(peerId, rid, e.login());
                return;
            case wire::Envelope::kResume:
                OnResume(peerId, rid, e.resume());
                return;
            default:
                Reply(peerId, rid, kReplyNotLoggedIn, "log in first");
                return;
        }
    }
    // The connection can still be a hall's when its session is no longer there, so the session is
    // looked up for each message.
    auto it = sessions_.find(peer->userId);
    if (it == sessions_.end()) {
        Reply(peerId, rid, kReplyNotLoggedIn, "log in first");
        return;
    }
    Session& s = it->second;
    switch (e.body_case()) {
        case wire::Envelope::kLogout:
            OnLogout(peerId, rid);
            break;
        case wire::Envelope::kChangePassword:
            OnChangePassword(peerId, rid, e.change_password());
            break;
        case wire::Envelope::kListRooms:
            OnListRooms(peerId, rid);
            break;
        case wire::Envelope::kListTables:
            OnListTables(peerId, rid, e.list_tables().room_id());
            break;
        case wire::Envelope::kSit:
            OnSit(peerId, rid, s, e.sit().room_id(), e.sit().table_no(), e.sit().chair_no(), false);
            break;
        case wire::Envelope::kWatch:
            OnSit(peerId, rid, s, e.watch().room_id(), e.watch().table_no(), e.watch().chair_no(),
                  true);
            break;
        case wire::Envelope::kStandUp:
            if (!s.seat.taken) {
                Reply(peerId, rid, kReplyNotSeated, "not seated");
            } else {
                StandUp(s);
                Reply(peerId, rid, kReplyOk, "");
            }
            break;
        case wire::Envelope::kFillWithBots:
            OnFillWithBots(peerId, rid, s, e.fill_with_bots());
            break;
        default:
            Reply(peerId, rid, kReplyBadRequest, "not a hall request");
            break;
    }
}

void CLobbyService::OnClosed(uint64_t peerId) {
    const auto it = peers_.find(peerId);
    if (it == peers_.end()) {
        return;
    }
    // A copy, since erasing the entry would leave a reference dangling. It also holds the
    // connection's shared_ptr, keeping the object alive until this function returns.
    const Peer peer = it->second;
    peers_.erase(it);
    DropPrefixCount(peer.prefix);
    if (peer.kind == Peer::Kind::kServer) {
        const auto room = rooms_.find(peer.roomId);
        // If the room already belongs to a newer connection of its server, the late close of the
        // old one must not drop it.
        if (room != rooms_.end() && room->second.peerId == peerId) {
            DropRoom(peer.roomId);
        }
    } else if (peer.kind == Peer::Kind::kHall) {
        // The seat waits for the hall's return (a lost connection mid-deal).
        const auto s = sessions_.find(peer.userId);
        // The same guard for halls: a session taken up on another connection carries that peer's
        // id and is left alone. Otherwise peerId 0 marks it as away, and Tick ends it after
        // seatKeepSeconds.
        if (s != sessions_.end() && s->second.peerId == peerId) {
            s->second.peerId = 0;
            s->second.awaySince = Clock::now();
            // Without a seat there is nothing to keep, so the session ends at once.
            if (!s->second.seat.taken) {
                EndSession(peer.userId);
            }
        }
    }
}

// Arms a one-shot timer whose handler calls Tick again at its end, so rounds do not overlap and
// lie a second plus their own work apart.
void CLobbyService::Tick() {
    tick_.expires_after(std::chrono::seconds(1));
    tick_.async_wait([this](const asio::error_code& ec) {
        if (ec || stopped_) {
            return;
        }
        const auto now = Clock::now();
        throttle_.Sweep(now);
        registrations_.Sweep(now);
        EndIdleSessions(now);
        std::string error;
        if (!ticketKeys_.RotateIfDue(std::time(nullptr), &error)) {
            std::fprintf(stderr, "kelt-lobby: %s (the old ticket key goes on)\n", error.c_str());
        }
        // Connections that went (a flood of handshakes, say) leave freed heap behind that
        // glibc keeps: give it back to the system once their number has fallen well.
        const size_t connections = peers_.size() + static_cast<size_t>(handshaking_);
        // peersAtLastTrim_ holds the highest count seen since the last trim. After a peak of 1000,
        // 743 connections trigger a trim and 744 do not; the mark then falls to 743 and climbs
        // again with the count.
        if (connections + 256 < peersAtLastTrim_) {
            ::malloc_trim(0);
            peersAtLastTrim_ = connections;
        } else {
            peersAtLastTrim_ = std::max(peersAtLastTrim_, connections);
        }
        // Ids are collected first and closed afterwards, because a close may lead to OnClosed,
        // which erases from peers_. Busy peers are spared: they wait on the lobby's hashing, not
        // the other way round.
        std::vector<uint64_t> idle;
        for (auto& [id, peer] : peers_) {
            if (peer.kind == Peer::Kind::kNew && !peer.busy &&
                now - peer.since > std::chrono::seconds(config_.loginSeconds)) {
                idle.push_back(id);
            }
        }
        for (uint64_t id : idle) {
            if (Peer* p = FindPeer(id)) {
                p->conn->Close("no log-in in time", true);
            }
        }
        std::vector<int32_t> gone;
        for (auto& [userId, s] : sessions_) {
            if (s.peerId == 0 &&
                now - s.awaySince > std::chrono::seconds(config_.seatKeepSeconds)) {
                gone.push_back(userId);
            }
        }
        for (int32_t userId : gone) {
            EndSession(userId);
        }
        FreeOrphans(now);
        Tick();
    });
}

// Being seated, watching or away moves idleSince on at each tick, so the time runs from the last
// such tick. With idleSeconds 600, a user last seen seated at second 100 is logged out at the
// first tick past 700. Zero or less turns this off; away sessions have their own limit in Tick.
void CLobbyService::EndIdleSessions(Clock::time_point now) {
    std::vector<int32_t> idle;
    for (auto& [userId, s] : sessions_) {
        if (s.seat.taken || s.peerId == 0) {
            s.idleSince = now;
        } else if (config_.idleSeconds > 0 &&
                   now - s.idleSince > std::chrono::seconds(config_.idleSeconds)) {
            idle.push_back(userId);
        }
    }
    for (int32_t userId : idle) {
        const uint64_t peerId = sessions_[userId].peerId;
        wire::Envelope ended;
        ended.mutable_session_ended()->set_text(
            "logged out: neither seated nor watching for too long");
        Send(peerId, ended);
        if (Peer* p = FindPeer(peerId)) {
            // The peer stops being a hall before it is closed, so OnClosed does not treat this as
            // a lost connection and touch the session that is ended below.
            p->kind = Peer::Kind::kNew;
            p->userId = 0;
            p->conn->Close("idle");
        }
        EndSession(userId);
    }
}

}  // namespace kelt::lobby
