#pragma once

#include <array>
#include <cstdint>

#include "protocol/records/byte_cursor.h"

namespace kelt::protocol {

struct GameStartNote;

// The running game's 65 values plus the banner flag. Written whole by the enter reply and the
// table status reply, partly by a game start; the table logic gives most values their meaning.
class CRoundStatus {
public:
    static constexpr std::size_t kValues = 65;
    static constexpr std::size_t kSize = kValues * 4;

    virtual ~CRoundStatus() = default;

    // Copies at most kSize bytes into the block (from its start); the rest is unchanged.
    void Store(ByteView data);
    void ApplyGameStart(const GameStartNote& note);
    void Clear();

    std::int32_t Value(std::size_t index) const { return index < kValues ? values_[index] : 0; }
    void SetValue(std::size_t index, std::int32_t v);
    const std::array<std::int32_t, kValues>& Values() const { return values_; }
    std::array<std::int32_t, kValues>& MutableValues() { return values_; }

    // Named by the shell (byte offsets 0, 8, 16, 40, 240).
    std::int32_t GameNumber() const { return values_[0]; }
    std::int32_t BaseScore() const { return values_[2]; }
    std::int32_t StatusFlags() const { return values_[4]; }
    void SetStatusFlags(std::int32_t v) { values_[4] = v; }
    std::int32_t NoLeaveFlag() const { return values_[10]; }
    std::int32_t BankerChair() const { return values_[60]; }
    bool IsRunning() const { return StatusFlags() != 0; }

    bool BannerVisible() const { return bannerVisible_; }
    void SetBannerVisible(bool on) { bannerVisible_ = on; }

private:
    std::array<std::int32_t, kValues> values_{};
    bool bannerVisible_ = false;
};

}  // namespace kelt::protocol
