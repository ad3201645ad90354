/*
 * Accepts a room's TCP clients, ties each one to a key and a table, and answers its requests.
 * Accept admits a socket under the connection limits and starts a CClientConnection on the given
 * io_context; OnMessage then moves an entering connection to its table's thread, checks the sender
 * of later requests, passes them to the table and sends the reply. A table stays on one io_context
 * for the server's whole life, so work for it is posted there instead of being locked. The
 * connection maps are shared between threads under connectionsLock_, and the listener under
 * listenerLock_. The constructor starts the table threads, Listen opens the port, and Stop closes
 * everything and joins the threads.
 */
#include "server/game_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "net/address_prefix.h"
#include "net/tls/certificate.h"
#include "platform/gbk.h"
#include "protocol/codes.h"
#include "protocol/records/replies.h"
#include "protocol/records/requests.h"
#include "server/client_connection.h"

namespace kelt::server {

using namespace kelt::protocol;

namespace {
// A client's largest request is a few hundred bytes; this leaves room and stops a bomb early.
constexpr size_t kMaxClientMessage = 64 * 1024;

// The codec is configured while still mutable and then handed out as a pointer to const, so the
// connections sharing it cannot change its settings.
std::shared_ptr<const net::CNxlCodec> MakeCodec(std::span<const uint8_t> key) {
    auto codec = std::make_shared<net::CNxlCodec>(key, 128, net::NXL_CIPHER_AES, 0);
    codec->SetCipherRequired(true);
    codec->SetMaxPlainSize(kMaxClientMessage);
    return codec;
}
}  // namespace

// The codec, the seeds and the seats read the member config_, not the parameter, which has been
// moved from by then. For this config_ must stay declared before them in the class, since members
// are initialised in order of declaration.
CGameServer::CGameServer(asio::io_context& io, ServerConfig config, CUserStore& store)
    : io_(io),
      config_(std::move(config)),
      sharedCodec_(MakeCodec(config_.cipherKey)),
      store_(store),
      acceptor_(io),
      acceptPause_(io),
      seeds_(config_.seed != 0 ? config_.seed : std::random_device{}()),
      seats_(store, config_.roomId) {
    // Zero or less asks for half the hardware threads: 12 of them give 6, and with 4 tables the
    // clamp makes that 4. An unknown hardware count is reported as 0 and ends up as 1. The clamp
    // needs at least one table, or its upper bound would fall below its lower one.
    int threads = config_.threads;
    if (threads <= 0) {
        threads = static_cast<int>(std::thread::hardware_concurrency()) / 2;
    }
    threads = std::clamp(threads, 1, std::min(16, config_.tables));
    if (config_.randomSeats != 0) {
        threads = 1;  // players move between tables: they all live on one thread
    }
    // One thread counts as a shard only when the configuration asks for exactly 1. A count that
    // merely came down to 1, say 4 threads with random seats, leaves shards_ empty, and all tables
    // then run on io_.
    if (threads > 1 || config_.threads == 1) {
        for (int i = 0; i < threads; ++i) {
            shards_.push_back(std::make_unique<Shard>());
        }
    }
    // The shards must be complete by now: TableIo divides by their number, so adding one later
    // would send a table's work to another thread than the one it was built for.
    for (int t = 0; t < config_.tables; ++t) {
        tables_.push_back(std::make_unique<CGameTable>(*this, t, TableIo(t)));
    }
    // The threads start last, when no more tables are added. The captured reference stays good
    // because each Shard is a heap object that does not move when the vector grows.
    for (auto& shard : shards_) {
        shard->thread = std::thread([&io = shard->io] { io.run(); });
    }
}

// Draws one full table from the ready players of all idle tables, gathers them at one table and
// starts it; a call starts at most one deal. It touches the tables directly, without posting, so
// it has to run on the thread that runs them, and random seats keep that to a single one.
void CGameServer::SeatReadyPlayers() {
    struct Ready {
        int32_t table;
        int32_t chair;
    };
    std::vector<Ready> ready;
    for (const auto& t : tables_) {
        if (t->IsIdle()) {
            for (const int32_t chair : t->ReadyChairs()) {
                ready.push_back({t->TableNo(), chair});
            }
        }
    }
    std::mt19937_64 random(NextSeed());
    // A few draws: a draw whose players no table can take in one piece (each candidate still
    // holds someone not drawn) is drawn again.
    for (int attempt = 0; attempt < 8 && ready.size() >= rules::kChairs; ++attempt) {
        // After the shuffle the first kChairs entries are the draw. They are grouped by table to
        // see which table would need the fewest moves.
        std::shuffle(ready.begin(), ready.end(), random);
        std::map<int32_t, std::vector<int32_t>> drawn;
        for (size_t i = 0; i < rules::kChairs; ++i) {
            drawn[ready[i].table].push_back(ready[i].chair);
        }
        // The table with the most drawn players wins, provided nobody else sits there. If two were
        // drawn from table 2 and one from table 6, table 2 is taken, or table 6 when table 2 also
        // holds an undrawn player. On equal counts the lower table number stays, because the map
        // is ordered and the comparison is strict.
        int32_t target = -1;
        size_t most = 0;
        for (const auto& [table, chairs] : drawn) {
            if (chairs.size() > most && tables_[static_cast<size_t>(table)]->TakenOnlyAt(chairs)) {
                target = table;
                most = chairs.size();
            }
        }
        // With no such table, the first idle one without players takes the whole draw.
        for (size_t t = 0; target < 0 && t < tables_.size(); ++t) {
            if (tables_[t]->IsIdle() && tables_[t]->HasNoPlayers()) {
                target = static_cast<int32_t>(t);
            }
        }
        if (target < 0) {
            continue;
        }
        CGameTable& to = *tables_[static_cast<size_t>(target)];
        // The order of ready has not changed since the draw, so these are the same players. Those
        // already at the target keep their chairs, and the others are taken from their old table
        // and placed here.
        for (size_t i = 0; i < rules::kChairs; ++i) {
            if (ready[i].table != target) {
                to.PlaceSeat(
                    tables_[static_cast<size_t>(ready[i].table)]->TakeSeat(ready[i].chair));
            }
        }
        to.StartIfReady();
        return;
    }
    // Nobody could be drawn together: a table whose own players are all ready still plays.
    for (const auto& t : tables_) {
        if (t->IsIdle() && t->StartIfReady()) {
            return;
        }
    }
}

std::size_t CGameServer::ConnectionCount() {
    std::lock_guard<std::mutex> hold(connectionsLock_);
    return connections_.size();
}

// A negative number means every table, and a number past the last one does nothing. The call
// returns before fn has run: each table gets its own copy on its own thread, possibly at the same
// time as others, so whatever fn refers to must outlive the call and stand use from several
// threads.
void CGameServer::ForTables(int32_t table, const std::function<void(CGameTable&)>& fn) {
    for (int32_t t = 0; t < TableCount(); ++t) {
        if (table < 0 || t == table) {
            CGameTable* target = tables_[static_cast<size_t>(t)].get();
            asio::post(TableIo(t), [target, fn] { fn(*target); });
        }
    }
}

// Null detaches the listener. The reports below call it with this same lock held, so once this
// returns the previous listener is no longer being called and may be destroyed. For the same
// reason a listener must not call this or a report method from inside its callbacks, as the lock
// is not recursive.
void CGameServer::SetTableListener(ITableListener* listener) {
    std::lock_guard<std::mutex> hold(listenerLock_);
    listener_ = listener;
}

// Only queues the work; the listener hears the states later, from the threads of the tables.
void CGameServer::ReportTableStates() {
    ForTables(-1, [](CGameTable& t) { t.ReportState(true); });
}

// Tables on different threads may report at the same moment; the lock hands the listener one
// report at a time.
void CGameServer::ReportTableState(const TableState& state) {
    std::lock_guard<std::mutex> hold(listenerLock_);
    if (listener_ != nullptr) {
        listener_->OnTableState(state);
    }
}

void CGameServer::ReportTicketEnded(int32_t userId) {
    std::lock_guard<std::mutex> hold(listenerLock_);
    if (listener_ != nullptr) {
        listener_->OnTicketEnded(userId);
    }
}

void CGameServer::ReportSeatsMoved(const std::vector<SeatMove>& moves) {
    std::lock_guard<std::mutex> hold(listenerLock_);
    if (listener_ != nullptr) {
        listener_->OnSeatsMoved(moves);
    }
}

// Tables are dealt out to the shards in turn: with 4 shards, tables 2 and 6 both run on shard 2.
// OnMessage and Stop compare the address of the result to tell whether two things share a thread.
asio::io_context& CGameServer::TableIo(int32_t table) {
    if (shards_.empty()) {
        return io_;
    }
    return shards_[static_cast<size_t>(table) % shards_.size()]->io;
}

// The shared pointer is copied under the lock, so the connection stays alive for the caller even
// if OnDisconnect removes it right afterwards.
std::shared_ptr<CClientConnection> CGameServer::FindConnection(int32_t id) {
    std::lock_guard<std::mutex> hold(connectionsLock_);
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second;
}

// The table threads use the members of this object, so they must be joined before any member is
// destroyed. After an earlier Stop this does nothing.
CGameServer::~CGameServer() {
    Stop();
}

// Each step returns its own failure, and accepting starts only when all have succeeded, so the
// first client already finds the seats, the trace and the TLS context in place.
platform::Status CGameServer::Listen() {
    // The seats of the room's last run, read once: from here on the lobby tells them.
    if (platform::Status loaded = seats_.Load(config_.forgetSeats); !loaded) {
        return loaded;
    }
    if (!config_.sendTrace.empty()) {
        if (platform::Status opened = trace_.Open(config_.sendTrace); !opened) {
            return opened;
        }
    }
    asio::error_code ec;
    const auto address = asio::ip::make_address(config_.address, ec);
    if (ec) {
        return platform::Status::Fail("bad address " + config_.address);
    }
    if (config_.TlsOn()) {
        if (platform::Status tls = SetUpTls(); !tls) {
            return tls;
        }
    }
    asio::ip::tcp::endpoint endpoint(address, static_cast<uint16_t>(config_.port));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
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
    // Read back from the socket because a configured port of 0 lets the system choose one.
    port_ = acceptor_.local_endpoint().port();
    acceptor_.non_blocking(true, ec);  // ShedOnePeer's accept must never wait
    // Opened before the first Accept, whose out-of-descriptors path gives it up to have one for
    // the waiting peer.
    spareDescriptor_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Accept();
    return {};
}

// Each result is stored as soon as its step succeeds. If the context then fails, the fingerprint
// stays set while roomTls_ is left as it was, and Listen gives up.
platform::Status CGameServer::SetUpTls() {
    auto fingerprint =
        net::tls::EnsureCertificateFingerprint(config_.certFile, config_.keyFile, "kelt-room");
    if (!fingerprint) {
        return fingerprint.GetStatus();
    }
    certificateSha256_ = std::move(fingerprint).Value();
    auto context = net::tls::MakeRoomServerContext(config_.certFile, config_.keyFile);
    if (!context) {
        return context.GetStatus();
    }
    roomTls_ = std::move(context).Value();
    return {};
}

// Runs once; later calls return at once. It closes what belongs to io_ directly in the calling
// thread, so it belongs on the thread that runs io_, or after that has ended. A table thread must
// not call it, since a thread cannot join itself.
void CGameServer::Stop() {
    if (stopped_) {
        return;
    }
    // Set before the acceptor closes, so that the aborted accept and the cancelled pause find it
    // and do not start another Accept.
    stopped_ = true;
    asio::error_code ec;
    acceptor_.close(ec);
    acceptPause_.cancel();
    // Closing works on a copy because OnDisconnect takes the same lock and erases from the same
    // map.
    std::map<int32_t, std::shared_ptr<CClientConnection>> connections;
    {
        std::lock_guard<std::mutex> hold(connectionsLock_);
        connections = connections_;
    }
    // Everything is closed on the thread it runs on; then the table threads run dry and end.
    auto closeOn = [&](asio::io_context& io) {
        // Both lists are made now, in the calling thread, and the returned handler owns them. Its
        // shared pointers keep the connections alive until they have been closed.
        std::vector<std::shared_ptr<CClientConnection>> mine;
        for (auto& [id, conn] : connections) {
            if (&conn->Io() == &io) {
                mine.push_back(conn);
            }
        }
        std::vector<CGameTable*> tables;
        for (size_t t = 0; t < tables_.size(); ++t) {
            if (&TableIo(static_cast<int32_t>(t)) == &io) {
                tables.push_back(tables_[t].get());
            }
        }
        return [mine, tables, &io] {
            for (CGameTable* t : tables) {
                t->Stop();
            }
            for (const auto& conn : mine) {
                conn->Close(true);
            }
            io.stop();  // what the closing started (time-outs of absent players) is moot now
        };
    };
    // Giving up the work object lets run() return once nothing is left to do. The closing handler
    // is posted first, so the thread still has it to run.
    for (auto& shard : shards_) {
        asio::post(shard->io, closeOn(shard->io));
        shard->work.reset();
    }
    closeOn(io_)();  // the given io_context is stopped here too; its owner sees run() return
    // The lock is not held while joining: a table thread may need it to finish its last handlers.
    for (auto& shard : shards_) {
        if (shard->thread.joinable()) {
            shard->thread.join();
        }
    }
    // Cleared after the joins, when no table thread is left that could use these maps.
    std::lock_guard<std::mutex> hold(connectionsLock_);
    connections_.clear();
    perPrefix_.clear();
    prefixOf_.clear();
    unauthenticated_.clear();
    unauthenticatedIn_.clear();
}

// One accept is outstanding at a time and its handler starts the next. The path through
// ShedOnePeer is the exception: it returns here without doing so, and the pause timer takes over.
void CGameServer::Accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (stopped_) {
            return;
        }
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
            ec == asio::error::no_memory) {
            ShedOnePeer();
            return;
        }
        if (!ec) {
            loggedShortOfDescriptors_ = false;
            asio::error_code peerError;
            const auto address = socket.remote_endpoint(peerError).address();
            // The number is used up only when the peer is admitted, so a refused peer leaves it
            // for the next one.
            const int32_t id = nextConnectionId_;
            std::shared_ptr<CClientConnection> shed;
            if (!peerError && Admit(address, id, &shed)) {
                ++nextConnectionId_;
                if (shed) {
                    // The connection that gives up its slot may live on a table's thread, so it is
                    // closed there; the captured pointer keeps it alive until then.
                    asio::post(shed->Io(), [shed] { shed->Close(true); });
                }
                // Each connection begins on io_, since its table is not known before its enter
                // request.
                auto conn = std::make_shared<CClientConnection>(std::move(socket), io_, *this, id);
                {
                    std::lock_guard<std::mutex> hold(connectionsLock_);
                    // Registered before Start, because handling a message looks the connection up
                    // by its number.
                    connections_[id] = conn;
                }
                conn->Start();
            }
            // else: the socket closes as it goes out of scope
        }
        Accept();
    });
}

