#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kelt::net {

// Growable byte buffer. Capacity is always a whole multiple of 1024 bytes and never below
// 1024: the smallest that fits, or, when a buffer outgrows its capacity, at least half as much
// again (so that appending many pieces costs linear time). Dropping from the front only moves a
// start offset, so cutting many frames out of one receive buffer does not copy the rest each time.
class CNxlBuffer {
public:
    static constexpr size_t kStep = 1024;

    CNxlBuffer() = default;  // allocates on first use
    CNxlBuffer(const uint8_t* data, size_t size);
    CNxlBuffer(const CNxlBuffer& other);
    CNxlBuffer& operator=(const CNxlBuffer& other);
    CNxlBuffer(CNxlBuffer&& other) noexcept;
    CNxlBuffer& operator=(CNxlBuffer&& other) noexcept;
    ~CNxlBuffer() = default;

    void Append(const uint8_t* data, size_t size) {
        if (size != 0) {
            std::memcpy(AppendForOverwrite(size), data, size);
        }
    }
    void Append(const CNxlBuffer& other) { Append(other.Data(), other.Size()); }
    // Grows the content by size bytes left for the caller to write; returns where they start.
    uint8_t* AppendForOverwrite(size_t size) {
        if (!bytes_ || start_ + size_ + size > capacity_) {
            Reserve(size_ + size);
        }
        uint8_t* at = bytes_.get() + start_ + size_;
        size_ += size;
        return at;
    }
    // Inserts at the front.
    void Insert(const uint8_t* data, size_t size);
    // Copies the first size bytes into out and drops them; false (nothing taken) when fewer
    // bytes are held.
    bool Take(uint8_t* out, size_t size);
    // Drops up to size bytes from the front.
    void Drop(size_t size);
    void Clear();
    // Makes the content size bytes long; new bytes are zero.
    void Resize(size_t size);
    // Makes room for size bytes of content without reallocating.
    void Reserve(size_t size);

    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    size_t Capacity() const { return capacity_; }
    // Null only while nothing was ever stored.
    const uint8_t* Data() const { return bytes_ ? bytes_.get() + start_ : nullptr; }
    uint8_t* Data() { return bytes_ ? bytes_.get() + start_ : nullptr; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
    size_t start_ = 0;
    size_t size_ = 0;
};

// A buffer one call site keeps per thread for its next message, so that a small message costs
// no allocation there. Emptied when taken; one that grew past kKeepBytes (a rare large message)
// is let go after use rather than held for the thread's life.
class CScratchBuffer {
public:
    static constexpr size_t kKeepBytes = 16 * 1024;
    explicit CScratchBuffer(CNxlBuffer& kept) : kept_(kept) { kept_.Clear(); }
    ~CScratchBuffer() {
        if (kept_.Capacity() > kKeepBytes) {
            kept_ = CNxlBuffer();
        }
    }
    CScratchBuffer(const CScratchBuffer&) = delete;
    CScratchBuffer& operator=(const CScratchBuffer&) = delete;
    CNxlBuffer& operator*() { return kept_; }
    CNxlBuffer* operator->() { return &kept_; }

private:
    CNxlBuffer& kept_;
};

}  // namespace kelt::net
