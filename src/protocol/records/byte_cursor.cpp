/*
 * Reads and writes little-endian numbers and zero-terminated texts in byte records, with a bounds
 * check before memory is touched. The sequential calls go through the positioned ones and then
 * move the cursor, even after a failure, so a short record cannot shift the fields that follow.
 * The positioned calls leave the cursor alone. Reader and writer remember a failed access in their
 * flag, while the free functions at the end only return a default or do nothing.
 */
#include "protocol/records/byte_cursor.h"

#include <algorithm>
#include <cstring>

#include "platform/gbk.h"

namespace kelt::protocol {

namespace {

// Each byte is widened to unsigned first, because shifting a promoted byte by 24 could reach the
// sign bit of an int. Bytes FE FF FF FF give -2. The caller has already checked that four bytes
// are there.
std::int32_t GetLe(const std::uint8_t* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

void PutLe(std::uint8_t* p, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Without a zero in the field the search ends at p + width, so the whole field is the text and
// nothing behind it is read.
std::string TextOf(const std::uint8_t* p, std::size_t width) {
    const auto* end = std::find(p, p + width, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

}  // namespace

std::int32_t ByteReader::I32() {
    const std::int32_t v = I32At(pos_);
    pos_ += 4;
    return v;
}

std::int32_t ByteReader::I32At(std::size_t offset) {
    // The offset is compared first because the unsigned subtraction would wrap for an offset past
    // the end. With 10 bytes, offset 6 is the last that works; offset 7 leaves 3 bytes and fails.
    if (offset > data_.size() || data_.size() - offset < 4) {
        ok_ = false;
        return 0;
    }
    return GetLe(data_.data() + offset);
}

std::string ByteReader::Text(std::size_t width) {
    std::string t = TextAt(pos_, width);
    pos_ += width;
    return t;
}

std::string ByteReader::TextAt(std::size_t offset, std::size_t width) {
    if (offset > data_.size() || data_.size() - offset < width) {
        ok_ = false;
        // What is there of the field still counts: a short text field is cut, not lost.
        if (offset >= data_.size()) {
            return {};
        }
        width = data_.size() - offset;
    }
    return TextOf(data_.data() + offset, width);
}

ByteView ByteReader::Raw(std::size_t count) {
    if (!Has(count)) {
        ok_ = false;
        // Moves to the end so that later sequential reads fail too; max keeps a cursor that
        // already stands past the end from moving back.
        pos_ = std::max(pos_, data_.size());
        return {};
    }
    // The view points into the record's own memory, so it is valid only as long as that buffer
    // lives.
    ByteView v = data_.subspan(pos_, count);
    pos_ += count;
    return v;
}

void ByteReader::Skip(std::size_t count) {
    // Skipping past the end sets no error by itself; the next read there does.
    pos_ += count;
}

ByteWriter& ByteWriter::I32(std::int32_t value) {
    I32At(pos_, value);
    pos_ += 4;
    return *this;
}

ByteWriter& ByteWriter::I32At(std::size_t offset, std::int32_t value) {
    if (offset > data_.size() || data_.size() - offset < 4) {
        ok_ = false;
        return *this;
    }
    PutLe(data_.data() + offset, value);
    return *this;
}

ByteWriter& ByteWriter::Text(std::string_view text, std::size_t width) {
    TextAt(pos_, text, width);
    pos_ += width;
    return *this;
}

ByteWriter& ByteWriter::TextAt(std::size_t offset, std::string_view text, std::size_t width) {
    // StoreText makes the same check but returns silently, so it is made here to set the flag.
    if (offset > data_.size() || data_.size() - offset < width) {
        ok_ = false;
        return *this;
    }
    StoreText(std::span<std::uint8_t>(data_), offset, width, text);
    return *this;
}

ByteWriter& ByteWriter::Raw(ByteView bytes) {
    RawAt(pos_, bytes);
    pos_ += bytes.size();
    return *this;
}

ByteWriter& ByteWriter::RawAt(std::size_t offset, ByteView bytes) {
    if (offset > data_.size() || data_.size() - offset < bytes.size()) {
        ok_ = false;
        return *this;
    }
    if (!bytes.empty()) {
        std::memcpy(data_.data() + offset, bytes.data(), bytes.size());
    }
    return *this;
}

ByteWriter& ByteWriter::Skip(std::size_t count) {
    pos_ += count;
    return *this;
}

ByteWriter& ByteWriter::Seek(std::size_t offset) {
    pos_ = offset;
    return *this;
}

// A missing field gives the same 0 as a stored zero; a caller that must tell them apart has to
// check the size.
std::int32_t LoadI32(ByteView data, std::size_t offset) {
    if (offset > data.size() || data.size() - offset < 4) {
        return 0;
    }
    return GetLe(data.data() + offset);
}

void StoreI32(std::span<std::uint8_t> data, std::size_t offset, std::int32_t value) {
    if (offset > data.size() || data.size() - offset < 4) {
        return;
    }
    PutLe(data.data() + offset, value);
}

std::string LoadText(ByteView data, std::size_t offset, std::size_t width) {
    if (offset >= data.size()) {
        return {};
    }
    return TextOf(data.data() + offset, std::min(width, data.size() - offset));
}

void StoreText(std::span<std::uint8_t> data, std::size_t offset, std::size_t width,
               std::string_view text) {
    // Width 0 is refused first, since width - 1 below would wrap to a huge length.
    if (width == 0 || offset > data.size() || data.size() - offset < width) {
        return;
    }
    // Clearing the whole field removes the rest of a longer earlier text and supplies the
    // terminator. The text must not lie inside this field, or it would be erased before the copy.
    std::memset(data.data() + offset, 0, width);
    // Cut on a character boundary so that the field never ends inside a GBK character.
    const std::size_t n = platform::GbkCutLength(text, width - 1);
    if (n > 0) {
        std::memcpy(data.data() + offset, text.data(), n);
    }
}

}  // namespace kelt::protocol
