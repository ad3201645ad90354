#pragma once

#include <cstdint>
#include <string>

namespace kelt::shell {

// The identity of the client as the hall's launch line gives it (field positions 0-14).
// Texts are UTF-8.
struct LaunchParams {
    static constexpr std::size_t kServerHostMax = 31;  // bytes kept
    static constexpr std::size_t kCaptionMax = 127;    // GBK bytes kept

    std::int32_t gameId = 0;      // 0
    std::string serverHost;       // 1
    std::int32_t roomId = 0;      // 2
    std::int32_t hallWindow = 0;  // 3: names the hall link
    std::int32_t hallValue = 0;   // 4: written back unchanged on restart
    std::int32_t userId = 0;      // 5
    std::int32_t tableNo = -1;    // 6
    std::int32_t chairNo = -1;    // 7
    std::int32_t watcher = 0;     // 8: non-zero watches
    std::int32_t restarted = 0;   // 9
    std::string caption;          // 10
    std::int32_t serverPort = 0;  // 11: 0 means the default port
    // 12-14 mirror the room record (bytes 16, 292, 308); the roster overwrites them when the
    // hall delivers the room.
    std::int32_t roomOptions = 0;  // 12
    std::int32_t roomFlags = 0;    // 13
    std::int32_t roomValue = 0;    // 14

    bool IsWatcher() const { return watcher != 0; }
};

}  // namespace kelt::shell
