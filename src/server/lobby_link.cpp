/*
 * Reads the lobby settings from a profile and keeps the room connected to its lobby. Start
 * registers the link as the server's table listener and dials; once a connection is ready, OnReady
 * introduces the room, then sends the held tickets and asks every table for its state. Table
 * reports are posted to io_, so sending and the connection's state stay with that context.
 * Messages coming the other way place or remove seat tickets in the server's seat book. A closed
 * connection arms a timer that dials again, until Stop.
 */
#include "server/lobby_link.h"

#include <cstdio>

#include "lobby/wire/lobby_codes.h"
#include "lobby/wire/seat_holder.h"
#include "platform/profile.h"
#include "server/game_server.h"

namespace kelt::server {

namespace {
constexpr const char* kSection = "LOBBY";

// Two digits make one byte, high nibble first: "4f" gives 4 << 4 | 15 = 79. An odd length or a
// non-hex character gives false, and out may then hold the bytes decoded so far.
bool HexToBytes(const std::string& hex, std::string* out) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    out->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const auto nibble = [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                   : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                   : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                               : -1;
        };
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out->push_back(static_cast<char>(hi << 4 | lo));
    }
    return true;
}

}  // namespace

// Three outcomes: an empty optional when no Host is set, a failure naming the bad key, or a
// complete config.
platform::Result<std::optional<LobbyLinkConfig>> LoadLobbyLinkConfig(const std::string& path) {
    using platform::GetPrivateProfileInt;
    using platform::GetPrivateProfileString;
    LobbyLinkConfig config;
    LobbyLinkConfig* c = &config;
    c->host = GetPrivateProfileString(kSection, "Host", "", path, 1024);
    if (c->host.empty()) {
        return std::optional<LobbyLinkConfig>();
    }
    // The field's present value is passed as the default, here and for the other keys that have
    // one.
    c->port = GetPrivateProfileInt(kSection, "Port", c->port, path);
    c->fingerprint = GetPrivateProfileString(kSection, "Fingerprint", "", path, 1024);
    c->secretHex = GetPrivateProfileString(kSection, "Secret", "", path, 1024);
    c->publicHost = GetPrivateProfileString(kSection, "PublicHost", "", path);
    c->roomName = GetPrivateProfileString(kSection, "RoomName", c->roomName, path);
    c->areaName = GetPrivateProfileString(kSection, "AreaName", c->areaName, path);
    c->reconnectMs = GetPrivateProfileInt(kSection, "ReconnectMs", c->reconnectMs, path);
    c->keepalive.idleSeconds =
        GetPrivateProfileInt(kSection, "KeepIdleSeconds", c->keepalive.idleSeconds, path);
    c->keepalive.intervalSeconds =
        GetPrivateProfileInt(kSection, "KeepIntervalSeconds", c->keepalive.intervalSeconds, path);
    c->keepalive.count = GetPrivateProfileInt(kSection, "KeepCount", c->keepalive.count, path);
    std::string bytes;
    // 32 digits are 16 bytes; 33 pass the length test but fail in HexToBytes as odd. The decoded
    // bytes serve only as a check here: the config keeps the hex, and OnReady decodes it again.
    if (c->secretHex.size() < 32 || !HexToBytes(c->secretHex, &bytes)) {
        return platform::Status::Fail("LOBBY/Secret must be at least 32 hex digits");
    }
    if (c->fingerprint.empty()) {
        return platform::Status::Fail(
            "LOBBY/Fingerprint (the lobby certificate's SHA-256) is missing");
    }
    lobby::wire::LobbyEndpoint endpoint;
    if (const platform::Status listed =
            lobby::wire::ParseLobbyList(c->host, c->port, c->fingerprint, &endpoint);
        !listed) {
        return listed.Within("LOBBY/Host and LOBBY/Fingerprint");
    }
    // The parsed endpoint replaces the raw profile text, because the dialer is built from these
    // fields.
    c->host = endpoint.host;
    c->port = endpoint.port;
    c->fingerprint = endpoint.fingerprint;
    c->alternates = std::move(endpoint.alternates);
    return std::optional<LobbyLinkConfig>(std::move(config));
}

