/*
 * Keeps the room's seat tickets in memory and finds, from the first bytes of a connection, the
 * seat whose secret enciphered them. Load and Place give a seat its codec and its precomputed
 * cipher blocks; Open looks a message's first block up among those and lets the seat's codec
 * confirm the hit. One mutex guards both maps, and they change together, so a user named in the
 * index is also in the seat map. Place writes the store before memory, while RemoveLater and
 * MoveLater change memory first and post the store's part.
 */
#include "server/seat_book.h"

#include <algorithm>
#include <cstring>

#include "net/aes.h"
#include "net/message_record.h"
#include "protocol/records/player_info.h"
#include "protocol/records/requests.h"
#include "server/user_store.h"

namespace kelt::server {

namespace {

// A client's largest request is a few hundred bytes; this leaves room and stops a bomb early.
constexpr size_t kMaxClientMessage = 64 * 1024;

// The serialised sizes of the messages a client opens its connection with: the version check
// (no data) and the enter, without and with the player's record.
constexpr size_t kRecordOverhead = net::MessageHeader::kSize + 4;
// Index and Open both use this list: a message of a size missing here is refused before any
// lookup.
constexpr std::array<size_t, 3> kFirstMessageSizes = {
    kRecordOverhead, kRecordOverhead + protocol::EnterRecord::kSize,
    kRecordOverhead + protocol::EnterRecord::kSizeWithPlayer};

// A client never compresses: the first block of its cipher layer is the inner header
// {0, size, 0, 0, ...} of the serialised message, the same for every message of that size.
std::array<uint8_t, 16> PlainFirstBlock(size_t serialisedSize) {
    // One block is enough: ECB enciphers each block by itself, so the result depends only on the
    // secret and the message size.
    std::array<uint8_t, 16> block{};
    const net::LayerHeader inner(0, static_cast<int32_t>(serialisedSize),
                                 static_cast<int32_t>(serialisedSize));
    std::memcpy(block.data(), inner.Bytes(), block.size());
    return block;
}

// Shared, because Open hands the codec out and its receiver may hold it after the seat has been
// replaced or removed.
std::shared_ptr<const net::CNxlCodec> MakeCodec(const SeatSecret& secret) {
    auto codec = std::make_shared<net::CNxlCodec>(secret, 128, net::NXL_CIPHER_AES, 0);
    codec->SetCipherRequired(true);
    codec->SetMaxPlainSize(kMaxClientMessage);
    return codec;
}

}  // namespace

size_t CSeatBook::BlockHash::operator()(const Block& b) const {
    // The blocks are cipher output: any eight of their bytes are already uniform.
    uint64_t h = 0;
    std::memcpy(&h, b.bytes.data(), sizeof h);
    return static_cast<size_t>(h);
}

CSeatBook::CSeatBook(CUserStore& store, int32_t roomId) : store_(store), roomId_(roomId) {}

platform::Status CSeatBook::Load(bool forget) {
    std::vector<SeatTicket> kept;
    if (!store_.RoomSeatTickets(roomId_, &kept)) {
        return platform::Status::Fail("cannot read the room's seat tickets");
    }
    std::lock_guard<std::mutex> hold(lock_);
    for (const SeatTicket& t : kept) {
        if (forget || t.secret == SeatSecret{}) {
            store_.RemoveSeatTicket(t.user_id);
            continue;
        }
        Seat& seat = seats_[t.user_id];
        seat.ticket = t;
        Index(seat);
    }
    return {};
}

// Needs seat.ticket to be set already, as the codec and the keys come from it. If AES refuses the
// secret, the seat stays without index entries and Open does not find it.
void CSeatBook::Index(Seat& seat) {
    seat.codec = MakeCodec(seat.ticket.secret);
    seat.keys.clear();
    net::Aes aes;
    if (!aes.SetKey(seat.ticket.secret.data(), seat.ticket.secret.size())) {
        return;
    }
    for (const size_t size : kFirstMessageSizes) {
        const std::array<uint8_t, 16> plain = PlainFirstBlock(size);
        Block key;
        aes.EncryptEcb(plain.data(), key.bytes.data(), key.bytes.size());
        index_[key] = seat.ticket.user_id;
        seat.keys.push_back(key);
    }
}

void CSeatBook::Unindex(const Seat& seat) {
    for (const Block& key : seat.keys) {
        const auto it = index_.find(key);
        // Two seats with the same secret give the same blocks, and the one indexed last owns the
        // entry. It must survive when the other seat goes, hence the check of the owner.
        if (it != index_.end() && it->second == seat.ticket.user_id) {
            index_.erase(it);
        }
    }
}

bool CSeatBook::Place(const SeatTicket& ticket) {
    // The store comes first and outside the lock: a refusal leaves memory as it was, and other
    // threads can use the book during the write.
    if (!store_.PutSeatTicket(ticket)) {
        return false;
    }
    std::lock_guard<std::mutex> hold(lock_);
    const auto old = seats_.find(ticket.user_id);
    if (old != seats_.end()) {
        // Must run before the new ticket goes in: Index clears the list of old keys, and without
        // it the old blocks would stay in the index.
        Unindex(old->second);
    }
    Seat& seat = seats_[ticket.user_id];
    seat.ticket = ticket;
    Index(seat);
    return true;
}

void CSeatBook::Forget(int32_t userId) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = seats_.find(userId);
    if (it != seats_.end()) {
        Unindex(it->second);
        seats_.erase(it);
    }
}

