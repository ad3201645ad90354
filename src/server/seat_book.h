#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/nxl_codec.h"
#include "platform/status.h"
#include "server/user_record.h"

namespace kelt::server {

class CUserStore;

// A seat's key as a connection's first message found it.
struct SeatKeyMatch {
    int32_t userId = 0;
    SeatSecret secret{};
    std::shared_ptr<const net::CNxlCodec> codec;
};

// The room's seats as the lobby gave them: every seated user's ticket with its secret, kept
// in memory, and an index of the live seat keys by the first cipher block each gives a
// client's first message, so that a message under an unknown key is refused with one lookup
// whatever the number of tickets. The store keeps a copy for a restart of the server (read
// once, when it starts); nothing reads the store again. Safe from any thread.
class CSeatBook {
public:
    CSeatBook(CUserStore& store, int32_t roomId);

    // The tickets the store kept from the room's last run, or none with forget (those are
    // removed). False with the reason when the store cannot be read.
    platform::Status Load(bool forget);

    // A new ticket for the user (replacing his old one, whose secret opens nothing from now
    // on); false when the store would not keep it (nothing changes then).
    bool Place(const SeatTicket& ticket);
    // The seat is gone from memory at once; the store's copy goes without waiting for it
    // (stored, when given, is told on a store thread whether the store took it).
    void RemoveLater(int32_t userId, std::function<void(bool)> stored = {});
    // False for a user without a seat; otherwise the seat moves at once and the store's copy
    // follows as RemoveLater's does.
    bool MoveLater(int32_t userId, int32_t tableNo, int32_t chairNo,
                   std::function<void(bool)> stored = {});

    std::optional<SeatTicket> Find(int32_t userId) const;
    // Every ticket, by table, players before watchers (what the lobby learns after a restart).
    std::vector<SeatTicket> Tickets() const;
    // The users whose tickets are for a player's chair at the table, by chair (0: none).
    std::array<int32_t, 5> TableHolders(int32_t tableNo) const;
    size_t Size() const;

    // The seat whose secret opens a connection's first message (the version check or the
    // enter, as every client opens with), from the index; nullopt for any other message or key.
    std::optional<SeatKeyMatch> Open(const uint8_t* encoded, size_t size) const;

private:
    struct Block {
        std::array<uint8_t, 16> bytes{};
        bool operator==(const Block& other) const = default;
    };
    struct BlockHash {
        size_t operator()(const Block& b) const;
    };
    struct Seat {
        SeatTicket ticket;
        std::shared_ptr<const net::CNxlCodec> codec;
        std::vector<Block> keys;  // its index entries, one per first-message length
    };
    void Index(Seat& seat);          // under lock_
    void Unindex(const Seat& seat);  // under lock_
    void Forget(int32_t userId);

    CUserStore& store_;
    int32_t roomId_;
    mutable std::mutex lock_;
    std::map<int32_t, Seat> seats_;                        // by user
    std::unordered_map<Block, int32_t, BlockHash> index_;  // first cipher block -> user
};

}  // namespace kelt::server
