#include "net/nxl_peer_table.h"

namespace kelt::net {

std::string CNxlPeerTable::Key(const std::string& host, int port) {
    return host + ":" + std::to_string(port);
}

std::shared_ptr<NxlPeer> CNxlPeerTable::Create(const std::string& host, int port, int32_t maxPiece,
                                               int socket, int32_t connectionId) {
    auto peer = std::make_shared<NxlPeer>(maxPiece);
    peer->entry.SetOriginIds(socket, connectionId);
    std::lock_guard lock(lock_);
    peers_[Key(host, port)] = peer;
    return peer;
}

std::shared_ptr<NxlPeer> CNxlPeerTable::Find(const std::string& host, int port) {
    std::lock_guard lock(lock_);
    // One entry per open as a rule: the key is built only when there are more to choose from.
    if (peers_.size() > 1) {
        if (const auto it = peers_.find(Key(host, port)); it != peers_.end()) {
            return it->second;
        }
    }
    return peers_.empty() ? nullptr : peers_.begin()->second;
}

std::shared_ptr<NxlPeer> CNxlPeerTable::First() {
    std::lock_guard lock(lock_);
    return peers_.empty() ? nullptr : peers_.begin()->second;
}

void CNxlPeerTable::MarkClosing() {
    std::lock_guard lock(lock_);
    for (auto& [key, peer] : peers_) {
        ++peer->closing;
    }
}

bool CNxlPeerTable::DeleteAll() {
    std::lock_guard lock(lock_);
    const bool any = !peers_.empty();
    peers_.clear();  // a request still holding one keeps it alive until it returns
    return any;
}

}  // namespace kelt::net
