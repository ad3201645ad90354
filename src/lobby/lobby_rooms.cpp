// Rooms announced by the game servers, their tables, and the seats the halls take.
#include <sodium.h>

#include <cstdio>

#include "lobby/lobby_service.h"
#include "lobby/wire/lobby_codes.h"

namespace kelt::lobby {

namespace {
constexpr int kMaxTables = 500;
constexpr size_t kSeatSecretBytes = 16;

std::string NewSeatSecret() {
    std::string secret(kSeatSecretBytes, '\0');
    randombytes_buf(secret.data(), secret.size());
    return secret;
}
constexpr size_t kMaxWatchers = 16;
const char* const kBotNames[] = {"电脑甲", "电脑乙", "电脑丙", "电脑丁", "电脑戊"};
}  // namespace

void CLobbyService::OnServerHello(uint64_t peerId, const wire::ServerHello& m) {
    Peer* peer = FindPeer(peerId);
    const std::string& secret = m.secret();
    const bool secretOk = !serverSecret_.empty() && secret.size() == serverSecret_.size() &&
                          sodium_memcmp(secret.data(), serverSecret_.data(), secret.size()) == 0;
    if (!secretOk || m.room_id() <= 0 || m.tables() <= 0 || m.tables() > kMaxTables ||
        m.port() <= 0 || m.port() > 65535 || m.host().empty()) {
        peer->conn->Close("server not admitted", true);
        return;
    }
    // A server that comes back (or a second one for the room) takes the room over.
    if (rooms_.count(m.room_id()) != 0) {
        const uint64_t old = rooms_[m.room_id()].peerId;
        DropRoom(m.room_id());
        if (Peer* p = FindPeer(old)) {
            p->conn->Close("room taken over", true);
        }
    }
    peer = FindPeer(peerId);
    if (peer == nullptr) {
        return;
    }
    peer->kind = Peer::Kind::kServer;
    peer->roomId = m.room_id();
    Room& room = rooms_[m.room_id()];
    room.hello = m;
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
    for (auto p = pendingTickets_.begin(); p != pendingTickets_.end();) {
        p = p->second.roomId == roomId ? pendingTickets_.erase(p) : std::next(p);
    }
}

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
                players += o.userId != 0 ? 1 : 0;
            }
            watchers += static_cast<int>(t.watchers.size());
        }
        r->set_players(players);
        r->set_watchers(watchers);
    }
    Send(peerId, e);
}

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
            }
        }
    }
    Send(peerId, e);
}

void CLobbyService::PlaceTicket(Room& room, const Occupant& o, int32_t tableNo, int32_t chairNo,
                                bool watcher) {
    const uint32_t rid = nextTicketRequest_++;
    pendingTickets_[rid] = {room.hello.room_id(), o.userId};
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
}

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

