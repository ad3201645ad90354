/*
 * Turns hall deliveries, connection notifications, timers and close requests into calls on the
 * connection, the roster and the panes of the shared context. An accepted roster delivery leads to
 * the posted enter step, and a successful entry is then announced to the panes. connectionLost_
 * and serverAway_ together decide whether a broken connection ends in a timed box or in waiting
 * for the server's return. Leaving ends in FinishLeaving, which sends the exit report before it
 * stops the communication thread and closes the window. Panes may be absent, so each is tested
 * before use.
 */
#include "protocol/table_session.h"

#include <algorithm>

#include "protocol/card_game_connection.h"
#include "protocol/chat_lines.h"
#include "protocol/codes.h"
#include "protocol/event_texts.h"
#include "protocol/records/notifications.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/session_text.h"
#include "protocol/sinks/advert_view_events.h"
#include "protocol/sinks/app_services.h"
#include "protocol/sinks/chat_lines_sink.h"
#include "protocol/sinks/message_boxes.h"
#include "protocol/sinks/player_list_events.h"
#include "protocol/sinks/table_events.h"
#include "protocol/sinks/wait_dialog_sink.h"

namespace kelt::protocol {

namespace {

constexpr int kPulseSeconds = 60;
// Milliseconds, while the constants beside it count seconds: 3000 equals the 3 of
// kHallLeftSeconds, so the close timer ends together with the wait text.
constexpr int kFailureShowMs = 3000;
constexpr int kHallLeftSeconds = 3;
constexpr int kStyleInfoBoth = 65;
constexpr int kStyleInfoOk = 0;
constexpr int kStyleQuestion = 33;
constexpr int kLostBoxExtraHeight = 16;

TimedMessage Box(std::string text, int seconds, int style, int extraHeight = 0) {
    TimedMessage m;
    m.text = std::move(text);
    m.seconds = seconds;
    m.style = style;
    m.extraHeight = extraHeight;
    return m;
}

}  // namespace

CTableSession::CTableSession(SessionContext& context, ByteView hallKey)
    : ctx_(context),
      hallKey_(hallKey.begin(), hallKey.end()),
      handler_(std::make_unique<CCardGameNotifyHandler>(context)) {}

CTableSession::~CTableSession() {
    // The hall key is a secret: leave no copy behind in freed memory.
    volatile std::uint8_t* p = hallKey_.data();
    // Writing through the volatile pointer keeps these stores; plain writes to a buffer about to
    // be freed could be dropped as having no effect.
    for (std::size_t i = 0; i < hallKey_.size(); ++i) {
        p[i] = 0;
    }
}

bool CTableSession::OnHallWatch() {
    if (ctx_.panes.app && !ctx_.panes.app->HallAlive()) {
        ctx_.panes.app->QuitNow();
        return false;
    }
    return true;
}

void CTableSession::OnHallDelivery(std::int32_t type, ByteView data) {
    // The type is checked before any deciphering, so an unlisted delivery costs nothing. Data that
    // does not decipher is dropped without a message.
    if (std::find(kHallDeliveryTypes.begin(), kHallDeliveryTypes.end(), type) ==
        kHallDeliveryTypes.end()) {
        return;  // not deciphered; nothing else to do
    }
    Bytes plain;
    if (!DecipherHallData(hallKey_, data, plain)) {
        return;
    }
    OnHallDeliveryDeciphered(type, plain);
}

void CTableSession::OnHallDeliveryDeciphered(std::int32_t type, ByteView plain) {
    switch (type) {
        case kHallRoster:
            OnRosterDelivery(plain);
            break;
        case kHallWatcherArrived:
            OnWatcherArrived(plain);
            break;
        case kHallPlayerLeft:
            OnHallPlayerLeft(plain);
            break;
        case kHallShowPlayer:
            OnShowPlayer(plain);
            break;
        case kHallServerState:
            OnHallServerState(plain);
            break;
        default:
            break;
    }
}

void CTableSession::OnRosterDelivery(ByteView plain) {
    const ClientIdentity& id = ctx_.identity;
    // A delivery the roster does not accept stops here and start-up does not go on. After
    // ConnectAgain the next roster delivery comes this way too and enters the seat again.
    if (ctx_.roster.ApplyRosterDelivery(plain, id.userId, id.chairNo, id.watcher)) {
        OnRosterReady();
    }
}

void CTableSession::OnWatcherArrived(ByteView plain) {
    PlayerInfo record;
    // A record for another table, or without a user, is not one the hall meant for us (a
    // wrong hall key gives such garbage).
    if (!record.Load(plain) || record.IsEmpty() || record.UserName().empty() ||
        record.TableNo() != ctx_.identity.tableNo) {
        return;
    }
    // The row and the chat line below use the roster's stored record, not the local one. Null
    // means the roster took no watcher, so neither appears.
    PlayerInfo* stored = ctx_.roster.AddWatcher(record);
    if (!stored) {
        return;
    }
    if (ctx_.panes.players) {
        ctx_.panes.players->AddPlayerRow(*stored);
    }
    if (ctx_.panes.chat && !stored->HasChatEmphasis()) {
        ctx_.panes.chat->AppendChat(chat_lines::WatcherEntered(Utf8(DisplayName(*stored))));
    }
}

void CTableSession::OnHallPlayerLeft(ByteView plain) {
    HallPlayerLeft left;
    // Decode comes first because the later tests read the fields it fills. Both the table and the
    // hall window must match this client, and acceptFlag must be set.
    if (!HallPlayerLeft::Decode(plain, left) || !ctx_.acceptFlag ||
        left.tableNo != ctx_.identity.tableNo || left.hallWindow != ctx_.identity.hallWindow) {
        return;
    }
    if (IsSeated()) {
        // The user and chair come from the delivery, not from this client's identity. A watcher
        // sends nothing.
        ctx_.connection.LeaveGame(left.userId, left.chairNo);
    }
    if (ctx_.panes.table) {
        ctx_.panes.table->ResetTable();
    }
    if (ctx_.panes.wait) {
        ctx_.panes.wait->Show(
            HallPlayerLeftText(Utf8(ctx_.roster.GetChairDisplayName(left.chairNo))),
            kHallLeftSeconds);
    }
    if (ctx_.panes.app) {
        // When this timer fires, OnCloseTimer posts the close request, provided acceptFlag is
        // still set by then.
        ctx_.panes.app->StartCloseTimer(kFailureShowMs);
    }
}

void CTableSession::OnShowPlayer(ByteView plain) {
    PlayerInfo record;
    if (!record.Load(plain) || record.IsEmpty()) {
        return;
    }
    // For a watcher, ChairNo is the seat being watched, so the roster's name for that chair
    // becomes the watched name.
    if (record.WatcherFlag() != 0) {
        record.SetWatchedName(ctx_.roster.GetChairName(record.ChairNo()));
    }
    if (ctx_.panes.app) {
        ctx_.panes.app->ShowPlayerDetails(record);
    }
}

void CTableSession::OnRosterReady() {
    IAppServices* app = ctx_.panes.app;
    // An interval of 0 or less would fire continuously: no periodic download then.
    const std::int32_t interval = ctx_.roster.Room().NoticeInterval();
    if (app && interval > 0) {
        app->StartNoticeTimer(interval);
    }
    ctx_.roster.ReloadPlayerPortraits();
    if (app) {
        app->PostEnterTable();
    }
}

// The pulse starts only after a successful entry. On failure the reason is shown with 0 seconds,
// so it stays up until the close request follows 3000 ms later.
void CTableSession::OnEnterTable() {
    const platform::Status entered = ctx_.connection.EnterGame();
    if (entered) {
        OnGameEntered();
        if (ctx_.panes.app) {
            ctx_.panes.app->StartPulseTimer(kPulseSeconds);
        }
        return;
    }
    if (ctx_.panes.wait) {
        ctx_.panes.wait->Show(entered.Reason(), 0);
    }
    if (ctx_.panes.app) {
        ctx_.panes.app->PostCloseRequestAfter(kFailureShowMs);
    }
}

void CTableSession::OnGameEntered() {
    // RequestClose takes the same nonzero flags as a running deal; here they mean the banner is
    // needed as soon as the table is entered.
    if (ctx_.round.StatusFlags() != 0) {
        ctx_.round.SetBannerVisible(true);
    }
    if (ctx_.panes.chat) {
        ctx_.panes.chat->OnTableEntered();
        const RoomInfo& room = ctx_.roster.Room();
        ctx_.panes.chat->AppendChat(chat_lines::Welcome(
            Utf8(room.AreaName()), Utf8(room.RoomName()), ctx_.identity.tableNo));
        if (ctx_.afterLostServer) {
            ctx_.panes.chat->AppendChat(kServerBackChatLine);
            // Cleared once the line is written, so each reconnect is announced a single time and
            // an ordinary entry never repeats it.
            ctx_.afterLostServer = false;
        }
        if (ctx_.panes.app) {
            ctx_.panes.app->StartNoticeDownload();
        }
    }
    if (ctx_.panes.players) {
        ctx_.panes.players->OnTableEntered();
    }
    if (ctx_.panes.table) {
        ctx_.panes.table->OnTableEntered(ctx_.result.resumed != 0);
    }
    if (ctx_.panes.advert) {
        ctx_.panes.advert->OnTableEntered();
    }
}

void CTableSession::OnPulseTimer() {
    ctx_.connection.SendPulse();
}

void CTableSession::OnCloseTimer() {
    // The flag is read when the timer fires, not when it was started, so clearing it in between
    // cancels the close.
    if (ctx_.acceptFlag && ctx_.panes.app) {
        ctx_.panes.app->PostCloseRequest();
    }
}

void CTableSession::OnNotify(const net::NxlNotification& notification) {
    if (notification.origin.ConnectionId() != ctx_.connection.GetConnectionId()) {
        return;  // queued before the connection it came from was closed
    }
    const std::int32_t id = notification.RequestId();
    // These two ids concern the connection itself and are handled here; they do not reach the
    // handler.
    if (id == kNotifyConnectionClosed || id == kNotifyConnectionError) {
        OnConnectionLost();
        return;
    }
    handler_->Dispatch(id, notification.record.data);
}

void CTableSession::OnConnectionLost() {
    // Read before any ResetTable below, since wasPlaying must describe the table as it was when
    // the connection broke. The message text, the box height, the banner and the exit report all
    // depend on it.
    const bool running = ctx_.panes.table && ctx_.panes.table->IsGameRunning();
    // A watcher loses no game: the hall hears of a broken game only from a seated player.
    ctx_.result.wasPlaying = running && IsSeated() ? 1 : 0;
    // From here on RequestClose skips the exit request, which needs a live connection, and goes
    // straight to ConfirmAndLeave.
    connectionLost_ = true;
    ctx_.connection.Disconnect();
    const bool playing = ctx_.result.wasPlaying != 0;
    if (serverAway_) {
        // The hall said it first: the window waits (a box here would close it when it ends).
        if (ctx_.panes.table) {
            ctx_.panes.table->ResetTable();
        }
        WaitForServer();
        return;
    }
    const RoomInfo& room = ctx_.roster.Room();
    const std::string text =
        ctx_.localGame ? AutoReconnectText(playing)
                       : ConnectionLostText(playing, Utf8(room.AreaName()), Utf8(room.RoomName()));
    if (ctx_.panes.table) {
        ctx_.panes.table->ResetTable();
        // The banner follows the reset, so the reset cannot take it down again. Outside a local
        // game the box below carries the message alone.
        if (ctx_.localGame) {
            ctx_.panes.table->ShowServerLost(playing ? kWaitingForServerBanner
                                                     : kWaitingForServerText);
        }
    }
    // If the hall reports afterwards that the server is away, WaitForServer dismisses this box and
    // the window stays.
    if (ctx_.panes.app && ctx_.panes.app->MainWindowExists() && ctx_.panes.boxes) {
        ctx_.panes.boxes->ShowTimedMessageModeless(
            Box(text, 30, kStyleInfoBoth, playing ? kLostBoxExtraHeight : 0));
    }
}

void CTableSession::OnHallServerState(ByteView plain) {
    HallServerState state;
    IAppServices* app = ctx_.panes.app;
    if (!HallServerState::Decode(plain, state) || state.hallWindow != ctx_.identity.hallWindow ||
        state.userId != ctx_.identity.userId || ctx_.localGame || app == nullptr ||
        !app->WaitsForServer()) {
        return;  // started anew by its hall instead (the local game's window, a computer player)
    }
    if (state.state == HallServerState::kGone) {
        // Must be set before OnConnectionLost, which reads it to choose waiting over the timed
        // box. If the hall reports first, OnConnectionLost calls WaitForServer; if the connection
        // broke first, only the box is exchanged for the waiting banner.
        serverAway_ = true;
        if (!connectionLost_) {
            OnConnectionLost();  // the hall heard it before this connection broke
        } else {
            WaitForServer();
        }
    } else if (serverAway_ && connectionLost_) {
        // Any state other than kGone counts as the server being back, but only while both flags
        // are set. A repeated report after a successful reconnect therefore does nothing.
        ConnectAgain(state.serverHost, state.serverPort);
    }
}

void CTableSession::WaitForServer() {
    if (ctx_.panes.boxes) {
        ctx_.panes.boxes->DismissModeless();  // "断线了…", which would close the window
    }
    if (ctx_.panes.table) {
        ctx_.panes.table->ShowServerLost(ctx_.result.wasPlaying != 0 ? kWaitingForServerBanner
                                                                     : kWaitingForServerText);
    }
}

void CTableSession::ConnectAgain(const std::string& host, std::int32_t port) {
    std::string failure;
    IAppServices* app = ctx_.panes.app;
    if (app == nullptr || !app->ConnectAgain(host, port, failure)) {
        // Both flags stay set on failure, so a later report that the server is back tries again.
        if (ctx_.panes.table) {
            ctx_.panes.table->ShowServerLost("服务器恢复了，但是连不上：" + failure);
        }
        return;
    }
    serverAway_ = false;
    connectionLost_ = false;
    // The old deal no longer counts once connected again; otherwise the exit report would still
    // tell of a broken game.
    ctx_.result.wasPlaying = 0;
    ctx_.afterLostServer = true;  // the chat says so once the seat is entered
    ctx_.identity.serverHost = host;
    ctx_.identity.serverPort = port;
    if (ctx_.panes.table) {
        ctx_.panes.table->ShowServerLost("");
    }
}

// Only a seated player with a live connection and a deal under way has to ask before leaving;
// everyone else goes straight to ConfirmAndLeave.
void CTableSession::RequestClose() {
    if (!connectionLost_ && ctx_.round.StatusFlags() != 0 && IsSeated() && ctx_.panes.table) {
        if (ctx_.localGame) {
            // The others are computer players: asking them is a formality, and there is no
            // penalty to warn of, since everyone agreeing lets the player go without one.
            if (ctx_.panes.boxes &&
                ctx_.panes.boxes->ShowTimedMessage(
                    Box(kTextLeaveComputerTable, 10, kStyleQuestion)) != kAnswerCancel) {
                // This only sends the request and the window stays open. Every answer but
                // kAnswerCancel counts as consent.
                ctx_.connection.AskExit(kComputerTableExitReason);
            }
            return;
        }
        // Results 1 (request sent) and 2 (continue) keep the window. A table without its own
        // dialog returns 1088 by default and goes on to ConfirmAndLeave.
        if (ctx_.panes.table->RunExitRequestDialog() == kExitDialogForce) {
            ConfirmAndLeave();
        }
        return;
    }
    ConfirmAndLeave();
}

bool CTableSession::ConfirmLeaveWhilePlaying() {
    IMessageBoxes* boxes = ctx_.panes.boxes;
    // Two refusals come before the question: the round's own flag, then the room's option. Either
    // one shows a note and returns false without asking.
    if (ctx_.round.NoLeaveFlag() != 0) {
        if (boxes) {
            boxes->ShowTimedMessage(Box(kTextNoLeaveWhilePlaying, 5, kStyleInfoOk));
        }
        return false;
    }
    if ((ctx_.roster.Room().RoomOptions() & kRoomOptionNoLeave) != 0) {
        if (boxes) {
            boxes->ShowTimedMessage(Box(kTextKeepPlaying, 5, kStyleInfoOk));
        }
        return false;
    }
    // Without a box to ask in there is nobody to consent: the expiring countdown's answer.
    return boxes &&
           boxes->ShowTimedMessage(Box(kTextConfirmLeave, 5, kStyleQuestion)) != kAnswerCancel;
}

void CTableSession::ConfirmAndLeave() {
    const ClientIdentity& id = ctx_.identity;
    // The order matters: a watcher is not queried, and QueryPlaying refreshes the room options
    // that ConfirmLeaveWhilePlaying then tests.
    if (IsSeated() && ctx_.connection.QueryPlaying() && !ConfirmLeaveWhilePlaying()) {
        return;
    }
    if ((ctx_.roster.Room().RoomFlags() & kRoomFlagRandomSeat) != 0) {
        std::string text;
        // True means the leave is held back: the text is shown and the window stays. False falls
        // through to FinishLeaving without a LeaveGame call.
        if (ctx_.connection.AskLeave(text, id.userId, id.chairNo)) {
            if (ctx_.panes.boxes) {
                ctx_.panes.boxes->ShowTimedMessage(Box(text, 5, kStyleInfoOk));
            }
            return;
        }
    } else {
        ctx_.connection.LeaveGame(id.userId, id.chairNo);
    }
    FinishLeaving();
}

// Asks nobody and cannot be refused; the result of QueryPlaying is ignored. LeaveGame is sent for
// watchers as well.
void CTableSession::LeaveNow() {
    const ClientIdentity& id = ctx_.identity;
    if (IsSeated()) {
        ctx_.connection.QueryPlaying();  // refreshes the room options only
    }
    ctx_.connection.LeaveGame(id.userId, id.chairNo);
    FinishLeaving();
}

void CTableSession::FinishLeaving() {
    IAppServices* app = ctx_.panes.app;
    // The window id is taken while the window still exists. Without an app the id is 0, and
    // SendExitReport then returns without sending.
    SendExitReport(app ? app->MainWindowId() : 0);
    if (app) {
        app->StopCommThread();
        app->CloseMainWindow();
    }
}

ExitReport CTableSession::MakeExitReport(std::int32_t window) const {
    ExitReport r;
    r.window = window;
    r.userId = ctx_.identity.userId;
    r.tableNo = ctx_.identity.tableNo;
    r.chairNo = ctx_.identity.chairNo;
    r.requiredMajor = ctx_.result.requiredMajor;
    r.watcher = ctx_.identity.watcher;
    r.wasPlaying = ctx_.result.wasPlaying;
    r.gameId = ctx_.identity.gameId;
    r.requiredMinor = ctx_.result.requiredMinor;
    return r;
}

void CTableSession::SendExitReport(std::int32_t window) {
    IAppServices* app = ctx_.panes.app;
    if (!app || app->RestartOnExit() || !app->HallAlive()) {
        return;
    }
    app->SendExitReport(MakeExitReport(window));
}

bool CTableSession::StartGame(std::string& errorText) {
    const SeatRequest seat{ctx_.connection.OwnSeat()};
    if (const RequestResult sent = ctx_.connection.StartGame(seat); !sent) {
        errorText = sent.text;
        return false;
    }
    // The seat that was sent is encoded again and handed to the handler, so the player's own
    // readiness is processed from a record. After a failed request this is not reached and
    // errorText holds the reason.
    handler_->OnPlayerReady(seat.Encode());
    return true;
}

}  // namespace kelt::protocol
