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

const std::uint8_t* GreetingBytes() {
    return reinterpret_cast<const std::uint8_t*>(kGreeting);
}

}  // namespace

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
    if (relay_) {
        CNxlSocket::Close();
    }
}

bool CGameConnection::SetupCodec(ByteView sharedKey) {
    if (sharedKey.size() * 8 != static_cast<std::size_t>(kSharedKeyBits)) {
        return false;
    }
    SetCodec(sharedKey, kSharedKeyBits, net::NXL_CIPHER_AES, 0);
    return true;
}

void CGameConnection::Disconnect() {
    if (proxy_) {
        proxy_->Close();
    }
    Close();
}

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
    if (relay_) {
        CNxlSocket::Close();  // the previous link's relay goes with it
        relay_.reset();
    }
    if (UsesTls()) {
        platform::CUniqueFd fd;
        if (!Dial(host, port, proxyFailed, fd)) {
            return false;
        }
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
    if (ok) {
        addressPort_ = port;
        addressHost_ = host;
    }
    return ok;
}

std::string CGameConnection::GetProxyHost() const {
    return proxy_ ? proxy_->ProxyHost() : std::string();
}

bool CGameConnection::ReadProxySettings(const std::string& iniPath) {
    return proxy_ ? proxy_->ReadSettings(iniPath) : false;
}

bool CGameConnection::SendRequest(std::string& errorText, std::int32_t id, ByteView data,
                                  std::int32_t& result, Bytes& reply, bool expectReply) {
    reply.clear();
    if (!TransportConnected()) {
        result = GE_NOT_CONNECTED;
        errorText = kTextNotConnected;
        return false;
    }
    net::MessageOrigin origin;
    origin.SetSocket(GetSocket());
    origin.SetExpectReply(expectReply ? 1 : 0);
    net::MessageRecord message;
    message.header.SetRequestId(id);
    message.data.assign(data.begin(), data.end());
    net::MessageRecord answer;
    std::int32_t timedOut = 0;
    const auto request = [&] {
        return Request(origin, message, &answer, &timedOut,
                       {.timeoutMs = GetRequestTimeout(id) * 1000, .withCrc = true});
    };
    if (!(expectReply && wait_ != nullptr ? wait_->Run(request) : request())) {
        if (timedOut != 0) {
            result = GE_TIMEOUT;
            errorText = kTextTimeout;
        } else {
            errorText = kTextSendFailed;
        }
        return false;
    }
    if (!expectReply) {
        result = 0;
        return true;
    }
    result = answer.RequestId();
    reply = std::move(answer.data);
    GetResultText(errorText, result);
    return true;
}

int CGameConnection::GetRequestTimeout(std::int32_t id) {
    return protocol::GetRequestTimeout(id);
}

void CGameConnection::GetResultText(std::string& text, std::int32_t code) {
    switch (code) {
        case GE_OBJECT_NOT_FOUND:
            text = "对象不存在。";
            break;
        case GE_OBJECT_EXISTS:
            text = "对象已存在。";
            break;
        case GE_REQUEST_FAILED:
            text = "请求处理失败。";
            break;
        case GE_TIMEOUT:
            text = kTextTimeout;
            break;
        case GE_NOT_CONNECTED:
            text = kTextNotConnected;
            break;
        case GE_UNSUPPORTED:
            text = "不支持的请求。";
            break;
        case GE_AUTH_FAILED:
            text = "用户认证失败。";
            break;
        case GE_NOT_READY_TO_WATCH:
            text = "游戏还没有准备好,请稍候再旁观。";
            break;
        case GE_NO_WATCHER_SEAT:
            text = "没有空余的旁观位置。";
            break;
        case GE_ENTER_FAILED:
        case GE_ENTER_FAILED_2:
        case GE_ENTER_FAILED_3:
            text = "进入游戏失败，请重新开始。";
            break;
        default:
            break;
    }
}

SeatAddress CGameConnection::OwnSeat() const {
    return SeatAddress{identity_.userId, identity_.roomId, identity_.tableNo, identity_.chairNo};
}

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

bool CGameConnection::QueryPlaying() {
    std::string text;
    std::int32_t result = 0;
    Bytes reply;
    if (!SendRequest(text, GR_QUERY_PLAYING, SeatRequest{OwnSeat()}.Encode(), result, reply,
                     true)) {
        return false;
    }
    ValueReply options;
    if (ValueReply::Decode(reply, options)) {
        roster_.Room().SetRoomOptions(options.value);
    }
    return result == GE_PLAYING;
}

