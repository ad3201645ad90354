#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "shell/hall_key.h"

namespace kelt::shell {

// Cuts the byte stream from the hall into its frames {type, length, data} and keeps the
// deliveries: frames of a known delivery type whose length is a whole number of cipher
// blocks, deciphered with the hall key (or handed on as sent). Frames of other types, and
// frames larger than kHallMaxFrameData (skipped unread, here and in later reads), are dropped.
class CHallFrameReader {
public:
    using Delivery = std::pair<std::uint32_t, std::vector<std::uint8_t>>;

    // `key` null: no delivery can be read, so deciphered ones are dropped.
    void Feed(const std::uint8_t* data, std::size_t size, const HallKey* key, bool decipher,
              std::vector<Delivery>& ready);
    void Reset();
    // Bytes held for a frame still incomplete.
    std::size_t Buffered() const { return input_.size(); }

private:
    std::vector<std::uint8_t> input_;
    std::size_t skipRemaining_ = 0;
};

}  // namespace kelt::shell
