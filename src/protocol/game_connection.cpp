/*
 * Opens the link to a game room's server and runs the protocol's requests over it. Connect chooses
 * between a TLS relay, a proxied socket and a direct connection, and SendRequest then carries each
 * request and turns its outcome into a RequestResult. The request methods build their records from
 * the shared identity and roster, and store what comes back in the room record, the round status
 * or the session result. Connect must succeed before requests can go out, and EnterGame also needs
 * the own user in the roster.
 */
#include "protocol/game_connection.h"

#include <cstring>

#include "net/message_record.h"
#include "net/nxl_log.h"
#include "net/proxy/proxy_connector.h"
#include "net/proxy/proxy_settings.h"
#include "platform/gbk.h"
#include "protocol/codes.h"
#include "protocol/event_texts.h"
#include "protocol/net_proxy_dialer.h"
#include "protocol/records/replies.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/text_format.h"

namespace kelt::protocol {

namespace {

constexpr int kGreetingWaitMs = 10000;
constexpr int kDirectConnectTimeoutS = 10;
constexpr int kProxyConnectTimeoutS = 5;
constexpr std::int32_t kSharedKeyBits = 128;

// Callers pass sizeof(kGreeting) as the length, so the closing zero belongs to the greeting.
const std::uint8_t* GreetingBytes() {
    return reinterpret_cast<const std::uint8_t*>(kGreeting);
}

}  // namespace

// The four references are kept, so their objects must outlive the connection. proxy_ starts at the
// built-in dialer, which stays owned here even after SetProxyDialer points elsewhere.
CGameConnection::CGameConnection(ClientIdentity& identity, CRoster& roster, CRoundStatus& round,
                                 SessionResult& result)
    : identity_(identity),
      roster_(roster),
      round_(round),
      result_(result),
      ownProxy_(std::make_unique<CNetProxyDialer>()),
      proxy_(ownProxy_.get()) {}

// The game connection closes before its relay goes, so the relay's close is no lost connection.
CGameConnection::~CGameConnection() {
    // relay_ is destroyed after this body but before the base class, so leaving the close to the
    // base would come too late.
    if (relay_) {
        CNxlSocket::Close();
    }
}

bool CGameConnection::SetupCodec(ByteView sharedKey) {
    // Only a key of 16 bytes (16 * 8 = 128 bits) is taken; with another length the codec stays as
    // it was.
    if (sharedKey.size() * 8 != static_cast<std::size_t>(kSharedKeyBits)) {
        return false;
    }
    SetCodec(sharedKey, kSharedKeyBits, net::NXL_CIPHER_AES, 0);
    return true;
}

// The relay object is kept here; the next Connect or the destructor releases it.
void CGameConnection::Disconnect() {
    if (proxy_) {
        proxy_->Close();
    }
    Close();
}

// Gives Connect a bare socket to hand to the TLS relay. proxyFailed is written only on the proxy
// path, so a failed direct connection leaves it as Connect set it, false.
bool CGameConnection::Dial(const std::string& host, int port, bool& proxyFailed,
                           platform::CUniqueFd& fd) {
    if (proxy_ && proxy_->NeedsProxy()) {
        proxyFailed = !proxy_->Dial(host, port, fd);
        return !proxyFailed;
    }
    net::CProxyConnector direct;
    if (!direct.ConnectThroughProxy(host, port, net::PROXY_NONE, {}, 0, {}, {},
                                    kDirectConnectTimeoutS)) {
        return false;
    }
    fd = direct.TakeSocket();
    return fd.Valid();
}

bool CGameConnection::Connect(const std::string& host, int port, bool& proxyFailed) {
    proxyFailed = false;
    bool ok = false;
    // The socket is closed before the relay it runs through, the same order as in the destructor.
    if (relay_) {
        CNxlSocket::Close();  // the previous link's relay goes with it
        relay_.reset();
    }
    if (UsesTls()) {
        platform::CUniqueFd fd;
        if (!Dial(host, port, proxyFailed, fd)) {
            return false;
        }
        // The relay takes over the dialled socket and returns a second one for the application's
        // side. The greeting and the frames go over that one.
        net::tls::CTlsRelay::Started tls = net::tls::CTlsRelay::Start(
            std::move(fd), {.pinHex = roomPin_, .handshakeTimeoutS = kDirectConnectTimeoutS});
        if (!tls.relay) {
            net::NxlLog("connection to %s:%d: %s", host.c_str(), port, tls.error.c_str());
            return false;
        }
        relay_ = std::move(tls.relay);
        ok = OpenOnSocket(std::move(tls.appSocket), notifyTarget_, false, GreetingBytes(),
                          sizeof(kGreeting), kGreetingWaitMs, std::string(), 0,
                          kDirectConnectTimeoutS);
        // A relay without an open link is dropped, so relay_ is not left set after a failed
        // attempt.
        if (!ok) {
            relay_.reset();
        }
    } else if (proxy_ && proxy_->NeedsProxy()) {
        platform::CUniqueFd fd;
        if (!proxy_->Dial(host, port, fd)) {
            proxyFailed = true;
            return false;
        }
        ok = OpenOnSocket(std::move(fd), notifyTarget_, false, GreetingBytes(), sizeof(kGreeting),
                          kGreetingWaitMs, std::string(), 0, kProxyConnectTimeoutS);
    } else {
        ok = Open(host, port, kDirectConnectTimeoutS, notifyTarget_, false, GreetingBytes(),
                  sizeof(kGreeting), kGreetingWaitMs);
    }
    // The address changes only on success; after a failed attempt it still names the last server
    // reached.
    if (ok) {
        addressPort_ = port;
        addressHost_ = host;
    }
    return ok;
}

// SetProxyDialer may have set a null dialer, which counts as having no proxy: the host is empty
// and Connect goes direct.
std::string CGameConnection::GetProxyHost() const {
    return proxy_ ? proxy_->ProxyHost() : std::string();
}

bool CGameConnection::ReadProxySettings(const std::string& iniPath) {
    return proxy_ ? proxy_->ReadSettings(iniPath) : false;
}

// A true result says only that the exchange worked. The server may still have refused, so callers
// that need its consent must check the code too.
RequestResult CGameConnection::SendRequest(std::int32_t id, ByteView data, bool expectReply) {
    RequestResult result;
    if (!TransportConnected()) {
        result.code = GE_NOT_CONNECTED;
        result.text = kTextNotConnected;
        return result;
    }
    net::MessageOrigin origin;
    origin.SetSocket(GetSocket());
    origin.SetExpectReply(expectReply ? 1 : 0);
    net::MessageRecord message;
    message.header.SetRequestId(id);
    message.data.assign(data.begin(), data.end());
    net::MessageRecord answer;
    std::int32_t timedOut = 0;
    // The lambda refers to locals of this call, so a wait object must have finished running it
    // when Run returns.
    const auto request = [&] {
        return Request(origin, message, &answer, &timedOut,
                       {.timeoutMs = GetRequestTimeout(id) * 1000, .withCrc = true});
    };
    // Only requests that wait for a reply go through the wait object; one-way requests run
    // directly.
    if (!(expectReply && wait_ != nullptr ? wait_->Run(request) : request())) {
        if (timedOut != 0) {
            result.code = GE_TIMEOUT;
            result.text = kTextTimeout;
        } else {
            // The code stays 0 here, which tells a failed send from a time-out.
            result.text = kTextSendFailed;
        }
        return result;
    }
    result.sent = true;
    if (expectReply) {
        // In a reply the header's request id field carries the result code.
        result.code = answer.RequestId();
        result.reply = std::move(answer.data);
        result.text = ResultText(result.code);
    }
    return result;
}

int CGameConnection::GetRequestTimeout(std::int32_t id) {
    // The namespace is needed: without it the static member would call itself without end.
    return protocol::GetRequestTimeout(id);
}

// Success codes have no text, nor do GE_SEAT_LOCKED and GE_KEEP_PLAYING, which AskLeave words
// itself.
std::string CGameConnection::ResultText(std::int32_t code) {
    switch (code) {
        case GE_OBJECT_NOT_FOUND:
            return "对象不存在。";
        case GE_OBJECT_EXISTS:
            return "对象已存在。";
        case GE_REQUEST_FAILED:
            return "请求处理失败。";
        case GE_TIMEOUT:
            return kTextTimeout;
        case GE_NOT_CONNECTED:
            return kTextNotConnected;
        case GE_UNSUPPORTED:
            return "不支持的请求。";
        case GE_AUTH_FAILED:
            return "用户认证失败。";
        case GE_NOT_READY_TO_WATCH:
            return "游戏还没有准备好,请稍候再旁观。";
        case GE_NO_WATCHER_SEAT:
            return "没有空余的旁观位置。";
        case GE_ENTER_FAILED:
        case GE_ENTER_FAILED_2:
        case GE_ENTER_FAILED_3:
            return "进入游戏失败，请重新开始。";
        default:
            return {};
    }
}

SeatAddress CGameConnection::OwnSeat() const {
    return SeatAddress{identity_.userId, identity_.roomId, identity_.tableNo, identity_.chairNo};
}

// The subject may be another user, but the table is the own one in both places. The own fields
// name the sender.
EventRecord CGameConnection::MakeEvent(std::int32_t subjectUserId, std::int32_t value,
                                       std::int32_t flag) const {
    EventRecord e;
    e.subjectUserId = subjectUserId;
    e.roomId = identity_.roomId;
    e.tableNo = identity_.tableNo;
    e.value = value;
    e.flag = flag;
    e.ownTableNo = identity_.tableNo;
    e.ownChairNo = identity_.chairNo;
    e.ownUserId = identity_.userId;
    e.machineId = identity_.machineId;
    return e;
}

// False means either that the request failed or that no game is running.
bool CGameConnection::QueryPlaying() {
    const RequestResult result =
        SendRequest(GR_QUERY_PLAYING, SeatRequest{OwnSeat()}.Encode(), true);
    if (!result) {
        return false;
    }
    ValueReply options;
    // The room options are taken from the reply whatever its code; a reply that cannot be decoded
    // leaves them unchanged.
    if (ValueReply::Decode(result.reply, options)) {
        roster_.Room().SetRoomOptions(options.value);
    }
    return result.code == GE_PLAYING;
}

bool CGameConnection::FetchTableStatus() {
    const RequestResult result =
        SendRequest(GR_GET_TABLE_STATUS, SeatRequest{OwnSeat()}.Encode(), true);
    if (!result || result.code != GE_OK) {
        return false;
    }
    StoreTableStatus(result.reply);
    return true;
}

CGameConnection::VersionCheck CGameConnection::CheckVersion() {
    const RequestResult result = SendRequest(GR_CHECK_VERSION, {}, true);
    VersionCheck check;
    VersionReply server;
    // A failed request has an empty reply, so it ends here as well, with the text for a busy
    // server.
    if (result.reply.empty() || !VersionReply::Decode(result.reply, server)) {
        check.text = kTextServerBusy;
        return check;
    }
    if (server.major == kClientVersionMajor && server.minor == kClientVersionMinor) {
        check.matches = true;
        return check;
    }
    // The major number decides first, the minor only when the majors are equal. For client 4.1,
    // server 5.0 gives "too old" with requiredMajor 5, server 4.2 gives "needs update" with only
    // requiredMinor 2, and server 4.0 or 3.9 gives "updating" with neither. The numbers go back in
    // the check alone; result_ is not touched.
    if (kClientVersionMajor < server.major) {
        check.text = kTextTooOld;
        check.requiredMajor = server.major;
    } else if (kClientVersionMajor > server.major) {
        check.text = kTextUpdating;
    } else if (kClientVersionMinor < server.minor) {
        check.text = kTextNeedsUpdate;
        check.requiredMinor = server.minor;
    } else {
        check.text = kTextUpdating;
    }
    return check;
}

bool CGameConnection::FillEnterRecord(EnterRecord& record) {
    const PlayerInfo* own = roster_.FindUser(identity_.userId);
    if (!own) {
        return false;
    }
    // Starts from an empty record so that nothing from an earlier use remains. When the own user
    // is not in the roster, the record is left untouched.
    record = EnterRecord();
    record.userId = own->UserId();
    record.statusFlags = own->StatusFlags();
    record.gameId = identity_.gameId;
    record.roomId = identity_.roomId;
    record.tableNo = identity_.tableNo;
    record.chairNo = identity_.chairNo;
    record.machineId = identity_.machineId;
    record.watcherFlag = identity_.watcher;
    record.extraEnterValue = ExtraEnterValue();
    record.roomEcho = roster_.Room().EnterEcho();
    return true;
}

bool CGameConnection::FillOwnNetPlayer(NetPlayerInfo& entry) {
    const PlayerInfo* own = roster_.FindUser(identity_.userId);
    if (!own) {
        return false;
    }
    entry = ToNetPlayerInfo(*own);
    return true;
}

void CGameConnection::StoreTableStatus(ByteView data) {
    round_.Store(data);
}

platform::Status CGameConnection::EnterGame() {
    EnterRecord record;
    if (!FillEnterRecord(record)) {
        return platform::Status::Fail("对象不存在。");
    }
    // Must follow FillEnterRecord, which resets the whole record and would wipe the player entry.
    FillOwnNetPlayer(record.player);
    record.withPlayer = (roster_.Room().RoomFlags() & kRoomFlagRandomSeat) != 0;
    const RequestResult result = SendRequest(GR_ENTER_GAME, record.Encode(), true);
    if (!result || result.code != GE_ENTER_OK) {
        // The text can be empty, since not every code has one.
        return platform::Status::Fail(result.text);
    }
    // Data in the reply is the status of a running game. It is stored for players and watchers
    // alike, but only a player counts as having resumed.
    if (!result.reply.empty()) {
        result_.resumed = identity_.watcher == 0 ? 1 : 0;
        StoreTableStatus(result.reply);
    } else {
        result_.resumed = 0;
    }
    return {};
}

// True means the request went out, not that the server accepted it; the other one-way requests
// below work the same way.
bool CGameConnection::StartGame() {
    return SendRequest(GR_START_GAME, SeatRequest{OwnSeat()}.Encode(), false).sent;
}

bool CGameConnection::LeaveGame(std::int32_t userId, std::int32_t chairNo) {
    // The flag is 1 when the request concerns another user and 0 for the own seat.
    const EventRecord e = MakeEvent(userId, chairNo, userId != identity_.userId ? 1 : 0);
    return SendRequest(GR_LEAVE_GAME, e.Encode(), false).sent;
}

// True means the server objects to leaving and text holds the reason. False covers both no
// objection and a failed request, with text empty.
bool CGameConnection::AskLeave(std::string& text, std::int32_t userId, std::int32_t chairNo) {
    text.clear();
    const EventRecord e = MakeEvent(userId, chairNo, userId != identity_.userId ? 1 : 0);
    const RequestResult result = SendRequest(GR_ASK_LEAVE, e.Encode(), true);
    if (!result) {
        return false;
    }
    if (result.code == GE_KEEP_PLAYING) {
        text = kTextKeepPlaying;
        return true;
    }
    if (result.code == GE_SEAT_LOCKED) {
        ValueReply seconds;
        ValueReply::Decode(result.reply, seconds);
        // The reply's value is the remaining wait in seconds: 30 gives 必须再等 30 秒钟才能离开.
        text = FormatText(kTextSeatLockedFormat, seconds.value);
        return true;
    }
    return false;
}

bool CGameConnection::SendChat(const std::string& utf8Text) {
    ChatRecord chat;
    chat.seat = OwnSeat();
    chat.machineId = identity_.machineId;
    // The record carries the text in GBK, while the caller passes UTF-8.
    chat.text = platform::Utf8ToGbk(utf8Text);
    return SendRequest(GR_CHAT, chat.Encode(), false).sent;
}

bool CGameConnection::CallPlayer(std::int32_t userId) {
    CallPlayerRecord call;
    call.seat = OwnSeat();
    call.calledUserId = userId;
    call.calledChairNo = roster_.GetUserChair(userId);
    return SendRequest(GR_CALL_PLAYER, call.Encode(), false).sent;
}

// Sends a single pulse with just the user id; repeating it is up to the caller.
bool CGameConnection::SendPulse() {
    return SendRequest(GR_PULSE, PulseRequest{identity_.userId}.Encode(), false).sent;
}

}  // namespace kelt::protocol
