#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/message_record.h"
#include "net/peer_entry.h"

namespace kelt::net {

// One peer entry of a connection, with the slot its replies wait in.
struct NxlPeer {
    explicit NxlPeer(int32_t maxPiece) : entry(maxPiece) {}

    PeerEntry entry;
    std::atomic<int> closing{0};  // above 0: no new requests
    // Guarded by the reply-slot lock: the last reply and the serial it answers.
    std::mutex replySlotLock;
    MessageRecord replySlot;
    int32_t replySlotSerial = 0;
    // The manual-reset event: changed under the socket's event mutex (so that waiting on the
    // condition variable is sound), and atomic so that a waiter can look at it without
    // taking that mutex from the worker.
    std::atomic<bool> event{false};
};

// A connection's peer entries by host and port; any thread. A request still holding an entry
// keeps it alive after the table has let it go.
class CNxlPeerTable {
public:
    std::shared_ptr<NxlPeer> Create(const std::string& host, int port, int32_t maxPiece, int socket,
                                    int32_t connectionId);
    // The entry of host:port, or the only one (the first when none is of that address).
    std::shared_ptr<NxlPeer> Find(const std::string& host, int port);
    std::shared_ptr<NxlPeer> First();
    void MarkClosing();
    // Whether there were any.
    bool DeleteAll();

private:
    static std::string Key(const std::string& host, int port);

    std::mutex lock_;
    std::map<std::string, std::shared_ptr<NxlPeer>> peers_;
};

}  // namespace kelt::net