void CLobbyService::OnSit(uint64_t peerId, uint32_t rid, Session& s, int32_t roomId,
                          int32_t tableNo, int32_t chairNo, bool watcher) {
    if (s.seat.taken) {
        Reply(peerId, rid, kReplyAlreadySeated, "stand up first");
        return;
    }
    const auto it = rooms_.find(roomId);
    if (it == rooms_.end() || tableNo < 0 ||
        tableNo >= static_cast<int32_t>(it->second.tables.size()) || chairNo < 0 || chairNo > 4) {
        Reply(peerId, rid, kReplyNoSuchRoom, "no such room, table or chair");
        return;
    }
    Room& room = it->second;
    Table& table = room.tables[static_cast<size_t>(tableNo)];
    Occupant o;
    o.userId = s.userId;
    o.name = s.name;
    o.watchedChair = chairNo;
    o.secret = NewSeatSecret();
    if (watcher) {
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
    s.seat = {true, roomId, tableNo, chairNo, watcher};
    PlaceTicket(room, o, tableNo, chairNo, watcher);
    Reply(peerId, rid, kReplyOk, "");
}

void CLobbyService::OnFillWithBots(uint64_t peerId, uint32_t rid, Session& s) {
    if (!s.seat.taken || s.seat.watcher) {
        Reply(peerId, rid, kReplyNotSeated, "sit down first");
        return;
    }
    Room& room = rooms_[s.seat.roomId];
    Table& table = room.tables[static_cast<size_t>(s.seat.tableNo)];
    int added = 0;
    for (int c = 0; c < 5; ++c) {
        Occupant& chair = table.chairs[static_cast<size_t>(c)];
        if (chair.userId != 0) {
            continue;
        }
        chair.userId = BotUserId(s.seat.roomId, s.seat.tableNo, c);
        chair.name = kBotNames[c];
        chair.bot = true;
        chair.ownerUserId = s.userId;
        chair.watchedChair = c;
        chair.secret = NewSeatSecret();
        PlaceTicket(room, chair, s.seat.tableNo, c, false);
        ++added;
    }
    s.pendingBots += added;
    Reply(peerId, rid, added > 0 ? kReplyOk : kReplyTableFull, added > 0 ? "" : "no empty chair");
}

void CLobbyService::OnStanding(uint64_t peerId, uint32_t rid, const wire::Standing& m) {
    const auto pending = pendingTickets_.find(rid);
    Peer* peer = FindPeer(peerId);
    if (pending == pendingTickets_.end() || peer == nullptr ||
        pending->second.roomId != peer->roomId) {
        return;
    }
    const PendingTicket ticket = pending->second;
    pendingTickets_.erase(pending);
    Room& room = rooms_[ticket.roomId];
    for (size_t t = 0; t < room.tables.size(); ++t) {
        Occupant* o = FindOccupant(room, static_cast<int32_t>(t), ticket.userId);
        if (o == nullptr) {
            continue;
        }
        o->placed = true;
        o->standing = m.user();
        o->standing.set_user_id(o->userId);
        o->standing.set_name(o->name);
        o->standing.set_bot(o->bot);
        SendRoster(room, static_cast<int32_t>(t));
        if (o->bot) {
            auto owner = sessions_.find(o->ownerUserId);
            if (owner != sessions_.end() && --owner->second.pendingBots == 0 &&
                owner->second.peerId != 0) {
                // Every computer chair is placed: the owner's hall starts them.
                wire::Envelope e;
                auto* bots = e.mutable_start_bots();
                for (int c = 0; c < 5; ++c) {
                    const Occupant& b = room.tables[t].chairs[static_cast<size_t>(c)];
                    if (b.bot && b.ownerUserId == o->ownerUserId) {
                        auto* seat = bots->add_bots();
                        seat->set_user_id(b.userId);
                        seat->set_name(b.name);
                        seat->set_chair_no(c);
                        seat->set_seat_secret(b.secret);
                    }
                }
                Send(owner->second.peerId, e);
            }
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
    r->set_server_host(room.hello.host());
    r->set_server_port(room.hello.port());
    r->set_table_no(tableNo);
    r->set_room_options(room.hello.room_options());
    r->set_room_flags(room.hello.room_flags());
    std::vector<int32_t> to;
    const auto add = [&](const Occupant& o, int32_t chair, bool watcher) {
        if (o.userId == 0 || !o.placed) {
            return;
        }
        wire::SeatHolder* h = r->add_seats();
        *h = o.standing;
        h->set_chair_no(chair);
        h->set_watcher(watcher);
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
    for (int32_t userId : to) {
        const auto s = sessions_.find(userId);
        const Occupant* o = FindOccupant(room, tableNo, userId);
        if (s != sessions_.end() && s->second.peerId != 0 && o != nullptr) {
            r->set_seat_secret(o->secret);
            Send(s->second.peerId, e);
        }
    }
}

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
    wire::Envelope e;
    e.mutable_remove_ticket()->set_user_id(s.userId);
    Send(room.peerId, e);
    SendRoster(room, seat.tableNo);
}

}  // namespace kelt::lobby