// Members are initialised in the order the class declares them, so config_ has to be declared
// before dialer_, which reads it. The port is taken once, here, and is 0 until the server has set
// it, so the link must be built after that.
CLobbyLink::CLobbyLink(asio::io_context& io, CGameServer& server, LobbyLinkConfig config,
                       CUserStore& store)
    : io_(io),
      gameServer_(server),
      server_(server.Config()),
      serverPort_(server.Port()),
      config_(std::move(config)),
      store_(store),
      dialer_(io, {config_.host, config_.port, config_.fingerprint, config_.keepalive,
                   config_.alternates}),
      retry_(io) {
    if (config_.publicHost.empty()) {
        config_.publicHost = server_.address;
    }
}

CLobbyLink::~CLobbyLink() {
    Stop();
}

void CLobbyLink::Start() {
    gameServer_.SetTableListener(this);
    Dial();
}

// The listener goes first, so that no table reports to a link that is ending. stopped_ is set
// before the dialer closes, so that an OnClosed caused by it arms no new retry.
void CLobbyLink::Stop() {
    gameServer_.SetTableListener(nullptr);
    stopped_ = true;
    retry_.cancel();
    dialer_.Close();
}

void CLobbyLink::Dial() {
    if (stopped_) {
        return;
    }
    lobby::wire::CWireConnection::Handlers h;
    h.onReady = [this] { OnReady(); };
    h.onMessage = [this](lobby::wire::Envelope&& e) { OnMessage(std::move(e)); };
    h.onClosed = [this](const std::string& why) { OnClosed(why); };
    dialer_.Connect(std::move(h));
}

// The hello must go out before the tickets and table states, since it tells the lobby which room
// they belong to.
void CLobbyLink::OnReady() {
    lobby::wire::Envelope e;
    auto* hello = e.mutable_server_hello();
    std::string secret;
    HexToBytes(config_.secretHex, &secret);
    hello->set_secret(secret);
    hello->set_room_id(server_.roomId);
    hello->set_room_name(config_.roomName);
    hello->set_area_name(config_.areaName);
    hello->set_host(config_.publicHost);
    hello->set_port(serverPort_);
    hello->set_certificate_sha256(gameServer_.CertificateSha256());
    hello->set_tables(server_.tables);
    hello->set_room_options(server_.roomOptions);
    hello->set_room_flags(server_.randomSeats != 0 ? 1 : 0);
    dialer_.Connection()->Send(e);
    // A lobby that restarted learns its tables from us, and what they show.
    SendHeldTickets();
    // The states come back later through OnTableState, which posts them to io_, so they follow the
    // hello and the tickets.
    gameServer_.ReportTableStates();
    if (!lastError_.empty()) {
        std::printf("kelt-server: lobby %s:%d reached again\n", dialer_.Current().host.c_str(),
                    dialer_.Current().port);
        std::fflush(stdout);
        lastError_.clear();
    }
}

// A message is dropped, not queued, while no connection is open; OnReady tells the tickets and
// states afresh.
void CLobbyLink::Send(const lobby::wire::Envelope& e) {
    if (!stopped_ && dialer_.Connection() && dialer_.Connection()->IsOpen()) {
        dialer_.Connection()->Send(e);
    }
}

void CLobbyLink::SendHeldTickets() {
    for (const SeatTicket& t : gameServer_.Seats().Tickets()) {
        UserRecord user;
        if (t.secret == SeatSecret{} || !store_.FindUser(t.user_id, &user)) {
            continue;
        }
        lobby::wire::Envelope e;
        auto* held = e.mutable_held_ticket();
        lobby::wire::FillSeatHolder(user, held->mutable_user());
        // Chair and watcher mark come from the ticket, so they are set after the holder is filled
        // from the user record.
        held->mutable_user()->set_chair_no(t.chair_no);
        held->mutable_user()->set_watcher(t.watcher != 0);
        held->set_table_no(t.table_no);
        held->set_seat_secret(std::string(t.secret.begin(), t.secret.end()));
        Send(e);
    }
}

// The state is copied into the handler, as it runs after this call has returned. The weak pointer
// is tested before any member is touched, which works only if the link is destroyed on io_'s
// thread.
void CLobbyLink::OnTableState(const TableState& state) {
    asio::post(io_, [this, weak = std::weak_ptr<int>(alive_), state] {
        if (weak.expired()) {
            return;
        }
        lobby::wire::Envelope e;
        auto* t = e.mutable_table_state();
        t->set_table_no(state.tableNo);
        t->set_playing(state.playing);
        for (int32_t id : state.readyUserIds) {
            t->add_ready_user_ids(id);
        }
        for (const UserRecord& u : state.players) {
            lobby::wire::FillSeatHolder(u, t->add_players());
        }
        Send(e);
    });
}

