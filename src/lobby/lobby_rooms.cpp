// Rooms announced by the game servers, their tables, and the seats the halls take.
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "lobby/lobby_service.h"
#include "lobby/wire/lobby_codes.h"
#include "strategy/computer_player.h"

namespace kelt::lobby {

namespace {
// Upper bound on the tables a server may announce; OnServerHello refuses more before it sizes the
// room's table vector from that number.
constexpr int kMaxTables = 500;
// Length in raw bytes of a seat secret. OnHeldTicket accepts only secrets of exactly this length,
// so changing it turns away tickets that servers stored under the old length.
constexpr size_t kSeatSecretBytes = 16;

// Gives raw random bytes, not text: a zero byte may occur anywhere, so the secret must travel with
// its length and never as a C string.
std::string NewSeatSecret() {
    std::string secret(kSeatSecretBytes, '\0');
    randombytes_buf(secret.data(), secret.size());
    return secret;
}

// The server's word on a user's standing, under the lobby's own id, name and computer flag;
// true when it changed what the lobby held.
bool TakeStanding(const wire::SeatHolder& from, int32_t userId, const std::string& name, bool bot,
                  wire::SeatHolder* standing) {
    // Starts from the server's message and overwrites the three fields that the lobby decides, so
    // a server cannot rename a player or pass a computer player off as a human.
    wire::SeatHolder fresh = from;
    fresh.set_user_id(userId);
    fresh.set_name(name);
    fresh.set_bot(bot);
    // Comparing the serialized messages takes in every field without naming them, so a field added
    // to SeatHolder later counts as a change too.
    if (fresh.SerializeAsString() == standing->SerializeAsString()) {
        return false;
    }
    *standing = std::move(fresh);
    return true;
}
// Watchers allowed per table, counted over all its chairs together. OnSit and OnHeldTicket both
// keep to it.
constexpr size_t kMaxWatchers = 16;
// Indexed by chair number, one name for each of the five chairs, so the computer players at one
// table have different names.
const char* const kBotNames[] = {"电脑甲", "电脑乙", "电脑丙", "电脑丁", "电脑戊"};
}  // namespace

// Admits a game server and makes its room. The room starts with empty tables; seats the server
// still holds from before come in afterwards through OnHeldTicket.
void CLobbyService::OnServerHello(uint64_t peerId, const wire::ServerHello& m) {
    Peer* peer = FindPeer(peerId);
    const std::string& secret = m.secret();
    // With no secret configured, no server is admitted. The lengths are compared first because
    // sodium_memcmp reads the same number of bytes from both buffers.
    const bool secretOk = !serverSecret_.empty() && secret.size() == serverSecret_.size() &&
                          sodium_memcmp(secret.data(), serverSecret_.data(), secret.size()) == 0;
    // Later code relies on these ranges: the table count becomes a vector size, and host and port
    // are passed on to the halls in every roster.
    if (!secretOk || m.room_id() <= 0 || m.tables() <= 0 || m.tables() > kMaxTables ||
        m.port() <= 0 || m.port() > 65535 || m.host().empty()) {
        peer->conn->Close("server not admitted", true);
        return;
    }
    // A server that comes back (or a second one for the room) takes the room over.
    if (rooms_.count(m.room_id()) != 0) {
        // Copied out before DropRoom erases the room that holds it; the old server's connection is
        // found by this id afterwards.
        const uint64_t old = rooms_[m.room_id()].peerId;
        DropRoom(m.room_id());
        if (Peer* p = FindPeer(old)) {
            p->conn->Close("room taken over", true);
        }
    }
    // Looked up afresh, because closing the old server's connection may have changed the peers,
    // and that connection can be this very one if a server says hello twice.
    peer = FindPeer(peerId);
    if (peer == nullptr) {
        return;
    }
    peer->kind = Peer::Kind::kServer;
    peer->roomId = m.room_id();
    Room& room = rooms_[m.room_id()];
    room.hello = m;
    // The hello is kept as long as the room is, and nothing needs the secret after admission.
    room.hello.clear_secret();
    room.peerId = peerId;
    room.tables.assign(static_cast<size_t>(m.tables()), Table{});
    if (config_.verbose) {
        std::printf("kelt-lobby: room %d \"%s\" at %s:%d, %d tables\n", m.room_id(),
                    m.room_name().c_str(), m.host().c_str(), m.port(), m.tables());
        std::fflush(stdout);
    }
    Reply(peerId, 0, kReplyOk, "");
}

// The players seated there lose their chairs with the room; their halls hear it.
void CLobbyService::DropRoom(int32_t roomId) {
    const auto it = rooms_.find(roomId);
    if (it == rooms_.end()) {
        return;
    }
    // Sessions without a connected hall (peerId 0) lose their seat as well, only without a
    // message.
    for (auto& [userId, s] : sessions_) {
        if (s.seat.taken && s.seat.roomId == roomId) {
            s.seat = Seat{};
            s.pendingBots = 0;
            if (s.peerId != 0) {
                Reply(s.peerId, 0, kReplyServerGone, "the room's server has gone");
            }
        }
    }
    rooms_.erase(it);
    // Answers are matched by request id and room id only. A ticket left here could be matched to
    // the next room under the same id, or let rooms_[ticket.roomId] create an empty room.
    for (auto p = pendingTickets_.begin(); p != pendingTickets_.end();) {
        p = p->second.roomId == roomId ? pendingTickets_.erase(p) : std::next(p);
    }
}

// Lists every room with its head counts, added up afresh on each request.
void CLobbyService::OnListRooms(uint64_t peerId, uint32_t rid) {
    wire::Envelope e;
    e.set_request_id(rid);
    auto* list = e.mutable_room_list();
    for (const auto& [id, room] : rooms_) {
        auto* r = list->add_rooms();
        r->set_room_id(id);
        r->set_name(room.hello.room_name());
        r->set_tables(room.hello.tables());
        int players = 0;
        int watchers = 0;
        for (const Table& t : room.tables) {
            for (const Occupant& o : t.chairs) {
                // Computer players count too, and so do seats the server has not confirmed yet: a
                // chair counts once it has a user id.
                players += o.userId != 0 ? 1 : 0;
            }
            watchers += static_cast<int>(t.watchers.size());
        }
        r->set_players(players);
        r->set_watchers(watchers);
    }
    Send(peerId, e);
}

// Describes every table of one room. Empty chairs are left out, so a reader must go by chair_no
// and not by the position in the list.
void CLobbyService::OnListTables(uint64_t peerId, uint32_t rid, int32_t roomId) {
    const auto it = rooms_.find(roomId);
    if (it == rooms_.end()) {
        Reply(peerId, rid, kReplyNoSuchRoom, "no such room");
        return;
    }
    wire::Envelope e;
    e.set_request_id(rid);
    auto* list = e.mutable_room_tables();
    list->set_room_id(roomId);
    for (size_t t = 0; t < it->second.tables.size(); ++t) {
        const Table& table = it->second.tables[t];
        auto* summary = list->add_tables();
        summary->set_table_no(static_cast<int32_t>(t));
        summary->set_watchers(static_cast<int32_t>(table.watchers.size()));
        summary->set_playing(table.playing);
        for (const Occupant& w : table.watchers) {
            summary->add_watcher_names(w.name);
        }
        for (int c = 0; c < 5; ++c) {
            const Occupant& o = table.chairs[static_cast<size_t>(c)];
            if (o.userId != 0) {
                auto* chair = summary->add_chairs();
                chair->set_chair_no(c);
                chair->set_user_id(o.userId);
                chair->set_name(o.name);
                chair->set_bot(o.bot);
                chair->set_ready(o.ready);
            }
        }
    }
    Send(peerId, e);
}

// Asks the room's server to store a seat and remembers the question until OnStanding or
// OnTicketRefused takes the answer. It returns the remembered entry so that the caller can fill in
// hallRequest, the hall's own request id, which a later refusal is sent under.
CLobbyService::PendingTicket& CLobbyService::PlaceTicket(Room& room, const Occupant& o,
                                                         int32_t tableNo, int32_t chairNo,
                                                         bool watcher) {
    const uint32_t rid = nextTicketRequest_++;
    PendingTicket& pending = pendingTickets_[rid];
    // The secret is kept so that a refusal can be told apart from one for an earlier seat of the
    // same user. The last field, hallRequest, is 0 until the caller sets it.
    pending = {room.hello.room_id(), o.userId, o.secret, 0};
    wire::Envelope e;
    e.set_request_id(rid);
    auto* t = e.mutable_place_ticket();
    t->set_user_id(o.userId);
    t->set_name(o.name);
    t->set_table_no(tableNo);
    t->set_chair_no(chairNo);
    t->set_watcher(watcher);
    t->set_seat_secret(o.secret);
    Send(room.peerId, e);
    return pending;
}

// Looks through the chairs first, then the watchers; null when the table number is out of range or
// the user is not there. Empty chairs have user id 0, so asking for 0 finds an empty chair. The
// pointer lasts only until the table's watchers change or the chair is reassigned.
CLobbyService::Occupant* CLobbyService::FindOccupant(Room& room, int32_t tableNo, int32_t userId) {
    if (tableNo < 0 || tableNo >= static_cast<int32_t>(room.tables.size())) {
        return nullptr;
    }
    Table& t = room.tables[static_cast<size_t>(tableNo)];
    for (Occupant& o : t.chairs) {
        if (o.userId == userId) {
            return &o;
        }
    }
    for (Occupant& o : t.watchers) {
        if (o.userId == userId) {
            return &o;
        }
    }
    return nullptr;
}

// Seats a player or a watcher. The lobby books the place and answers the hall at once, then the
// server confirms or refuses the ticket; until it confirms, the occupant is not placed and appears
// in no roster.
void CLobbyService::OnSit(uint64_t peerId, uint32_t rid, Session& s, int32_t roomId,
                          int32_t tableNo, int32_t chairNo, bool watcher) {
    const auto it = rooms_.find(roomId);
    // One seat per session: asking again for exactly the held place is answered with success and a
    // fresh roster, while any other place is refused until he stands up.
    if (s.seat.taken) {
        const Seat& held = s.seat;
        if (held.roomId == roomId && held.tableNo == tableNo && held.chairNo == chairNo &&
            held.watcher == watcher && it != rooms_.end()) {
            // A hall taking back the seat it holds (after a lobby restart): it is still his.
            Reply(peerId, rid, kReplyOk, "");
            SendRoster(it->second, tableNo);
            return;
        }
        Reply(peerId, rid, kReplyAlreadySeated, "stand up first");
        return;
    }
    // Chairs run from 0 to 4. For a watcher chairNo is the chair he watches, so it must be in
    // range as well.
    if (it == rooms_.end() || tableNo < 0 ||
        tableNo >= static_cast<int32_t>(it->second.tables.size()) || chairNo < 0 || chairNo > 4) {
        Reply(peerId, rid, kReplyNoSuchRoom, "no such room, table or chair");
        return;
    }
    Room& room = it->second;
    Table& table = room.tables[static_cast<size_t>(tableNo)];
    // His own seat, learnt from the server while he was logged out: he takes it back.
    Occupant* held = nullptr;
    if (!watcher && table.chairs[static_cast<size_t>(chairNo)].userId == s.userId) {
        held = &table.chairs[static_cast<size_t>(chairNo)];
    }
    // A watcher gets his old place back only if he asks for the same watched chair; with another
    // chair he goes on as a newcomer.
    for (Occupant& w : table.watchers) {
        if (watcher && w.userId == s.userId && w.watchedChair == chairNo) {
            held = &w;
        }
    }
    // The server already holds this ticket, so no new one is sent and the old secret stays valid;
    // the roster brings it to the hall. Clearing orphan also keeps FreeOrphans from freeing the
    // seat.
    if (held != nullptr && held->orphan) {
        held->orphan = false;
        s.seat = {true, roomId, tableNo, chairNo, watcher};
        Reply(peerId, rid, kReplyOk, "");
        SendRoster(room, tableNo);
        return;
    }
    Occupant o;
    o.userId = s.userId;
    o.name = s.name;
    o.watchedChair = chairNo;
    o.secret = NewSeatSecret();
    if (watcher) {
        // A watcher looks over somebody's shoulder, so an empty chair cannot be watched. A
        // computer player's chair can, since it has a user id.
        if (table.chairs[static_cast<size_t>(chairNo)].userId == 0) {
            Reply(peerId, rid, kReplyNotSeated, "nobody sits in that chair");
            return;
        }
        if (table.watchers.size() >= kMaxWatchers) {
            Reply(peerId, rid, kReplyTableFull, "the table has enough watchers");
            return;
        }
        table.watchers.push_back(o);
    } else {
        Occupant& chair = table.chairs[static_cast<size_t>(chairNo)];
        if (chair.userId != 0) {
            Reply(peerId, rid, kReplyChairTaken, "the chair is taken");
            return;
        }
        chair = o;
    }
    // Set before the server has answered, so that a second request finds the session seated.
    // OnTicketRefused takes it back if the server cannot store the ticket.
    s.seat = {true, roomId, tableNo, chairNo, watcher};
    // The hall's request id goes with the ticket, so that a refusal after the success below can
    // still be matched to this request.
    PlaceTicket(room, o, tableNo, chairNo, watcher).hallRequest = rid;
    Reply(peerId, rid, kReplyOk, "");
}

// Puts computer players into every empty chair at the asker's table and takes over those that
// nobody runs. His hall runs them, so he must sit in a chair himself; watching is not enough.
void CLobbyService::OnFillWithBots(uint64_t peerId, uint32_t rid, Session& s,
                                   const wire::FillWithBots& request) {
    if (!s.seat.taken || s.seat.watcher) {
        Reply(peerId, rid, kReplyNotSeated, "sit down first");
        return;
    }
    // A request without a level gets Medium; a word that ParseLevel does not know is refused
    // before any chair is touched.
    strategy::Level level = strategy::Level::Medium;
    if (!request.level().empty() && !strategy::ParseLevel(request.level(), level)) {
        Reply(peerId, rid, kReplyBadRequest, "unknown level");
        return;
    }
    Room& room = rooms_[s.seat.roomId];
    Table& table = room.tables[static_cast<size_t>(s.seat.tableNo)];
    int added = 0;
    int adopted = 0;
    for (int c = 0; c < 5; ++c) {
        Occupant& chair = table.chairs[static_cast<size_t>(c)];
        if (chair.bot && chair.orphan) {
            // Learnt from the server after a lobby restart: the hall asking again runs them.
            chair.orphan = false;
            chair.ownerUserId = s.userId;
            ++adopted;
        }
        // Passes over people, computer players already seated, and those just adopted above:
        // adopted ones keep their id, name, level and secret.
        if (chair.userId != 0) {
            continue;
        }
        // Made from room, table and chair, so the id belongs to the place. OnHeldTicket later
        // recognises a computer player by its id alone.
        chair.userId = BotUserId(s.seat.roomId, s.seat.tableNo, c);
        // The name shows the level, so that the players see whom they meet.
        chair.name = std::string(kBotNames[c]) + strategy::LevelName(level);
        chair.bot = true;
        chair.botLevel = strategy::LevelWord(level);
        chair.ownerUserId = s.userId;
        chair.watchedChair = c;
        chair.secret = NewSeatSecret();
        PlaceTicket(room, chair, s.seat.tableNo, c, false).hallRequest = rid;
        ++added;
    }
    // Counts the tickets still awaiting an answer. With two people seated and three chairs empty,
    // three tickets go out; each confirmation or refusal takes one off, and at 0 SendStartBots
    // starts them all with one message.
    s.pendingBots += added;
    const bool any = added + adopted > 0;
    Reply(peerId, rid, any ? kReplyOk : kReplyTableFull, any ? "" : "no empty chair");
    // With no new ticket there is no answer to wait for, so the adopted ones are started now.
    // Otherwise the last answer starts them along with the new ones, since they have the same
    // owner by then.
    if (added == 0 && adopted > 0) {
        SendStartBots(s, room, s.seat.tableNo);
    }
}

// Every computer chair of the owner is placed: his hall starts them (those it runs already
// go on, their seat files renewed).
void CLobbyService::SendStartBots(Session& owner, Room& room, int32_t tableNo) {
    // Nothing is kept for later when the owner's hall is not connected.
    if (owner.peerId == 0) {
        return;
    }
    const Table& table = room.tables[static_cast<size_t>(tableNo)];
    wire::Envelope e;
    auto* bots = e.mutable_start_bots();
    for (int c = 0; c < 5; ++c) {
        const Occupant& b = table.chairs[static_cast<size_t>(c)];
        // Selected by owner, so that each hall gets only the secrets of the computer players it
        // runs, even when two players at the table have both added some.
        if (b.bot && b.ownerUserId == owner.userId) {
            auto* seat = bots->add_bots();
            seat->set_user_id(b.userId);
            seat->set_name(b.name);
            seat->set_chair_no(c);
            seat->set_seat_secret(b.secret);
            seat->set_level(b.botLevel);
        }
    }
    Send(owner.peerId, e);
}

// Matches a server's answer to the ticket it was asked about and removes it, so each ticket is
// answered once. An unknown id, or one that belongs to another room's server, gives nothing and
// leaves the waiting ticket in place.
std::optional<CLobbyService::PendingTicket> CLobbyService::TakeAnsweredTicket(uint64_t peerId,
                                                                              uint32_t rid) {
    const auto pending = pendingTickets_.find(rid);
    const Peer* peer = FindPeer(peerId);
    if (pending == pendingTickets_.end() || peer == nullptr ||
        pending->second.roomId != peer->roomId) {
        return std::nullopt;  // not asked of this room's server
    }
    PendingTicket ticket = std::move(pending->second);
    pendingTickets_.erase(pending);
    return ticket;
}

// The server has stored the ticket: the seat becomes placed, enters the rosters and carries the
// server's standing. A ticket records no table, so every table of the room is searched for the
// user.
void CLobbyService::OnStanding(uint64_t peerId, uint32_t rid, const wire::Standing& m) {
    const std::optional<PendingTicket> answered = TakeAnsweredTicket(peerId, rid);
    if (!answered) {
        return;
    }
    const PendingTicket& ticket = *answered;
    Room& room = rooms_[ticket.roomId];
    for (size_t t = 0; t < room.tables.size(); ++t) {
        Occupant* o = FindOccupant(room, static_cast<int32_t>(t), ticket.userId);
        if (o == nullptr) {
            continue;
        }
        // Must come before SendRoster, which leaves out occupants that are not placed and sends
        // them nothing.
        o->placed = true;
        // The result does not matter here: the seat is newly placed, so the roster goes out even
        // if the standing is unchanged.
        TakeStanding(m.user(), o->userId, o->name, o->bot, &o->standing);
        SendRoster(room, static_cast<int32_t>(t));
        if (o->bot) {
            auto owner = sessions_.find(o->ownerUserId);
            if (owner != sessions_.end() && --owner->second.pendingBots == 0) {
                SendStartBots(owner->second, room, static_cast<int32_t>(t));
            }
        }
        return;
    }
}

// The server could not store the ticket: the booking made by OnSit or OnFillWithBots is undone and
// the hall is told. The seat was never placed, so no roster had shown it and none is sent.
void CLobbyService::OnTicketRefused(uint64_t peerId, uint32_t rid) {
    const std::optional<PendingTicket> answered = TakeAnsweredTicket(peerId, rid);
    if (!answered) {
        return;
    }
    const PendingTicket& ticket = *answered;
    Room& room = rooms_[ticket.roomId];
    for (size_t t = 0; t < room.tables.size(); ++t) {
        const Occupant* o = FindOccupant(room, static_cast<int32_t>(t), ticket.userId);
        if (o == nullptr || o->placed || o->secret != ticket.secret) {
            continue;  // a seat taken since under another ticket stays
        }
        // Read now, because o points into the table whose chairs and watchers are cleared next.
        const bool bot = o->bot;
        const int32_t hallUser = bot ? o->ownerUserId : o->userId;
        Table& table = room.tables[t];
        for (Occupant& chair : table.chairs) {
            if (chair.userId == ticket.userId) {
                chair = Occupant{};
            }
        }
        std::erase_if(table.watchers, [&](const Occupant& w) { return w.userId == ticket.userId; });
        const auto s = sessions_.find(hallUser);
        if (s == sessions_.end()) {
            return;
        }
        if (bot) {
            // A refusal counts as an answer too, so one refused ticket does not hold up the
            // others: with three asked and one refused, the remaining two still start. The count
            // may already be 0, since standing up resets it.
            if (s->second.pendingBots > 0 && --s->second.pendingBots == 0) {
                SendStartBots(s->second, room, static_cast<int32_t>(t));  // those placed
            }
        } else if (s->second.seat.taken && s->second.seat.roomId == ticket.roomId &&
                   s->second.seat.tableNo == static_cast<int32_t>(t)) {
            s->second.seat = Seat{};
            s->second.pendingBots = 0;
        }
        // The hall had been told success when it asked; this second reply under the same request
        // id takes that back.
        if (s->second.peerId != 0) {
            Reply(s->second.peerId, ticket.hallRequest, kReplySeatNotStored,
                  bot ? "the room's server cannot store a computer player's seat"
                      : "the room's server cannot store the seat");
        }
        return;
    }
}

// Everyone at the table whose ticket the server holds gets the whole table.
void CLobbyService::SendRoster(Room& room, int32_t tableNo) {
    Table& table = room.tables[static_cast<size_t>(tableNo)];
    wire::Envelope e;
    auto* r = e.mutable_table_roster();
    r->set_room_id(room.hello.room_id());
    r->set_room_name(room.hello.room_name());
    r->set_area_name(room.hello.area_name());
    r->set_server_host(room.hello.host());
    r->set_server_port(room.hello.port());
    r->set_server_certificate_sha256(room.hello.certificate_sha256());
    r->set_table_no(tableNo);
    r->set_room_options(room.hello.room_options());
    r->set_room_flags(room.hello.room_flags());
    r->set_playing(table.playing);
    std::vector<int32_t> to;
    // Adds one placed occupant to the roster and notes people as recipients. The standing is
    // copied in whole, so chair, watcher and ready must be set after it; whatever the server wrote
    // in those fields is replaced by the lobby's own values.
    const auto add = [&](const Occupant& o, int32_t chair, bool watcher) {
        if (o.userId == 0 || !o.placed) {
            return;
        }
        wire::SeatHolder* h = r->add_seats();
        *h = o.standing;
        h->set_chair_no(chair);
        h->set_watcher(watcher);
        h->set_ready(o.ready && !watcher);
        if (!o.bot) {
            to.push_back(o.userId);
        }
    };
    for (int c = 0; c < 5; ++c) {
        add(table.chairs[static_cast<size_t>(c)], c, false);
    }
    for (const Occupant& w : table.watchers) {
        add(w, w.watchedChair, true);
    }
    // Sending starts only after every seat has been added, so each recipient gets the full table.
    // The one envelope is reused, with the secret overwritten each time, so each hall sees only
    // its own player's secret.
    for (int32_t userId : to) {
        const auto s = sessions_.find(userId);
        const Occupant* o = FindOccupant(room, tableNo, userId);
        if (s != sessions_.end() && s->second.peerId != 0 && o != nullptr) {
            r->set_seat_secret(o->secret);
            Send(s->second.peerId, e);
        }
    }
}

// Frees the chairs of one player's computer players and has the server drop their tickets. It
// sends no roster: StandUp and FreeOccupant do so once all their changes are made.
void CLobbyService::RemoveBotsOf(Room& room, int32_t tableNo, int32_t ownerUserId) {
    Table& table = room.tables[static_cast<size_t>(tableNo)];
    for (Occupant& o : table.chairs) {
        if (o.bot && o.ownerUserId == ownerUserId) {
            wire::Envelope e;
            e.mutable_remove_ticket()->set_user_id(o.userId);
            Send(room.peerId, e);
            o = Occupant{};
        }
    }
}

// The player leaves of his own accord. The session is cleared first, so he is free to sit
// elsewhere even if the room has gone; then the table, the server and the others there follow.
void CLobbyService::StandUp(Session& s) {
    const Seat seat = s.seat;
    s.seat = Seat{};
    s.pendingBots = 0;
    const auto it = rooms_.find(seat.roomId);
    if (it == rooms_.end()) {
        return;
    }
    Room& room = it->second;
    Table& table = room.tables[static_cast<size_t>(seat.tableNo)];
    if (seat.watcher) {
        std::erase_if(table.watchers, [&](const Occupant& o) { return o.userId == s.userId; });
    } else {
        table.chairs[static_cast<size_t>(seat.chairNo)] = Occupant{};
        RemoveBotsOf(room, seat.tableNo, s.userId);  // they ran on his hall
    }
    // Sent whether or not the server has confirmed the ticket, so that one still on its way is
    // withdrawn as well.
    wire::Envelope e;
    e.mutable_remove_ticket()->set_user_id(s.userId);
    Send(room.peerId, e);
    SendRoster(room, seat.tableNo);
}

// ---- what the servers tell about their tables

void CLobbyService::OnTableState(uint64_t peerId, const wire::TableState& m) {
    const Peer* peer = FindPeer(peerId);
    const auto it = rooms_.find(peer->roomId);
    if (it == rooms_.end() || m.table_no() < 0 ||
        m.table_no() >= static_cast<int32_t>(it->second.tables.size())) {
        return;
    }
    Table& table = it->second.tables[static_cast<size_t>(m.table_no())];
    // Gathers every difference in this report, so that the table gets at most one roster for it,
    // and none when nothing changed.
    bool changed = table.playing != m.playing();
    table.playing = m.playing();
    for (Occupant& o : table.chairs) {
        // The list is the complete set of ready players: whoever is missing from it is no longer
        // ready, and an empty chair never is.
        const bool ready =
            o.userId != 0 && std::find(m.ready_user_ids().begin(), m.ready_user_ids().end(),
                                       o.userId) != m.ready_user_ids().end();
        changed = changed || ready != o.ready;
        o.ready = ready;
        for (const wire::SeatHolder& p : m.players()) {
            if (o.userId != 0 && o.placed && p.user_id() == o.userId) {
                // TakeStanding must stand to the left of the ||. The other way round, a change
                // already found would skip the call and the new standing would be lost.
                changed = TakeStanding(p, o.userId, o.name, o.bot, &o.standing) || changed;
            }
        }
    }
    if (changed) {
        SendRoster(it->second, m.table_no());
    }
}

// The server ended a ticket by itself, so the seat is freed without a remove_ticket for that user
// in return.
void CLobbyService::OnTicketGone(uint64_t peerId, const wire::TicketGone& m) {
    const Peer* peer = FindPeer(peerId);
    const auto it = rooms_.find(peer->roomId);
    if (it == rooms_.end()) {
        return;
    }
    Room& room = it->second;
    for (size_t t = 0; t < room.tables.size(); ++t) {
        const Occupant* o = FindOccupant(room, static_cast<int32_t>(t), m.user_id());
        // A ticket still on its way to the server is newer than what the server ended.
        if (o != nullptr && o->placed) {
            FreeOccupant(room, static_cast<int32_t>(t), m.user_id());
            return;
        }
    }
}

// The chair (or watcher's place) is free again: the user's hall hears that his seat is gone,
// the others at the table get the new roster.
void CLobbyService::FreeOccupant(Room& room, int32_t tableNo, int32_t userId) {
    // Tells the hall and the table but does not ask the server to drop this user's ticket. Callers
    // whose server still holds it, such as FreeOrphans and OnSeatsMoved, send remove_ticket first.
    Table& table = room.tables[static_cast<size_t>(tableNo)];
    bool human = false;
    for (Occupant& o : table.chairs) {
        if (o.userId == userId) {
            human = !o.bot;
            o = Occupant{};
        }
    }
    // Watchers are always people, so any match here counts as human.
    std::erase_if(table.watchers, [&](const Occupant& o) {
        human = human || o.userId == userId;
        return o.userId == userId;
    });
    if (human) {
        RemoveBotsOf(room, tableNo, userId);  // they ran on his hall
        const auto s = sessions_.find(userId);
        // The session's seat is cleared only if it is at this very table; a seat he has taken
        // elsewhere in the meantime stays.
        if (s != sessions_.end() && s->second.seat.taken &&
            s->second.seat.roomId == room.hello.room_id() && s->second.seat.tableNo == tableNo) {
            s->second.seat = Seat{};
            s->second.pendingBots = 0;
            if (s->second.peerId != 0) {
                wire::Envelope e;
                e.mutable_seat_released()->set_room_id(room.hello.room_id());
                e.mutable_seat_released()->set_table_no(tableNo);
                Send(s->second.peerId, e);
            }
        }
    }
    // Sent last, so that this one roster shows the table without the user and without his computer
    // players.
    SendRoster(room, tableNo);
}

// A server reports a ticket it already holds, after the lobby or the server itself came back. The
// seat is entered as an orphan, confirmed but claimed by nobody, until the player logs in, sits
// down there again, or FreeOrphans gives it up.
void CLobbyService::OnHeldTicket(uint64_t peerId, const wire::HeldTicket& m) {
    const Peer* peer = FindPeer(peerId);
    const auto it = rooms_.find(peer->roomId);
    const wire::SeatHolder& u = m.user();
    if (it == rooms_.end() || m.table_no() < 0 ||
        m.table_no() >= static_cast<int32_t>(it->second.tables.size()) || u.chair_no() < 0 ||
        u.chair_no() > 4 || u.user_id() <= 0 || u.name().empty() ||
        m.seat_secret().size() != kSeatSecretBytes) {
        return;
    }
    Room& room = it->second;
    for (size_t t = 0; t < room.tables.size(); ++t) {
        if (FindOccupant(room, static_cast<int32_t>(t), u.user_id()) != nullptr) {
            return;  // seated here already since the lobby came up: that seat is newer
        }
    }
    Table& table = room.tables[static_cast<size_t>(m.table_no())];
    Occupant o;
    o.userId = u.user_id();
    o.name = u.name();
    // Decided by the range of the id and not by the flag in the server's message, which is
    // overwritten to match.
    o.bot = u.user_id() >= kFirstBotUserId;
    o.placed = true;
    o.orphan = true;
    // FreeOrphans counts the time for taking the seat back from here, not from when the player was
    // last seen.
    o.orphanSince = Clock::now();
    o.watchedChair = u.chair_no();
    o.secret = m.seat_secret();
    o.standing = u;
    o.standing.set_bot(o.bot);
    Occupant& chair = table.chairs[static_cast<size_t>(u.chair_no())];
    // A player needs an empty chair, a watcher an occupied one and fewer than 16 watchers. The
    // order of reports therefore matters: a watcher reported before the player he watches does not
    // fit, and his ticket is removed.
    const bool fits =
        u.watcher() ? chair.userId != 0 && table.watchers.size() < kMaxWatchers : chair.userId == 0;
    if (!fits) {
        // Someone else holds that place now: the old ticket goes.
        wire::Envelope e;
        e.mutable_remove_ticket()->set_user_id(u.user_id());
        Send(room.peerId, e);
        return;
    }
    if (u.watcher()) {
        table.watchers.push_back(o);
    } else {
        chair = o;
    }
    const auto s = sessions_.find(o.userId);
    if (!o.bot && s != sessions_.end() && !s->second.seat.taken) {
        // Logged in before the server was back (or the server came back after a crash while
        // he waited in the room): the seat is his again.
        ClaimHeldSeat(s->second);
    }
    SendRoster(room, m.table_no());
}

// A random-seat room reseated players for the next deal: each goes to his new chair with his
// ticket, secret and mark; the watchers keep the chair they watch. The server's seating wins
// over a chair the lobby had given meanwhile to a ticket the server did not hold yet.
void CLobbyService::OnSeatsMoved(uint64_t peerId, const wire::SeatsMoved& m) {
    const Peer* peer = FindPeer(peerId);
    const auto it = rooms_.find(peer->roomId);
    if (it == rooms_.end()) {
        return;
    }
    Room& room = it->second;
    const auto tables = static_cast<int32_t>(room.tables.size());
    struct Moving {
        Occupant occupant;
        int32_t tableNo;
        int32_t chairNo;
    };
    // Moves are done in two passes: everyone is lifted out first, then set down. If player 7 goes
    // from chair 0 to 1 and player 9 from 1 to 0, moving them one by one would find 9 in chair 1
    // and throw him out.
    std::vector<Moving> moving;
    // Holds the tables left as well as those entered, each once, so every one of them gets a
    // roster when all the moves are done.
    std::set<int32_t> touched;
    for (const wire::SeatMove& move : m.moves()) {
        if (move.table_no() < 0 || move.table_no() >= tables || move.chair_no() < 0 ||
            move.chair_no() > 4) {
            continue;
        }
        // A move names only the destination, so the player is looked for at every table of the
        // room; he may change tables and not just chairs.
        for (int32_t t = 0; t < tables; ++t) {
            for (Occupant& o : room.tables[static_cast<size_t>(t)].chairs) {
                if (o.userId == move.user_id() && o.placed) {
                    moving.push_back({std::move(o), move.table_no(), move.chair_no()});
                    o = Occupant{};
                    touched.insert(t);
                }
            }
        }
    }
    for (Moving& move : moving) {
        Table& table = room.tables[static_cast<size_t>(move.tableNo)];
        // Whoever still sits here was not lifted out by the first pass. His ticket is withdrawn at
        // the server before FreeOccupant tells his hall.
        if (const int32_t displaced = table.chairs[static_cast<size_t>(move.chairNo)].userId;
            displaced != 0) {
            wire::Envelope e;
            e.mutable_remove_ticket()->set_user_id(displaced);
            Send(room.peerId, e);
            FreeOccupant(room, move.tableNo, displaced);
        }
        const int32_t userId = move.occupant.userId;
        table.chairs[static_cast<size_t>(move.chairNo)] = std::move(move.occupant);
        touched.insert(move.tableNo);
        const auto s = sessions_.find(userId);
        // Computer players and orphans have no seated session to correct. For the others the
        // session must follow the chair, or a later StandUp would clear the wrong one.
        if (s != sessions_.end() && s->second.seat.taken &&
            s->second.seat.roomId == room.hello.room_id() && !s->second.seat.watcher) {
            s->second.seat.tableNo = move.tableNo;
            s->second.seat.chairNo = move.chairNo;
        }
    }
    for (int32_t t : touched) {
        SendRoster(room, t);
    }
}

// Gives a session the seat a server reported for its user while nobody claimed it. It searches all
// rooms, chairs before watchers at each table, and takes the first match. It sends nothing, so the
// caller must see to the roster.
bool CLobbyService::ClaimHeldSeat(Session& s) {
    for (auto& [roomId, room] : rooms_) {
        for (size_t t = 0; t < room.tables.size(); ++t) {
            Table& table = room.tables[t];
            for (int c = 0; c < 5; ++c) {
                Occupant& o = table.chairs[static_cast<size_t>(c)];
                if (o.userId == s.userId && o.orphan) {
                    o.orphan = false;
                    s.seat = {true, roomId, static_cast<int32_t>(t), c, false};
                    return true;
                }
            }
            for (Occupant& w : table.watchers) {
                if (w.userId == s.userId && w.orphan) {
                    w.orphan = false;
                    // For a watcher the seat's chair number is the chair he watches, just as OnSit
                    // records it.
                    s.seat = {true, roomId, static_cast<int32_t>(t), w.watchedChair, true};
                    return true;
                }
            }
        }
    }
    return false;
}

// Seats learnt from a server that nobody took back in time: their tickets go.
void CLobbyService::FreeOrphans(Clock::time_point now) {
    const auto keep = std::chrono::seconds(config_.seatKeepSeconds);
    for (auto& [roomId, room] : rooms_) {
        for (size_t t = 0; t < room.tables.size(); ++t) {
            // The ids are collected first, because FreeOccupant resets chairs and erases watchers,
            // which would upset the loops running over them.
            std::vector<int32_t> gone;
            const Table& table = room.tables[t];
            for (const Occupant& o : table.chairs) {
                // Computer players wait here as well and go the same way unless OnFillWithBots
                // adopts them in time. A seat is freed only once strictly more than
                // seatKeepSeconds has passed.
                if (o.userId != 0 && o.orphan && now - o.orphanSince > keep) {
                    gone.push_back(o.userId);
                }
            }
            for (const Occupant& o : table.watchers) {
                if (o.orphan && now - o.orphanSince > keep) {
                    gone.push_back(o.userId);
                }
            }
            for (int32_t userId : gone) {
                // The server still holds the ticket and FreeOccupant does not withdraw it, so that
                // is done here.
                wire::Envelope e;
                e.mutable_remove_ticket()->set_user_id(userId);
                Send(room.peerId, e);
                FreeOccupant(room, static_cast<int32_t>(t), userId);
            }
        }
    }
}

}  // namespace kelt::lobby