// Slots are counted by address prefix, where one host usually holds every address. A
// connection that has shown no key of the room yet (a seat's secret, or the shared key of open
// seating) takes a slot of the unauthenticated budget; past it (in all, or for its prefix, or
// when every slot is taken) the oldest unauthenticated connection gives its slot up, so that a
// flood of connections that never speak keeps out neither a player already in nor one who
// comes with his secret. Only a prefix full of authenticated connections is refused.
bool CGameServer::Admit(const asio::ip::address& address, int32_t id,
                        std::shared_ptr<CClientConnection>* shed) {
    const std::string prefix = net::AddressPrefix(address.to_string());
    std::lock_guard<std::mutex> hold(connectionsLock_);
    const auto taken = perPrefix_.find(prefix);
    const auto in = unauthenticatedIn_.find(prefix);
    const size_t waiting = in == unauthenticatedIn_.end() ? 0 : in->second.size();
    // 0 stands for no victim, so it must not be in use as a connection number.
    int32_t victim = 0;
    // The prefix limits come first, and they take the victim from the same prefix. With a limit of
    // 8, 8 slots taken and 2 of them unauthenticated, the older of those 2 goes; with none
    // unauthenticated the newcomer is refused. The lowest number is the oldest, as Accept counts
    // upwards.
    if ((taken != perPrefix_.end() && taken->second >= config_.maxConnectionsPerPrefix) ||
        static_cast<int>(waiting) >= config_.maxUnauthenticatedPerPrefix) {
        if (waiting == 0) {
            return false;
        }
        victim = *in->second.begin();
    } else if (static_cast<int>(unauthenticated_.size()) >= config_.maxUnauthenticated ||
               static_cast<int>(connections_.size()) >= config_.maxConnections) {
        if (unauthenticated_.empty()) {
            return false;
        }
        victim = *unauthenticated_.begin();
    }
    // The victim leaves the unauthenticated sets at once, so the next newcomer cannot pick it
    // again. Its entries in connections_ and perPrefix_ stay until its OnDisconnect, so a prefix
    // with 8 of 8 slots taken counts 9 for a short while.
    if (victim != 0) {
        const auto it = connections_.find(victim);
        if (it != connections_.end()) {
            *shed = it->second;
        }
        ForgetUnauthenticated(victim);
    }
    // These four entries belong together: OnDisconnect finds the prefix through prefixOf_ and
    // takes all of them back.
    ++perPrefix_[prefix];
    prefixOf_[id] = prefix;
    unauthenticated_.insert(id);
    unauthenticatedIn_[prefix].insert(id);
    return true;
}

