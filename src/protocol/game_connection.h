#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/nxl_socket.h"
#include "net/tls/tls_relay.h"
#include "platform/status.h"
#include "protocol/client_identity.h"
#include "protocol/records/byte_cursor.h"
#include "protocol/records/player_info.h"
#include "protocol/records/requests.h"
#include "protocol/request_wait.h"

namespace kelt::protocol {

class CRoster;
class CRoundStatus;
class IProxyDialer;

// The greeting every new connection starts with (21 bytes with its zero).
inline constexpr char kGreeting[] = "Hello! Vevi Vodizir.";

// What one request came back with. Failed (false): code GE_NOT_CONNECTED or GE_TIMEOUT, or 0
// when it could not be sent, and text saying which. Sent: code is the reply's code (0 for a
// request that expects none), reply its data, and text the code's text where it has one.
struct RequestResult {
    bool sent = false;
    std::int32_t code = 0;
    Bytes reply;
    std::string text;  // UTF-8

    explicit operator bool() const { return sent; }
};

// The server protocol's connection: requests with their time-outs and result texts, and the
// framework's requests. All calls on the UI thread; each blocks until the reply or time-out.
// Texts out are UTF-8.
class CGameConnection : public net::CNxlSocket {
public:
    CGameConnection(ClientIdentity& identity, CRoster& roster, CRoundStatus& round,
                    SessionResult& result);
    ~CGameConnection() override;

    // The shared 128-bit cipher key is a setting; it is copied and never logged.
    virtual bool SetupCodec(ByteView sharedKey);
    virtual void Disconnect();
    // Directly, or through the proxy when the proxy settings ask for one (then proxyFailed
    // reports a failed proxy connection).
    virtual bool Connect(const std::string& host, int port, bool& proxyFailed);
    virtual std::string GetProxyHost() const;
    // The room certificate's fingerprint from the lobby (through the hall): with one, Connect
    // runs the link in TLS (after the proxy's handshake, when there is a proxy) and accepts
    // only that certificate; without one (a room on loopback) it speaks plain frames.
    void SetRoomPin(std::string pinHex) { roomPin_ = std::move(pinHex); }
    bool UsesTls() const { return !roomPin_.empty(); }
    // Replaces the default proxy path (net's connector with the hall's settings); not owned.
    void SetProxyDialer(IProxyDialer* dialer) { proxy_ = dialer; }
    virtual void SetNotifyTarget(net::INxlNotifyTarget* target) { notifyTarget_ = target; }
    virtual bool ReadProxySettings(const std::string& iniPath);

    // Sends a request and, with expectReply, waits for its reply. Not connected: "与服务器连接
    // 断开。"; no reply in time: "请求处理超时。"; not sent otherwise: "请求发送失败。".
    virtual RequestResult SendRequest(std::int32_t id, ByteView data, bool expectReply);
    // Runs every request that waits for its reply (up to its time-out); not owned, may be null.
    void SetRequestWait(IRequestWait* wait) { wait_ = wait; }
    static int GetRequestTimeout(std::int32_t id);
    // The text of the codes that have one; empty for any other code.
    static std::string ResultText(std::int32_t code);

    virtual bool QueryPlaying();
    virtual bool FetchTableStatus();
    // The server's version against this client's.
    struct VersionCheck {
        bool matches = false;
        std::string text;                // UTF-8, what to tell the user when it does not match
        std::int32_t requiredMajor = 0;  // the version the user needs, where the server says
        std::int32_t requiredMinor = 0;
    };
    virtual VersionCheck CheckVersion();
    // Takes the identity's seat: ok, or what to tell the user (UTF-8).
    virtual platform::Status EnterGame();
    virtual bool StartGame();
    virtual bool LeaveGame(std::int32_t userId, std::int32_t chairNo);
    virtual bool AskLeave(std::string& text, std::int32_t userId, std::int32_t chairNo);
    virtual bool SendChat(const std::string& utf8Text);
    virtual bool CallPlayer(std::int32_t userId);
    virtual bool SendPulse();
    virtual bool FillEnterRecord(EnterRecord& record);
    virtual bool FillOwnNetPlayer(NetPlayerInfo& entry);
    virtual void StoreTableStatus(ByteView data);
    // The application's extra value of the enter request (0 for this game).
    virtual std::int32_t ExtraEnterValue() const { return 0; }

    SeatAddress OwnSeat() const;
    EventRecord MakeEvent(std::int32_t subjectUserId, std::int32_t value, std::int32_t flag) const;
    const std::string& AddressHost() const { return addressHost_; }
    int AddressPort() const { return addressPort_; }

protected:
    // The transport's state; tests replace it.
    virtual bool TransportConnected() const { return IsConnected(); }

    ClientIdentity& identity_;
    CRoster& roster_;
    CRoundStatus& round_;
    SessionResult& result_;

private:
    // A connected socket to the room, directly or through the proxy.
    bool Dial(const std::string& host, int port, bool& proxyFailed, platform::CUniqueFd& fd);

    IRequestWait* wait_ = nullptr;
    std::unique_ptr<IProxyDialer> ownProxy_;
    IProxyDialer* proxy_ = nullptr;
    net::INxlNotifyTarget* notifyTarget_ = nullptr;
    std::string addressHost_;
    int addressPort_ = 0;
    std::string roomPin_;
    std::unique_ptr<net::tls::CTlsRelay> relay_;  // while a TLS link is open
};

}  // namespace kelt::protocol
