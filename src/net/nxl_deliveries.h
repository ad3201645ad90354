#pragma once

#include <cstddef>
#include <vector>

#include "net/message_record.h"

namespace kelt::net {

// One decoded message or reply, for owners that run their own sockets.
struct NxlDelivery {
    bool isReply = false;
    MessageOrigin origin;
    MessageRecord record;
};

// The deliveries of one or more reads, held by their owner from read to read. clear() keeps
// the records, so the next messages parse into storage that is already there instead of a new
// allocation each; a record that held a rare large message lets its storage go.
class CNxlDeliveries {
public:
    static constexpr size_t kKeepBytes = 16 * 1024;

    // The next delivery to fill; every field is the caller's to set.
    NxlDelivery& Add() {
        if (count_ == items_.size()) {
            items_.emplace_back();
        }
        return items_[count_++];
    }
    // Takes back the delivery Add gave last (it did not decode).
    void DropLast() { --count_; }
    void clear() {
        for (size_t i = 0; i < count_; ++i) {
            if (items_[i].record.data.capacity() > kKeepBytes) {
                items_[i].record.data = {};
            }
        }
        count_ = 0;
    }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    NxlDelivery& operator[](size_t i) { return items_[i]; }
    const NxlDelivery& operator[](size_t i) const { return items_[i]; }
    NxlDelivery* begin() { return items_.data(); }
    NxlDelivery* end() { return items_.data() + count_; }
    const NxlDelivery* begin() const { return items_.data(); }
    const NxlDelivery* end() const { return items_.data() + count_; }

private:
    std::vector<NxlDelivery> items_;
    size_t count_ = 0;
};

}  // namespace kelt::net
