/*
 * Turns a comma-separated list of periods into start and end pairs and tests a minute of the day
 * against them. IsOpenNow reduces the local clock to such a minute and leaves the decision to
 * IsOpenAt.
 */
#include "server/opening_hours.h"

#include <ctime>
#include <sstream>

namespace kelt::server {

namespace {

// "HHMM" to hours·100 + minutes; -1 when it is not a time of day.
int32_t ParseTime(const std::string& s) {
    // Exactly four characters are required, so the fixed indices below stay inside the string.
    if (s.size() != 4) {
        return -1;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return -1;
        }
    }
    const int hours = (s[0] - '0') * 10 + (s[1] - '0');
    const int minutes = (s[2] - '0') * 10 + (s[3] - '0');
    return hours < 24 && minutes < 60 ? hours * 100 + minutes : -1;
}

// 1630 gives 16 * 60 + 30 = 990.
int MinuteOf(int32_t hhmm) {
    return hhmm / 100 * 60 + hhmm % 100;
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

platform::Status COpeningHours::Parse(const std::string& text) {
    periods_.clear();
    std::vector<std::pair<int32_t, int32_t>> periods;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = Trimmed(item);
        if (item.empty()) {
            continue;
        }
        const auto dash = item.find('-');
        const int32_t start = dash == std::string::npos ? -1 : ParseTime(item.substr(0, dash));
        const int32_t end = dash == std::string::npos ? -1 : ParseTime(item.substr(dash + 1));
        if (start < 0 || end < 0) {
            return platform::Status::Fail("setting OpenHours: \"" + item +
                                          "\" is not a period HHMM-HHMM");
        }
        // Tested before adding, so the ninth period fails; blank items between commas were skipped
        // and do not count.
        if (periods.size() == kMaxPeriods) {
            return platform::Status::Fail("setting OpenHours: at most 8 periods");
        }
        periods.emplace_back(start, end);
    }
    periods_ = std::move(periods);
    return {};
}

bool COpeningHours::IsOpenAt(int minuteOfDay) const {
    if (periods_.empty()) {
        return true;
    }
    for (const auto& [start, end] : periods_) {
        const int from = MinuteOf(start);
        const int to = MinuteOf(end);
        // The end minute itself is closed. 2200-0200 becomes from 1320, to 120: minute 1380 passes
        // the first test of the second branch, 60 passes the other, and 120 passes neither. Equal
        // start and end also take that branch and are open all day.
        const bool open = from < to ? minuteOfDay >= from && minuteOfDay < to
                                    : minuteOfDay >= from || minuteOfDay < to;
        if (open) {
            return true;
        }
    }
    return false;
}

bool COpeningHours::IsOpenNow() const {
    if (periods_.empty()) {
        return true;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return IsOpenAt(local.tm_hour * 60 + local.tm_min);
}

}  // namespace kelt::server
