#include "server/table_broadcast.h"

#include <memory>
#include <utility>

#include "net/message_record.h"
#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"
#include "server/client_connection.h"

namespace kelt::server {

namespace {
// Encoded notifications of one thread, kept for the next: their buffers keep their room.
struct EncodingPool {
    std::vector<std::pair<const net::CNxlCodec*, net::CNxlBuffer>> entries;
    bool inUse = false;
};
thread_local EncodingPool tEncodingPool;

// The encodings of one notification, one for each key among its receivers (seated users each
// have their own; on an open table all share one), so a key is used only once per message.
// A broadcast made while another is under way (a send that drops a client who then leaves)
// encodes into buffers of its own.
class NotificationEncodings {
public:
    NotificationEncodings(int32_t id, const std::vector<uint8_t>& data)
        : pooled_(!tEncodingPool.inUse), entries_(pooled_ ? tEncodingPool.entries : own_) {
        tEncodingPool.inUse = true;
        record_.header.SetRequestId(id);
        record_.data = data;
    }
    ~NotificationEncodings() {
        if (pooled_) {
            tEncodingPool.inUse = false;
        }
    }
    NotificationEncodings(const NotificationEncodings&) = delete;
    NotificationEncodings& operator=(const NotificationEncodings&) = delete;

    // Valid until the next call.
    const net::CNxlBuffer* For(const net::CNxlCodec* codec) {
        if (!codec) {
            return nullptr;
        }
        for (size_t i = 0; i < used_; ++i) {
            if (entries_[i].first == codec) {
                return &entries_[i].second;
            }
        }
        if (used_ == entries_.size()) {
            entries_.emplace_back();
        }
        auto& [known, encoded] = entries_[used_];
        if (!net::EncodeMessage(record_, *codec, encoded)) {
            return nullptr;
        }
        known = codec;
        ++used_;
        return &encoded;
    }

private:
    net::MessageRecord record_;
    const bool pooled_;
    std::vector<std::pair<const net::CNxlCodec*, net::CNxlBuffer>> own_;
    std::vector<std::pair<const net::CNxlCodec*, net::CNxlBuffer>>& entries_;
    size_t used_ = 0;
};

void Broadcast(const TableSharedState& table, int32_t id, const std::vector<uint8_t>& data,
               const CClientConnection* except, bool watchersToo) {
    NotificationEncodings encodings(id, data);
    auto send = [&](const std::shared_ptr<CClientConnection>& conn) {
        if (!conn || conn.get() == except) {
            return;
        }
        if (const net::CNxlBuffer* encoded = encodings.For(conn->Codec())) {
            conn->SendEncoded(*encoded);
        }
    };
    for (const TableSeat& s : table.seats) {
        send(s.conn);
    }
    if (watchersToo) {
        for (const TableWatcher& w : table.watchers) {
            send(w.conn);
        }
    }
}

}  // namespace

void SendToPlayers(const TableSharedState& table, int32_t id, const std::vector<uint8_t>& data,
                   const CClientConnection* except) {
    Broadcast(table, id, data, except, false);
}

void SendToTable(const TableSharedState& table, int32_t id, const std::vector<uint8_t>& data,
                 const CClientConnection* except) {
    Broadcast(table, id, data, except, true);
}

}  // namespace kelt::server
