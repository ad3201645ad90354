#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "shell/hall_frame_reader.h"
#include "shell/hall_key.h"

namespace kelt::shell {

// The hall link joins the hall and each client it started (GUI client or computer player)
// through a Unix-domain stream socket in the user's runtime folder, named after the hall
// window number of the launch line. docs/hall-link.md describes the frames byte for byte.

// Frame types. Deliveries (hall -> client) are copy-data types, their data enciphered
// with the hall key; the client sends its hello, the exit report and posted messages.
enum HallFrameType : std::uint32_t {
    kHallDeliverRoster = 1,
    kHallExitReport = 2,
    kHallDeliverWatcherArrived = 4,
    kHallExitReportWasPlaying = 5,
    kHallDeliverPlayerLeft = 6,
    kHallDeliverShowPlayer = 7,
    kHallDeliverServerState = 8,  // the table's game server went away, or came back
    kHallDeliverIgnored13 = 13,
    kHallHello = 0x4B4C4E01,  // client -> hall, first frame
    // Posted messages (client -> hall) keep their window message ids: WM_HALL_GAME_STARTED
    // (main window, table no), WM_HALL_RELAY (main window, notification value) and
    // WM_HALL_SHOW_PLAYER (main window, user id).
    kHallGameStartedMessage = 0x9105,
    kHallRelayMessage = 0x9107,
    kHallShowPlayerMessage = 0x9108,
};

constexpr std::size_t kHallFrameHeaderSize = 8;
constexpr std::size_t kHallMaxFrameData = 64 * 1024;  // larger frames are skipped unread
constexpr std::size_t kHallExitReportSize = 188;
constexpr std::size_t kHallHelloSize = 20;
constexpr std::uint32_t kHallLinkVersion = 1;

// True for the types the client deciphers and hands on (1, 4, 6, 7, 8, 13).
bool IsHallDeliveryType(std::uint32_t type);
// True for 0x9105, 0x9107 and 0x9108.
bool IsHallPostedMessage(std::uint32_t type);

// What a client tells the hall first: who it is.
struct HallHello {
    std::int32_t version = kHallLinkVersion;
    std::int32_t clientWindow = 0;  // the client's window number (its process id)
    std::int32_t userId = 0;
    std::int32_t tableNo = 0;
    std::int32_t chairNo = 0;
};

// The link folder: $XDG_RUNTIME_DIR/kelt, else /tmp/kelt-<uid> (no trailing '/').
std::string GetHallLinkDir();
// Creates the folder (mode 0700) when missing and checks it: owned by this user, not a
// symbolic link, no rights for group or others. False with a reason otherwise.
bool PrepareHallLinkDir(std::string& dir, std::string& error);
// GetHallLinkDir() + "/hall-<window>.sock".
std::string GetHallLinkSocketPath(std::int32_t hallWindow);

// The client end. One object per process; used from one thread (the UI thread of the
// GUI, the loop thread of the computer player).
class CHallLinkClient {
public:
    using DeliveryHandler =
        std::function<void(std::uint32_t type, std::vector<std::uint8_t>& data)>;
    using GoneHandler = std::function<void()>;

    CHallLinkClient();
    ~CHallLinkClient();
    CHallLinkClient(const CHallLinkClient&) = delete;
    CHallLinkClient& operator=(const CHallLinkClient&) = delete;

    // Connects to the hall of `hallWindow`, checks the folder, the socket and the hall's
    // credentials (same user), and sends the hello. False (no link) otherwise.
    // Without a key the link still works, but deliveries are skipped (they cannot be read).
    bool Connect(std::int32_t hallWindow, const std::optional<HallKey>& key, const HallHello& hello,
                 std::string* error = nullptr);
    // The same for an explicit socket path (tests, another runtime folder).
    bool ConnectPath(const std::string& socketPath, const std::optional<HallKey>& key,
                     const HallHello& hello, std::string* error = nullptr);
    void Close();

    // "The hall window still exists": the link is open and the hall has not hung up.
    // Cheap and never blocks.
    bool IsAlive();
    // Called when the link closes itself because the hall hung up, failed or stopped taking
    // frames (not on Close()). The socket is already closed then; a read notifier on it must
    // go. With a read notifier on Fd() and this handler, nobody needs to poll IsAlive.
    void SetGoneHandler(GoneHandler handler) { gone_ = std::move(handler); }