// The caller holds connectionsLock_. An id that is not in the set is ignored, so calling it again
// does no harm. It needs the entry in prefixOf_, which therefore has to be erased after this call.
// Empty sets are removed so that the map does not grow with every prefix ever seen.
void CGameServer::ForgetUnauthenticated(int32_t id) {
    if (unauthenticated_.erase(id) == 0) {
        return;
    }
    const auto prefix = prefixOf_.find(id);
    if (prefix == prefixOf_.end()) {
        return;
    }
    const auto in = unauthenticatedIn_.find(prefix->second);
    if (in != unauthenticatedIn_.end()) {
        in->second.erase(id);
        if (in->second.empty()) {
            unauthenticatedIn_.erase(in);
        }
    }
}

// From here on the connection cannot be shed for a newcomer, but it still counts towards its
// prefix and the total.
void CGameServer::OnKeyShown(int32_t connectionId) {
    std::lock_guard<std::mutex> hold(connectionsLock_);
    ForgetUnauthenticated(connectionId);
}

void CGameServer::ShedOnePeer() {
    spareDescriptor_.Reset();
    const platform::CUniqueFd shed(
        ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC));  // closed here
    spareDescriptor_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Logged once per shortage; the next successful accept clears the flag.
    if (!loggedShortOfDescriptors_) {
        loggedShortOfDescriptors_ = true;
        std::fprintf(stderr,
                     "kelt-server: out of descriptors; refusing new peers until some "
                     "connections end\n");
    }
    // While the shortage lasts, accepting again at once would fail again and spin. After 100 ms
    // the timer starts Accept, unless Stop has cancelled it.
    acceptPause_.expires_after(std::chrono::milliseconds(100));
    acceptPause_.async_wait([this](const asio::error_code& ec) {
        if (!ec && !stopped_) {
            Accept();
        }
    });
}

