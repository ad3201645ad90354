#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelt::protocol {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Copies a received record into its fixed-size storage: a shorter one is zero-filled (the
// fields that fit are used), a longer one cut. True when the whole record was there.
template <std::size_t N>
bool LoadFixedRecord(std::array<std::uint8_t, N>& bytes, ByteView data) {
    bytes.fill(0);
    const std::size_t n = std::min(N, data.size());
    if (n > 0) {
        std::memcpy(bytes.data(), data.data(), n);
    }
    return data.size() >= N;
}

// Reads little-endian fields from a record. A read past the end yields zero and sets a sticky
// error flag, so a decoder reads every field and checks Ok() once.
class ByteReader {
public:
    explicit ByteReader(ByteView data, std::size_t offset = 0) : data_(data), pos_(offset) {}

    std::int32_t I32();
    std::int32_t I32At(std::size_t offset);
    // A zero-terminated text in a fixed field of `width` bytes; the raw (GBK) bytes up to the
    // terminator or the field's end.
    std::string Text(std::size_t width);
    std::string TextAt(std::size_t offset, std::size_t width);
    ByteView Raw(std::size_t count);
    void Skip(std::size_t count);
    void Seek(std::size_t offset) { pos_ = offset; }

    std::size_t Position() const { return pos_; }
    std::size_t Remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
    bool Has(std::size_t count) const { return Remaining() >= count; }
    bool Ok() const { return ok_; }

private:
    ByteView data_;
    std::size_t pos_;
    bool ok_ = true;
};

// Writes little-endian fields into a zero-filled record of fixed size. A write past the end is
// dropped and sets a sticky error flag.
class ByteWriter {
public:
    explicit ByteWriter(std::size_t size) : data_(size, 0) {}

    ByteWriter& I32(std::int32_t value);
    ByteWriter& I32At(std::size_t offset, std::int32_t value);
    // Copies at most width - 1 bytes so that the field always keeps its terminating zero.
    ByteWriter& Text(std::string_view text, std::size_t width);
    ByteWriter& TextAt(std::size_t offset, std::string_view text, std::size_t width);
    ByteWriter& Raw(ByteView bytes);
    ByteWriter& RawAt(std::size_t offset, ByteView bytes);
    ByteWriter& Skip(std::size_t count);
    ByteWriter& Seek(std::size_t offset);

    std::size_t Position() const { return pos_; }
    bool Ok() const { return ok_; }
    const Bytes& Data() const { return data_; }
    Bytes Take() { return std::move(data_); }

private:
    Bytes data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Field helpers on fixed-size storage (the roster's records).
std::int32_t LoadI32(ByteView data, std::size_t offset);
void StoreI32(std::span<std::uint8_t> data, std::size_t offset, std::int32_t value);
std::string LoadText(ByteView data, std::size_t offset, std::size_t width);
void StoreText(std::span<std::uint8_t> data, std::size_t offset, std::size_t width,
               std::string_view text);

}  // namespace kelt::protocol
