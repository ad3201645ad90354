#pragma once

#include <cstdint>
#include <string>

namespace kelt::protocol {

// What the protocol needs of the launch parameters. The application state owns one and hands
// the connection and the session a reference; a forced random seat changes table and chair.
struct ClientIdentity {
    std::int32_t gameId = 0;
    std::int32_t roomId = 0;
    std::int32_t userId = 0;
    std::int32_t tableNo = -1;
    std::int32_t chairNo = -1;
    std::int32_t watcher = 0;     // non-zero: watching, not seated
    std::int32_t hallWindow = 0;  // names the hall link
    std::string serverHost;
    std::int32_t serverPort = 0;
    std::string machineId;  // at most 31 characters (GetMachineId)

    bool IsWatcher() const { return watcher != 0; }
};

// State the session reports back to the application (exit report). The restart flag is the
// application's alone (IAppServices::RestartOnExit).
struct SessionResult {
    std::int32_t requiredMajor = 0;  // set by CheckVersion when the client is too old
    std::int32_t requiredMinor = 0;
    std::int32_t wasPlaying = 0;  // a game ran when the connection was lost
    std::int32_t resumed = 0;     // the enter reply gave a running game back to a player
};

}  // namespace kelt::protocol