// Told on this thread, where the lobby's tickets are placed: a ticket placed again since the
// table ended the old one stands, and the lobby keeps that seat.
void CLobbyLink::OnTicketEnded(int32_t userId) {
    asio::post(io_, [this, weak = std::weak_ptr<int>(alive_), userId] {
        if (weak.expired() || gameServer_.Seats().Find(userId)) {
            return;
        }
        lobby::wire::Envelope e;
        e.mutable_ticket_gone()->set_user_id(userId);
        Send(e);
    });
}

void CLobbyLink::OnSeatsMoved(const std::vector<SeatMove>& moves) {
    asio::post(io_, [this, weak = std::weak_ptr<int>(alive_), moves] {
        if (weak.expired()) {
            return;
        }
        lobby::wire::Envelope e;
        for (const SeatMove& m : moves) {
            // Each pass adds to the same submessage, so all the moves reach the lobby in one
            // envelope.
            auto* move = e.mutable_seats_moved()->add_moves();
            move->set_user_id(m.userId);
            move->set_table_no(m.tableNo);
            move->set_chair_no(m.chairNo);
        }
        Send(e);
    });
}

void CLobbyLink::OnMessage(lobby::wire::Envelope&& e) {
    if (e.has_place_ticket()) {
        const auto& t = e.place_ticket();
        // Tables run from 0 to tables - 1 and chairs from 0 to 4. The exact secret size matters to
        // the copy below, which fills a fixed-size array. A ticket that fails is dropped without a
        // reply.
        if (t.user_id() <= 0 || t.table_no() < 0 || t.table_no() >= server_.tables ||
            t.chair_no() < 0 || t.chair_no() > 4 || t.name().empty() || t.name().size() > 64 ||
            t.seat_secret().size() != SeatSecret{}.size()) {
            return;  // a ticket without its secret would admit nobody
        }
        UserRecord initial;
        initial.user_id = t.user_id();
        initial.name = t.name();
        initial.silver = server_.startSilver;
        UserRecord user;
        SeatTicket ticket{t.user_id(), server_.roomId, t.table_no(), t.chair_no(),
                          t.watcher() ? 1 : 0};
        std::copy(t.seat_secret().begin(), t.seat_secret().end(), ticket.secret.begin());
        lobby::wire::Envelope reply;
        // Both outcomes carry the request's id, so the lobby can match the answer to its ticket.
        reply.set_request_id(e.request_id());
        // The user comes first: if the store fails, no ticket is placed.
        if (!store_.EnsureUser(initial, &user) || !gameServer_.Seats().Place(ticket)) {
            // The lobby frees the seat and tells the hall, which would otherwise wait for it.
            std::fprintf(stderr, "kelt-server: cannot store the seat ticket of user %d\n",
                         t.user_id());
            reply.mutable_reply()->set_code(lobby::kReplySeatNotStored);
            reply.mutable_reply()->set_text("the room's server cannot store the seat");
            Send(reply);
            return;
        }
        lobby::wire::FillSeatHolder(user, reply.mutable_standing()->mutable_user());
        Send(reply);
    } else if (e.has_remove_ticket()) {
        gameServer_.Seats().RemoveLater(e.remove_ticket().user_id());
    }
}

void CLobbyLink::OnClosed(const std::string& why) {
    if (stopped_) {
        return;
    }
    // A repeated reason is printed once, however many retries fail with it, until OnReady clears
    // it.
    if (why != lastError_) {
        std::fprintf(stderr, "kelt-server: lobby %s:%d: %s; dialling again\n",
                     dialer_.Current().host.c_str(), dialer_.Current().port, why.c_str());
        lastError_ = why;
    }
    retry_.expires_after(std::chrono::milliseconds(config_.reconnectMs));
    retry_.async_wait([this](const asio::error_code& ec) {
        // Stop cancels the wait, which then ends with an error and does not dial.
        if (!ec) {
            Dial();
        }
    });
}

}  // namespace kelt::server