void CSeatBook::RemoveLater(int32_t userId, std::function<void(bool)> stored) {
    // From here on Open no longer finds the seat, whatever becomes of the store's copy. Without a
    // seat this does nothing, yet the removal is still posted.
    Forget(userId);
    store_.PostRemoveSeatTicket(userId, std::move(stored));
}

bool CSeatBook::MoveLater(int32_t userId, int32_t tableNo, int32_t chairNo,
                          std::function<void(bool)> stored) {
    {
        // The lock ends with this block, before the store is called. The index needs no change, as
        // its blocks do not depend on table or chair.
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = seats_.find(userId);
        if (it == seats_.end()) {
            return false;
        }
        it->second.ticket.table_no = tableNo;
        it->second.ticket.chair_no = chairNo;
    }
    store_.PostMoveSeatTicket(userId, tableNo, chairNo, std::move(stored));
    return true;
}

std::optional<SeatTicket> CSeatBook::Find(int32_t userId) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = seats_.find(userId);
    if (it == seats_.end()) {
        return std::nullopt;
    }
    return it->second.ticket;
}

std::vector<SeatTicket> CSeatBook::Tickets() const {
    std::vector<SeatTicket> all;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& [user, seat] : seats_) {
            all.push_back(seat.ticket);
        }
    }
    // Tickets equal in both fields keep the map's order, which is by user id.
    std::stable_sort(all.begin(), all.end(), [](const SeatTicket& a, const SeatTicket& b) {
        return a.table_no != b.table_no ? a.table_no < b.table_no : a.watcher < b.watcher;
    });
    return all;
}

std::array<int32_t, 5> CSeatBook::TableHolders(int32_t tableNo) const {
    std::array<int32_t, 5> holders{};
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [user, seat] : seats_) {
        const SeatTicket& t = seat.ticket;
        // The chair is an index into the array of five, so its range is checked here.
        if (t.table_no == tableNo && t.watcher == 0 && t.chair_no >= 0 && t.chair_no < 5) {
            holders[static_cast<size_t>(t.chair_no)] = user;
        }
    }
    return holders;
}

size_t CSeatBook::Size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return seats_.size();
}

std::optional<SeatKeyMatch> CSeatBook::Open(const uint8_t* encoded, size_t size) const {
    // Keeps the header read and the block copy below within the buffer.
    if (size < 2 * net::LayerHeader::kSize + net::Aes::kBlockSize) {
        return std::nullopt;
    }
    const net::LayerHeader outer(encoded);
    // Computed in 64 bits, and tested for a negative value before the cast to size_t, which would
    // turn it into a huge size.
    const int64_t serialised =
        static_cast<int64_t>(outer.InputLength()) - static_cast<int64_t>(net::LayerHeader::kSize);
    if ((outer.Flags() & net::NXL_CIPHER_AES) == 0 || serialised < 0 ||
        std::find(kFirstMessageSizes.begin(), kFirstMessageSizes.end(),
                  static_cast<size_t>(serialised)) == kFirstMessageSizes.end()) {
        return std::nullopt;
    }
    Block first;
    std::memcpy(first.bytes.data(), encoded + net::LayerHeader::kSize, first.bytes.size());
    std::lock_guard<std::mutex> hold(lock_);
    const auto hit = index_.find(first);
    if (hit == index_.end()) {
        return std::nullopt;
    }
    const Seat& seat = seats_.at(hit->second);
    // The index compared only the first 16 bytes, so the codec still has to accept the message
    // under this key.
    if (!seat.codec->KeyOpens(encoded, size)) {
        return std::nullopt;
    }
    return SeatKeyMatch{seat.ticket.user_id, seat.ticket.secret, seat.codec};
}

}  // namespace kelt::server
