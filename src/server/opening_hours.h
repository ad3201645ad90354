#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace kelt::server {

// A room's opening hours, setting "OpenHours" of the server: up to eight periods
// "HHMM-HHMM" separated by commas, e.g. "0930-1130,1400-1630". A period whose end is not
// after its start runs over midnight. No periods: always open.
class COpeningHours {
public:
    static constexpr std::size_t kMaxPeriods = 8;

    // False (with the reason) for a malformed list; the hours are then left empty.
    platform::Status Parse(const std::string& text);

    bool Empty() const { return periods_.empty(); }
    // minuteOfDay 0..1439 of the server's local time.
    bool IsOpenAt(int minuteOfDay) const;
    bool IsOpenNow() const;

    // Each period as {start, end} in hours·100 + minutes, as GN_TIME_WINDOW carries them.
    const std::vector<std::pair<int32_t, int32_t>>& Periods() const { return periods_; }

private:
    std::vector<std::pair<int32_t, int32_t>> periods_;
};

}  // namespace kelt::server
