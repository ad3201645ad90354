/*
 * Applies the server's notifications to the session and shows them to the user. FrameworkDispatch
 * picks a handler by id; the handler decodes the bytes, then typically updates the roster in the
 * shared session context and informs the chat, player list, table and message box panes. A pane
 * may be absent, so its pointer is tested before use. Roster texts are GBK and pass through Utf8
 * on their way to the chat and the boxes. Handlers that remove a player clear his roster entry
 * last, because the earlier steps still read his name and seat from it.
 */
#include "protocol/notify_handler.h"

#include "protocol/card_game_connection.h"
#include "protocol/chat_lines.h"
#include "protocol/codes.h"
#include "protocol/event_texts.h"
#include "protocol/records/notifications.h"
#include "protocol/records/requests.h"
#include "protocol/roster.h"
#include "protocol/session_context.h"
#include "protocol/session_text.h"
#include "protocol/sinks/app_services.h"
#include "protocol/sinks/chat_lines_sink.h"
#include "protocol/sinks/message_boxes.h"
#include "protocol/sinks/player_list_events.h"
#include "protocol/sinks/table_events.h"
#include "protocol/sinks/wait_dialog_sink.h"

namespace kelt::protocol {

namespace {

constexpr int kSoundCalled = 29012;
constexpr int kStyleInfoBoth = 65;
constexpr int kTimeWindowPeriodHeight = 12;

}  // namespace

bool CGameNotifyHandler::Dispatch(std::int32_t id, ByteView data) {
    return FrameworkDispatch(id, data);
}

// The handlers are virtual, so a derived class's override runs from this switch too. True means
// the id is known here, even if the handler then drops the record as too short.
bool CGameNotifyHandler::FrameworkDispatch(std::int32_t id, ByteView data) {
    switch (id) {
        case GN_SCORES:
            OnScores(data);
            return true;
        case GN_PLAYER_QUIT:
            OnPlayerQuit(data);
            return true;
        case GR_CHAT:
            OnChat(data);
            return true;
        case GR_CALL_PLAYER:
            OnCallPlayer(data);
            return true;
        case GN_HALL_MESSAGE:
            OnHallMessage(data);
            return true;
        case GN_WATCHER_LEFT:
            OnWatcherLeft(data);
            return true;
        // These seven share one handler, which gets the id as well because the record's layout,
        // text and display time depend on it.
        case GN_SILVER_SHORT:
        case GN_POINTS_SHORT:
        case GN_POINTS_OVER:
        case GN_PLAYER_ROUNDS_OVER:
        case GN_TABLE_ROUNDS_OVER:
        case GN_TIME_WINDOW:
        case GN_SERVER_TEXT:
            OnLimitNotice(id, data);
            return true;
        case GN_PLAYER_ENTERED:
            OnPlayerEntered(data);
            return true;
        case GN_PLAYER_LEFT:
            OnPlayerLeft(data);
            return true;
        case GN_RANDOM_SEAT:
            OnRandomSeat(data);
            return true;
        default:
            return false;
    }
}

void CGameNotifyHandler::OnScores(ByteView data) {
    ScoresNote note;
    ScoresNote::Decode(data, note);  // only complete entries
    for (const auto& e : note.entries) {
        // A user missing from the roster is skipped here, but the player list below still receives
        // the whole note, his entry included.
        if (PlayerInfo* p = ctx_.roster.FindUser(e.userId)) {
            p->SetPoints(e.points);
            p->SetSilver(e.silver);
            p->SetLevelId(e.levelId);
            p->SetLevelNameField(e.levelName);
        }
    }
    if (ctx_.panes.players) {
        ctx_.panes.players->UpdateFromScores(note);
    }
}

void CGameNotifyHandler::OnPlayerQuit(ByteView data) {
    PlayerQuitNote note;
    // The result is not checked: a quit ends the session even when its record is short, and fields
    // that did not arrive keep their zero defaults.
    PlayerQuitNote::Decode(data, note);
    ctx_.acceptFlag = false;
    if (ctx_.panes.table) {
        ctx_.panes.table->ResetTable();
    }
    if (ctx_.panes.wait) {
        ctx_.panes.wait->Hide();
    }
    // The flag, the table and the wait dialog are reset before the connection closes, and the user
    // is told afterwards. The roster is left alone, so the name lookup below still works.
    ctx_.connection.Disconnect();
    IAppServices* app = ctx_.panes.app;
    if (app) {
        app->BringToForeground();
    }
    const std::string name = Utf8(ctx_.roster.GetChairDisplayName(note.chairNo));
    TimedMessage box;
    box.text = PlayerQuitText(name, note.forced != 0, note.silverChange, note.pointsChange);
    box.seconds = 10;
    box.style = kStyleInfoBoth;
    if (ctx_.panes.boxes) {
        ctx_.panes.boxes->ShowTimedMessage(box);
    }
    // The close request is posted after the box has been requested, and just when there is a main
    // window to receive it.
    if (app && app->MainWindowExists()) {
        app->PostCloseConfirm();
    }
}

void CGameNotifyHandler::OnChat(ByteView data) {
    ChatRecord chat;
    // A record cut off inside its text fails to decode but is still shown with the part that
    // arrived. It is dropped when it ends at or before the text's offset.
    if (!ChatRecord::Decode(data, chat) && data.size() <= ChatRecord::kTextOffset) {
        return;  // no text in it
    }
    if (!ctx_.panes.chat) {
        return;
    }
    const std::int32_t sender = chat.seat.userId;
    ctx_.panes.chat->AppendChat(
        chat_lines::ReceivedChat(Utf8(ctx_.roster.GetUserDisplayName(sender)),
                                 ctx_.roster.HasChatEmphasis(sender), Utf8(chat.text)));
}

void CGameNotifyHandler::OnCallPlayer(ByteView data) {
    CallPlayerRecord call;
    if (!CallPlayerRecord::Decode(data, call)) {
        return;
    }
    if (ctx_.panes.chat) {
        ctx_.panes.chat->AppendChat(
            chat_lines::Call(Utf8(ctx_.roster.GetUserDisplayName(call.seat.userId)),
                             Utf8(ctx_.roster.GetUserDisplayName(call.calledUserId))));
    }
    // Every call is written to the chat, but the sound is played just for the user who is being
    // called.
    if (call.calledUserId == ctx_.identity.userId && ctx_.panes.app) {
        ctx_.panes.app->PlaySound(kSoundCalled);
    }
}

void CGameNotifyHandler::OnHallMessage(ByteView data) {
    UserValueNote note;
    if (!UserValueNote::Decode(data, note) || !ctx_.panes.app) {
        return;
    }
    ctx_.panes.app->SendHallMessage(WM_HALL_RELAY, ctx_.panes.app->MainWindowId(), note.value);
}

void CGameNotifyHandler::OnWatcherLeft(ByteView data) {
    UserValueNote note;
    if (!UserValueNote::Decode(data, note)) {
        return;
    }
    PlayerInfo* p = ctx_.roster.FindUser(note.value);
    if (!p) {
        return;
    }
    // A watcher with chat emphasis leaves without a chat line; his row and roster entry are
    // removed all the same.
    if (ctx_.panes.chat && !p->HasChatEmphasis()) {
        ctx_.panes.chat->AppendChat(chat_lines::WatcherLeft(Utf8(DisplayName(*p))));
    }
    if (ctx_.panes.players) {
        ctx_.panes.players->RemovePlayerRow(note.value);
    }
    p->Clear();
}

void CGameNotifyHandler::ShowLimit(const std::string& text, int seconds, int extraHeight) {
    if (!ctx_.panes.app || !ctx_.panes.app->MainWindowExists() || !ctx_.panes.boxes) {
        return;
    }
    TimedMessage box;
    box.text = text;
    box.seconds = seconds;
    box.style = kStyleInfoBoth;
    box.extraHeight = extraHeight;
    ctx_.panes.boxes->ShowTimedMessageModeless(box);
}

void CGameNotifyHandler::OnLimitNotice(std::int32_t id, ByteView data) {
    LimitNote note;
    LimitNote::Decode(id, data, note);  // what fits
    // The notices about one player's limit name him; the server's own text comes as GBK.
    const bool aboutPlayer = id == GN_SILVER_SHORT || id == GN_POINTS_SHORT ||
                             id == GN_POINTS_OVER || id == GN_PLAYER_ROUNDS_OVER;
    // Converted before LimitText builds the message, because ShowLimit expects UTF-8.
    if (id == GN_SERVER_TEXT) {
        note.text = Utf8(note.text);
    }
    // The box grows with the list of periods: three periods add 3 * 12 = 36. Other notices add
    // nothing.
    const int extraHeight =
        id == GN_TIME_WINDOW ? kTimeWindowPeriodHeight * static_cast<int>(note.periods.size()) : 0;
    ShowLimit(LimitText(id, note,
                        aboutPlayer ? Utf8(ctx_.roster.GetUserName(note.userId)) : std::string()),
              LimitSeconds(id), extraHeight);
}

void CGameNotifyHandler::OnPlayerEntered(ByteView data) {
    // Seats stay as they are while a game runs, so an entry arriving then is dropped, not kept for
    // later.
    if (ctx_.panes.table && ctx_.panes.table->IsGameRunning()) {
        return;
    }
    NetPlayerInfo entry;
    if (!entry.Load(data)) {
        return;  // a partial entry names nobody reliably
    }
    PlayerInfo* slot = ctx_.roster.PlayerSlot(entry.ChairNo());
    // The chair comes from the record and may have no slot; user id 0 stands for no player. Both
    // are rejected before the slot is overwritten.
    if (!slot || entry.UserId() == 0) {
        return;
    }
    *slot = ToPlayerInfo(entry, ctx_.roster.LevelNames());
    ctx_.roster.LoadPortrait(slot->PortraitId());
    if (ctx_.panes.chat) {
        ctx_.panes.chat->AppendChat(
            chat_lines::PlayerEntered(Utf8(DisplayName(*slot)), slot->TableNo()));
    }
    if (ctx_.panes.players) {
        ctx_.panes.players->AddPlayerRow(*slot);
    }
    if (ctx_.panes.table) {
        ctx_.panes.table->OnPlayerEntered(entry.ChairNo());
    }
}

void CGameNotifyHandler::OnPlayerLeft(ByteView data) {
    if (ctx_.panes.table && ctx_.panes.table->IsGameRunning()) {
        return;
    }
    PlayerLeftNote note;
    if (!PlayerLeftNote::Decode(data, note)) {
        return;
    }
    PlayerInfo* p = ctx_.roster.FindUser(note.userId);
    // The notice must match the seat the roster has for this user. If he is listed at chair 3 and
    // the notice names chair 2, nothing is removed, so a notice about another seat cannot clear
    // his present one.
    if (!p || p->TableNo() != note.tableNo || p->ChairNo() != note.chairNo) {
        return;
    }
    if (ctx_.panes.chat) {
        ctx_.panes.chat->AppendChat(chat_lines::PlayerLeft(Utf8(DisplayName(*p)), p->TableNo()));
    }
    if (ctx_.panes.players) {
        ctx_.panes.players->RemovePlayerRow(note.userId);
    }
    if (ctx_.panes.table) {
        ctx_.panes.table->OnPlayerLeft(note.chairNo);
    }
    p->Clear();
}

void CGameNotifyHandler::OnRandomSeat(ByteView data) {
    RandomSeatNote note;
    RandomSeatNote::Decode(data, note);  // the entries that fit
    // Without the full head there is no reliable table number or user list, so identity and roster
    // stay untouched. A record cut later, among the entries, is still applied.
    if (data.size() < RandomSeatNote::kEntriesOffset) {
        return;
    }
    ClientIdentity& id = ctx_.identity;
    // The position in the list is the chair: with ids 7, 9, 12, user 9 gets chair 1. If the own id
    // is not listed, the previous chair number stays.
    for (std::size_t i = 0; i < note.userIds.size(); ++i) {
        if (note.userIds[i] == id.userId) {
            id.chairNo = static_cast<std::int32_t>(i);
            break;
        }
    }
    id.tableNo = note.tableNo;
    ctx_.roster.Table().SetTableNo(note.tableNo);
    ctx_.roster.Table().SetPlayerCount(static_cast<std::int32_t>(note.userIds.size()));
    // Old players go first, so chairs beyond the received entries end up empty instead of keeping
    // their former occupants.
    ctx_.roster.ClearPlayers();
    for (std::size_t i = 0; i < note.players.size(); ++i) {
        *ctx_.roster.PlayerSlot(static_cast<int>(i)) =
            ToPlayerInfo(note.players[i], ctx_.roster.LevelNames());
    }
    ctx_.roster.ReloadPlayerPortraits();
    if (ctx_.panes.chat) {
        ctx_.panes.chat->AppendChat(chat_lines::RandomSeat(id.tableNo));
    }
    if (ctx_.panes.players) {
        ctx_.panes.players->RefillPlayers();
    }
    if (ctx_.panes.table) {
        ctx_.panes.table->OnSeatsRebuilt();
    }
    // Runs last, so that a game's override finds the new table, chairs and players in place when
    // it handles the deal.
    if (note.hasGameStart) {
        OnGameStart(note.gameStart);
    }
}

void CGameNotifyHandler::OnGameStart(const GameStartNote&) {}

}  // namespace kelt::protocol