bool CGameConnection::FetchTableStatus() {
    std::string text;
    std::int32_t result = 0;
    Bytes reply;
    if (!SendRequest(text, GR_GET_TABLE_STATUS, SeatRequest{OwnSeat()}.Encode(), result, reply,
                     true) ||
        result != GE_OK) {
        return false;
    }
    StoreTableStatus(reply);
    return true;
}

bool CGameConnection::CheckVersion(std::string& errorText, std::int32_t& requiredMajor,
                                   std::int32_t& requiredMinor) {
    std::int32_t result = 0;
    Bytes reply;
    SendRequest(errorText, GR_CHECK_VERSION, {}, result, reply, true);
    VersionReply server;
    if (reply.empty() || !VersionReply::Decode(reply, server)) {
        errorText = kTextServerBusy;
        return false;
    }
    if (server.major == kClientVersionMajor && server.minor == kClientVersionMinor) {
        return true;
    }
    if (kClientVersionMajor < server.major) {
        errorText = kTextTooOld;
        requiredMajor = server.major;
    } else if (kClientVersionMajor > server.major) {
        errorText = kTextUpdating;
    } else if (kClientVersionMinor < server.minor) {
        errorText = kTextNeedsUpdate;
        requiredMinor = server.minor;
    } else {
        errorText = kTextUpdating;
    }
    return false;
}

bool CGameConnection::FillEnterRecord(EnterRecord& record) {
    const PlayerInfo* own = roster_.FindUser(identity_.userId);
    if (!own) {
        return false;
    }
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

bool CGameConnection::EnterGame(std::string& errorText) {
    EnterRecord record;
    if (!FillEnterRecord(record)) {
        errorText = "对象不存在。";
        return false;
    }
    FillOwnNetPlayer(record.player);
    record.withPlayer = (roster_.Room().RoomFlags() & kRoomFlagRandomSeat) != 0;
    std::int32_t result = 0;
    Bytes reply;
    if (!SendRequest(errorText, GR_ENTER_GAME, record.Encode(), result, reply, true) ||
        result != GE_ENTER_OK) {
        return false;
    }
    if (!reply.empty()) {
        result_.resumed = identity_.watcher == 0 ? 1 : 0;
        StoreTableStatus(reply);
    } else {
        result_.resumed = 0;
    }
    return true;
}

bool CGameConnection::StartGame() {
    std::string text;
    std::int32_t result = 0;
    Bytes reply;
    return SendRequest(text, GR_START_GAME, SeatRequest{OwnSeat()}.Encode(), result, reply, false);
}

bool CGameConnection::LeaveGame(std::int32_t userId, std::int32_t chairNo) {
    std::string text;
    std::int32_t result = 0;
    Bytes reply;
    const EventRecord e = MakeEvent(userId, chairNo, userId != identity_.userId ? 1 : 0);
    return SendRequest(text, GR_LEAVE_GAME, e.Encode(), result, reply, false);
}

bool CGameConnection::AskLeave(std::string& text, std::int32_t userId, std::int32_t chairNo) {
    text.clear();
    std::string error;
    std::int32_t result = 0;
    Bytes reply;
    const EventRecord e = MakeEvent(userId, chairNo, userId != identity_.userId ? 1 : 0);
    if (!SendRequest(error, GR_ASK_LEAVE, e.Encode(), result, reply, true)) {
        return false;
    }
    if (result == GE_KEEP_PLAYING) {
        text = kTextKeepPlaying;
        return true;
    }
    if (result == GE_SEAT_LOCKED) {
        ValueReply seconds;
        ValueReply::Decode(reply, seconds);
        text = FormatText(kTextSeatLockedFormat, seconds.value);
        return true;
    }
    return false;
}

bool CGameConnection::SendChat(const std::string& utf8Text) {
    ChatRecord chat;
    chat.seat = OwnSeat();
    chat.machineId = identity_.machineId;
    chat.text = platform::Utf8ToGbk(utf8Text);
    std::string text;
    std::int32_t result = 0;
    Bytes reply;
    return SendRequest(text, GR_CHAT, chat.Encode(), result, reply, false);
}

bool CGameConnection::CallPlayer(std::int32_t userId) {
    CallPlayerRecord call;
    call.seat = OwnSeat();
    call.calledUserId = userId;
    call.calledChairNo = roster_.GetUserChair(userId);
    std::string text;
    std::int32_t result = 0;
    Bytes reply;
    return SendRequest(text, GR_CALL_PLAYER, call.Encode(), result, reply, false);
}

bool CGameConnection::SendPulse() {
    std::string text;
    std::int32_t result = 0;
    Bytes reply;
    return SendRequest(text, GR_PULSE, PulseRequest{identity_.userId}.Encode(), result, reply,
                       false);
}

}  // namespace kelt::protocol
