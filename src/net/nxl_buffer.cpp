/*
 * Keeps a byte buffer as one allocation in which the content is size_ bytes long from start_.
 * Taking from the front moves start_ forward, and the freed space is used again by a later Insert
 * or when Reserve slides the content back. Calls that grow the buffer may move the bytes, so
 * pointers from Data do not outlast them.
 */
#include "net/nxl_buffer.h"

#include <algorithm>
#include <cstring>

namespace kelt::net {

namespace {

// 1500 gives 2048; 0 still gives one step, 1024.
size_t RoundUpToStep(size_t size) {
    const size_t steps = std::max<size_t>(1, (size + CNxlBuffer::kStep - 1) / CNxlBuffer::kStep);
    return steps * CNxlBuffer::kStep;
}

}  // namespace

CNxlBuffer::CNxlBuffer(const uint8_t* data, size_t size) {
    Reserve(size);
    Append(data, size);
}

CNxlBuffer::CNxlBuffer(const CNxlBuffer& other) : CNxlBuffer(other.Data(), other.Size()) {}

CNxlBuffer& CNxlBuffer::operator=(const CNxlBuffer& other) {
    if (this != &other) {
        Clear();
        Append(other.Data(), other.Size());
    }
    return *this;
}

CNxlBuffer::CNxlBuffer(CNxlBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      capacity_(other.capacity_),
      start_(other.start_),
      size_(other.size_) {
    // Without its storage the source must read as empty, or its next growth would copy size_ bytes
    // from a null pointer.
    other.capacity_ = 0;
    other.start_ = 0;
    other.size_ = 0;
}

CNxlBuffer& CNxlBuffer::operator=(CNxlBuffer&& other) noexcept {
    if (this != &other) {
        bytes_ = std::move(other.bytes_);
        capacity_ = other.capacity_;
        start_ = other.start_;
        size_ = other.size_;
        other.capacity_ = 0;
        other.start_ = 0;
        other.size_ = 0;
    }
    return *this;
}

void CNxlBuffer::Reserve(size_t total) {
    if (bytes_ && total <= capacity_) {
        if (start_ + total > capacity_) {  // room exists, but behind the dropped front
            std::memmove(bytes_.get(), bytes_.get() + start_, size_);
            start_ = 0;
        }
        return;
    }
    // Whole 1024-byte steps; a buffer that keeps growing (a long message being assembled)
    // grows by half its size at least, so that appending stays linear.
    const size_t capacity = RoundUpToStep(std::max(total, capacity_ + capacity_ / 2));
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (size_ > 0) {
        std::memcpy(bytes.get(), bytes_.get() + start_, size_);
    }
    bytes_ = std::move(bytes);
    capacity_ = capacity;
    start_ = 0;
}

void CNxlBuffer::Insert(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    if (start_ >= size) {
        start_ -= size;
    } else {
        // Reserve may change start_, so the content's place is read only after it.
        Reserve(size_ + size);
        std::memmove(bytes_.get() + size, bytes_.get() + start_, size_);
        start_ = 0;
    }
    std::memcpy(bytes_.get() + start_, data, size);
    size_ += size;
}

bool CNxlBuffer::Take(uint8_t* out, size_t size) {
    if (size > size_) {
        return false;
    }
    if (size > 0) {
        std::memcpy(out, Data(), size);
    }
    Drop(size);
    return true;
}

void CNxlBuffer::Drop(size_t size) {
    size = std::min(size, size_);
    start_ += size;
    size_ -= size;
    if (size_ == 0) {
        // An empty buffer gets its whole capacity back without moving any bytes.
        start_ = 0;
    }
}

void CNxlBuffer::Clear() {
    start_ = 0;
    size_ = 0;
    // Cleared buffers own storage, so Data is not null afterwards.
    if (!bytes_) {
        Reserve(0);
    }
}

void CNxlBuffer::Resize(size_t size) {
    if (size > size_) {
        Reserve(size);
        // Bytes past the end may be left from earlier content; the codec counts on zeros here for
        // its padding.
        std::memset(bytes_.get() + start_ + size_, 0, size - size_);
    }
    size_ = size;
}

}  // namespace kelt::net