// Calling it twice is harmless: entered is cleared before the table is told, and without its
// prefixOf_ entry the slot count is not lowered again. The caller must keep conn alive, since the
// map's reference to it is dropped here and conn is still read afterwards.
void CGameServer::OnDisconnect(CClientConnection& conn) {
    SessionIdentity& id = conn.Identity();
    if (id.entered && id.tableNo >= 0 && id.tableNo < static_cast<int32_t>(tables_.size())) {
        id.entered = false;
        tables_[static_cast<size_t>(id.tableNo)]->OnDisconnect(conn);
    }
    // Taken only after the table's own handling, which may be long or may call back into the
    // server.
    std::lock_guard<std::mutex> hold(connectionsLock_);
    connections_.erase(conn.Id());
    ForgetUnauthenticated(conn.Id());
    const auto prefix = prefixOf_.find(conn.Id());
    if (prefix != prefixOf_.end()) {
        const auto count = perPrefix_.find(prefix->second);
        if (count != perPrefix_.end() && --count->second <= 0) {
            perPrefix_.erase(count);
        }
        prefixOf_.erase(prefix);
    }
}

// With seat tickets every connection speaks its seat's secret, which the lobby issued with the
// ticket: the first message is looked up in the index of the room's live seat keys, and the
// seat whose key opens it binds the connection to that seat's user. Open seating has no
// tickets, so everyone speaks the shared key.
bool CGameServer::FindConnectionKey(const uint8_t* encoded, size_t size, ConnectionKey* key) {
    if (!config_.checkSeatTickets) {
        key->codec = sharedCodec_;
        key->seatUser = 0;
        return true;
    }
    const std::optional<SeatKeyMatch> match = seats_.Open(encoded, size);
    // No live seat key opens the message; key is left unchanged.
    if (!match) {
        return false;
    }
    key->codec = match->codec;
    key->seatUser = match->userId;
    key->secret = match->secret;
    return true;
}