    // The socket, for a read notifier (QSocketNotifier, CEventLoop::WatchFd); -1 unlinked.
    int Fd() const { return fd_.Get(); }

    // Reads what has arrived without blocking and calls `handler` for every complete
    // delivery of a known type, deciphered (the data may be changed or moved away by the
    // handler). Frames of other types, frames too large and blocks whose length is not a
    // multiple of 16 are skipped. False when the hall has gone (the link is then closed).
    bool ReadDeliveries(const DeliveryHandler& handler);
    // The same, but the data is handed on as the hall sent it (still enciphered; for a
    // caller that deciphers the deliveries itself). Needs no key.
    bool ReadEncipheredDeliveries(const DeliveryHandler& handler);

    // The client's messages to the hall. Each waits at most timeoutMs for the socket to
    // take it; false when the link is not alive or the hall did not take it in time.
    bool SendExitReport(bool wasPlaying, std::span<const std::uint8_t> report188,
                        int timeoutMs = 5000);
    bool PostHallMessage(std::uint32_t message, std::int32_t param1, std::int32_t param2,
                         int timeoutMs = 5000);

private:
    bool SendFrame(std::uint32_t type, std::span<const std::uint8_t> data, int timeoutMs);
    bool Read(const DeliveryHandler& handler, bool decipher);
    void CloseGone();

    platform::CUniqueFd fd_;
    GoneHandler gone_;
    std::optional<HallKey> key_;
    CHallFrameReader reader_;
};

// What the hall hears from its clients. Called on the thread that calls Poll.
class IHallLinkListener {
public:
    virtual ~IHallLinkListener() = default;
    // A client connected and said who it is (a client that sends anything else first is
    // dropped).
    virtual void OnHallClientHello(int clientId, const HallHello& hello) = 0;
    // Exit report: 188 bytes (wasPlaying: type 5).
    virtual void OnHallExitReport(int clientId, bool wasPlaying,
                                  std::span<const std::uint8_t> report) = 0;
    // kHallGameStartedMessage, kHallRelayMessage, kHallShowPlayerMessage with their
    // parameters.
    virtual void OnHallPostedMessage(int clientId, std::uint32_t message, std::int32_t param1,
                                     std::int32_t param2) = 0;
    virtual void OnHallClientGone(int clientId) = 0;
};

// The hall end: listens on the socket of its window number, accepts clients of the same
// user only, reads their frames and sends deliveries. Thread-safe: Deliver and Disconnect
// may be called from any thread, also from inside a listener call.
class CHallLinkServer {
public:
    CHallLinkServer();
    ~CHallLinkServer();
    CHallLinkServer(const CHallLinkServer&) = delete;
    CHallLinkServer& operator=(const CHallLinkServer&) = delete;

    // Prepares the folder, replaces a stale socket of the same name, listens (mode 0600).
    bool Listen(std::int32_t hallWindow, const HallKey& key, std::string* error = nullptr);
    bool ListenPath(const std::string& socketPath, const HallKey& key,
                    std::string* error = nullptr);
    // Closes every client and removes the socket file.
    void Close();
    const std::string& SocketPath() const { return path_; }

    // Waits at most timeoutMs for activity, accepts new clients, reads their frames and
    // calls the listener; also writes pending output. Returns false when not listening.
    bool Poll(IHallLinkListener& listener, int timeoutMs);
    // Interrupts a Poll that is waiting (from another thread).
    void Wake();

    // Enciphers `plain` (zero-padded to whole 16-byte blocks) and queues it to the client.
    // False for an unknown client, a type that is not a delivery or a block that is too
    // large.
    bool Deliver(int clientId, std::uint32_t type, std::span<const std::uint8_t> plain);
    void Disconnect(int clientId);
    // The clients that said hello, with what they said.
    std::map<int, HallHello> Clients() const;

private:
    struct Client;

    void AcceptClients();
    void ReadClient(Client& client, std::vector<std::function<void(IHallLinkListener&)>>& events);
    void FlushClient(Client& client);
    void DropClient(int clientId, std::vector<std::function<void(IHallLinkListener&)>>& events);

    mutable std::mutex mutex_;
    platform::CUniqueFd listenFd_;
    platform::CUniqueFd wakeFd_;
    std::string path_;
    HallKey key_{};
    int nextClientId_ = 1;
    std::map<int, std::unique_ptr<Client>> clients_;
    std::vector<int> dropped_;
};

}  // namespace kelt::shell