// Every table request names its sender; it must be the user this connection entered as.
bool CGameServer::SenderMatches(const CClientConnection& conn,
                                const net::MessageRecord& record) const {
    const SessionIdentity& id = conn.Identity();
    ByteReader r(record.data);
    switch (record.RequestId()) {
        // The pulse carries just the user id at its start. Ok() turns a record too short to hold
        // it into a mismatch.
        case GR_PULSE:
            return r.I32At(0) == id.userId && r.Ok();
        case GR_LEAVE_GAME:
        case GR_ASK_LEAVE:
        case GR_PASS:
        case GR_PLAY_CARDS: {
            EventRecord ev;
            if (!EventRecord::Decode(record.data, ev)) {
                return false;
            }
            // With flag 0 the event is about the sender himself, so its subject and chair must be
            // his too. With another flag those two fields may name someone else and are not
            // compared.
            const bool own = ev.flag == 0;
            return ev.ownUserId == id.userId && ev.tableNo == id.tableNo &&
                   ev.roomId == config_.roomId &&
                   (!own || (ev.subjectUserId == id.userId && ev.value == id.chairNo));
        }
        // Any other request is read as starting with a seat address, and all four of its fields
        // must match.
        default: {
            const SeatAddress seat = SeatAddress::Read(r);
            return r.Ok() && seat.userId == id.userId && seat.roomId == config_.roomId &&
                   seat.tableNo == id.tableNo && seat.chairNo == id.chairNo;
        }
    }
}

// Runs on the thread of the requested table, because OnMessage moves the connection there
// beforehand; it may then call the table directly. The result is a code for the reply, and the
// table fills the reply's data.
int32_t CGameServer::OnEnter(CClientConnection& conn, const net::MessageRecord& record,
                             std::vector<uint8_t>* reply) {
    EnterRecord enter;
    if (!EnterRecord::Decode(record.data, enter)) {
        return GE_ENTER_FAILED;
    }
    if (conn.Identity().entered) {
        return GE_ENTER_FAILED_3;  // one table per connection
    }
    // Checked before tableNo is used as an index; chairs run from 0 to 4.
    if (enter.roomId != config_.roomId || enter.tableNo < 0 ||
        enter.tableNo >= static_cast<int32_t>(tables_.size()) || enter.chairNo < 0 ||
        enter.chairNo >= 5) {
        return GE_ENTER_FAILED;
    }
    if (config_.checkSeatTickets) {
        // Only the holder of the seat's current secret enters as its user; a ticket issued
        // again (a new secret) or taken back shuts out connections keyed with the old one.
        const ConnectionKey& key = conn.Key();
        // The ticket is looked up anew instead of relying on the key match of the first message,
        // since it may have changed in between. The watcher flags are compared as yes or no, so 1
        // and 2 agree.
        const std::optional<SeatTicket> ticket = seats_.Find(enter.userId);
        if (enter.userId != key.seatUser || !ticket || ticket->secret != key.secret ||
            ticket->room_id != enter.roomId || ticket->table_no != enter.tableNo ||
            ticket->chair_no != enter.chairNo ||
            (ticket->watcher != 0) != (enter.watcherFlag != 0)) {
            return GE_AUTH_FAILED;
        }
    }
    UserRecord user;
    if (!store_.FindUser(enter.userId, &user)) {
        if (config_.checkSeatTickets || enter.userId <= 0) {
            return GE_OBJECT_NOT_FOUND;
        }
        // Open seating (no hall): a new user starts with the starting standing.
        UserRecord initial;
        initial.user_id = enter.userId;
        // Without player data, or with an empty name in it, user 12 is called 玩家12.
        initial.name = enter.withPlayer ? platform::GbkToUtf8(enter.player.UserName()) : "";
        if (initial.name.empty()) {
            initial.name = "玩家" + std::to_string(enter.userId);
        }
        initial.silver = config_.startSilver;
        if (!store_.EnsureUser(initial, &user)) {
            return GE_REQUEST_FAILED;
        }
    }
    // The table takes a shared pointer, and here only a reference is at hand. Null means the
    // connection has already been removed, so it must not be seated.
    auto self = FindConnection(conn.Id());
    if (!self) {
        return GE_ENTER_FAILED;
    }
    const int32_t code = tables_[static_cast<size_t>(enter.tableNo)]->Enter(
        self, user, enter.chairNo, enter.watcherFlag != 0, reply);
    if (config_.verbose) {
        std::fprintf(stderr, "kelt-server: user %d enters table %d chair %d%s: %d%s\n",
                     enter.userId, enter.tableNo, enter.chairNo,
                     enter.watcherFlag ? " to watch" : "", code,
                     reply->empty() ? "" : " (running deal)");
    }
    return code;
}

// The order of the cases is the access rule: the version can be asked by anyone, entering comes
// next, and every other request needs an entered connection and a matching sender before it
// reaches the table.
void CGameServer::OnMessage(CClientConnection& conn, const net::MessageOrigin& origin,
                            const net::MessageRecord& record) {
    std::vector<uint8_t> reply;
    int32_t code = 0;
    const int32_t id = record.RequestId();
    if (id == GR_CHECK_VERSION) {
        VersionReply version;
        version.major = config_.requiredMajor;
        version.minor = config_.requiredMinor;
        reply = version.Encode();
        code = GE_OK;
    } else if (id == GR_ENTER_GAME) {
        // Decoded here just to learn the table's thread. A bad record or table number falls
        // through to OnEnter, which answers with the error.
        EnterRecord enter;
        if (EnterRecord::Decode(record.data, enter) && enter.tableNo >= 0 &&
            enter.tableNo < static_cast<int32_t>(tables_.size()) &&
            &TableIo(enter.tableNo) != &conn.Io() && !conn.Identity().entered) {
            // The table runs on another thread: go there first, then enter.
            auto self = FindConnection(conn.Id());
            if (self) {
                // origin and record are captured by value because the caller's references may be
                // gone when this runs on the other thread. The handler sends its own reply, hence
                // the return without one below.
                self->MoveTo(TableIo(enter.tableNo), [this, self, origin, record] {
                    std::vector<uint8_t> moved;
                    const int32_t result = OnEnter(*self, record, &moved);
                    if (origin.ExpectReply() != 0 && self->IsOpen()) {
                        self->SendReply(origin.MessageSerial(), result, moved);
                    }
                });
                return;
            }
        }
        code = OnEnter(conn, record, &reply);
    } else if (!conn.Identity().entered) {
        code = GE_OBJECT_NOT_FOUND;
    } else if (!SenderMatches(conn, record)) {
        code = GE_AUTH_FAILED;
    } else {
        const int32_t table = conn.Identity().tableNo;
        code = tables_[static_cast<size_t>(table)]->Handle(conn, record, &reply);
    }
    // A request that expects a reply gets one on failure too. A code of 0 is sent as GE_OK, and a
    // connection closed by the handling is skipped.
    if (origin.ExpectReply() != 0 && conn.IsOpen()) {
        conn.SendReply(origin.MessageSerial(), code != 0 ? code : GE_OK, reply);
    }
}

}  // namespace kelt::server
