/*
 * Decodes the game's notifications and passes them on to the round state, the roster and the
 * panes, all reached through ctx_. Dispatch asks the game's switch first and the framework's
 * dispatch only for ids the switch does not know. Events that concern the table pane alone go
 * through ToTable; the others have handlers that also write chat lines, change shared state or
 * call the framework's version. A pane can be absent, so each pointer is tested before use. Where
 * state changes, it changes before the panes that show it are told.
 */
#include <algorithm>

#include "protocol/card_game_connection.h"
#include "protocol/chat_lines.h"
#include "protocol/codes.h"
#include "protocol/notify_handler.h"
#include "protocol/records/notifications.h"
#include "protocol/records/requests.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/session_context.h"
#include "protocol/session_text.h"
#include "protocol/sinks/app_services.h"
#include "protocol/sinks/chat_lines_sink.h"
#include "protocol/sinks/player_list_events.h"
#include "protocol/sinks/table_events.h"

namespace kelt::protocol {

namespace {

// Server values are 32-bit; a sum that does not fit wraps as it does on the server.
std::int32_t AddWrapped(std::int32_t a, std::int32_t b) {
    // Adding as unsigned avoids the undefined overflow of signed addition: 2147483647 + 1 gives
    // -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Decodes a whole record and hands it to the table pane; a short record or a missing pane
// drops it. Returns true: the id is handled either way.
template <typename Note>
bool ToTable(ITableEvents* table, ByteView data, void (ITableEvents::*handle)(const Note&)) {
    // The record type is deduced from the handler's parameter, so the handler named in
    // GameDispatch also decides which layout the bytes are read with.
    Note note;
    if (Note::Decode(data, note) && table) {
        (table->*handle)(note);
    }
    return true;
}

}  // namespace

bool CCardGameNotifyHandler::Dispatch(std::int32_t id, ByteView data) {
    return GameDispatch(id, data) || FrameworkDispatch(id, data);
}

// True means that the id belongs to the game, not that the record was good. A malformed record is
// dropped here and still counts as handled, so the framework never sees it.
bool CCardGameNotifyHandler::GameDispatch(std::int32_t id, ByteView data) {
    ITableEvents* table = ctx_.panes.table;
    switch (id) {
        case GR_START_GAME:
            OnPlayerReady(data);
            return true;
        case GN_GAME_START: {
            GameStartNote note;
            if (GameStartNote::Decode(data, note)) {
                OnGameStart(note);
            }
            return true;
        }
        case GN_GAME_RESULT:
            OnGameResult(data);
            return true;
        // Claimed without any action, so that it does not go on to the framework's dispatch.
        case GN_GAME_IDLE:
            return true;
        case GR_ASK_LOOK_CARDS:
            OnAskLookCards(data);
            return true;
        case GN_LOOK_CARDS_ANSWER:
            OnLookCardsAnswer(data);
            return true;
        case GN_CARDS_PLAYED:
            return ToTable(table, data, &ITableEvents::OnCardsPlayed);
        case GN_HAND_SHOWN:
            return ToTable(table, data, &ITableEvents::OnHandShown);
        case GN_LOOK_CARDS:
            return ToTable(table, data, &ITableEvents::OnLookCards);
        case GN_PASSED:
            return ToTable(table, data, &ITableEvents::OnPassed);
        case GR_SHOW_BLACK_FIVE:
            OnBlackFiveShown(data);
            return true;
        case GN_AUTO_PLAY_ALLOWED:
            if (table) {
                table->OnAutoPlayAllowed();
            }
            return true;
        case GR_AUTO_PLAY:
            OnAutoPlayChanged(data);
            return true;
        case GN_ASK_EXIT:
            return ToTable(table, data, &ITableEvents::OnAskExit);
        case GN_ANSWER_EXIT: {
            // Decoded here instead of through ToTable because both the table and the chat line
            // need the record.
            AnswerExitRecord answer;
            if (!AnswerExitRecord::Decode(data, answer)) {
                return true;
            }
            if (table) {
                table->OnAnswerExit(answer);
            }
            if (ctx_.panes.chat) {
                ctx_.panes.chat->AppendChat(chat_lines::ExitAnswer(
                    Utf8(ctx_.roster.GetUserName(answer.seat.userId)), answer.agree != 0,
                    Utf8(ctx_.roster.GetUserName(answer.requesterUserId))));
            }
            return true;
        }
        case GN_LEAVE_NOW:
            OnLeaveNow(data);
            return true;
        case GN_TABLE_FLAG:
            if (table) {
                table->OnTableFlag();
            }
            return true;
        case GN_SCORES:
            OnScores(data);
            return true;
        case GN_PLAYER_QUIT:
            OnPlayerQuit(data);
            return true;
        default:
            return false;
    }
}

// The switch claims GN_SCORES, so FrameworkDispatch is not asked about it; this call is what
// brings the record to the framework's handling.
void CCardGameNotifyHandler::OnScores(ByteView data) {
    CGameNotifyHandler::OnScores(data);
}

// Passed on to the framework in the same way as OnScores.
void CCardGameNotifyHandler::OnPlayerQuit(ByteView data) {
    CGameNotifyHandler::OnPlayerQuit(data);
}

void CCardGameNotifyHandler::OnGameStart(const GameStartNote& note) {
    // The round must take the note first: the chat line below reads the game number, base score
    // and banker back from it, and the table is told last, with the banner already on.
    ctx_.round.ApplyGameStart(note);
    ctx_.round.SetBannerVisible(true);
    if (ctx_.panes.chat) {
        ctx_.panes.chat->AppendChat(
            chat_lines::DealStart(ctx_.round.GameNumber(), ctx_.round.BaseScore(),
                                  Utf8(ctx_.roster.GetChairName(ctx_.round.BankerChair()))));
    }
    if (ctx_.panes.table) {
        ctx_.panes.table->OnDealStart();
    }
}

// A relayed start request: the user id gives the name for the chat line, the chair tells the table
// which seat is ready.
void CCardGameNotifyHandler::OnPlayerReady(ByteView data) {
    SeatRequest ready;
    if (!SeatRequest::Decode(data, ready)) {
        return;
    }
    if (ctx_.panes.chat) {
        ctx_.panes.chat->AppendChat(
            chat_lines::PlayerReady(Utf8(ctx_.roster.GetUserDisplayName(ready.seat.userId))));
    }
    if (ctx_.panes.table) {
        ctx_.panes.table->OnPlayerReady(ready.seat.chairNo);
    }
}

void CCardGameNotifyHandler::OnGameResult(ByteView data) {
    GameResultNote result;
    GameResultNote::Decode(data, result);  // fields past a short record read as 0
    // The count comes from the server and indexes fixed arrays of kChairs entries. Clamping keeps
    // the loop inside them, and a negative count updates no slot.
    const int n = std::clamp<std::int32_t>(result.chairCount, 0, GameResultNote::kChairs);
    for (int i = 0; i < n; ++i) {
        PlayerInfo* p = ctx_.roster.PlayerSlot(i);
        const auto k = static_cast<std::size_t>(i);
        p->SetLevelId(result.levelId[k]);
        p->SetLevelNameField(result.levelName[k]);
        // The note carries the old total and the change, not the new total: 1200 before and a
        // change of -50 store 1150. Silver works the same way.
        p->SetPoints(AddWrapped(result.pointsBefore[k], result.pointsChange[k]));
        p->SetSilver(AddWrapped(result.silverBefore[k], result.silverChange[k]));
    }
    // By now the roster slots hold the new totals, so a pane that reads the roster agrees with the
    // result it is given.
    if (ctx_.panes.players) {
        ctx_.panes.players->UpdateFromResult(result);
    }
    if (ctx_.panes.table) {
        ctx_.panes.table->OnGameResult(result);
    }
    // The banner is switched off after the table has received the result, and OnBannerChanged
    // follows the change so that the table finds the new state.
    ctx_.round.SetBannerVisible(false);
    if (ctx_.panes.table) {
        ctx_.panes.table->OnBannerChanged();
    }
}

// The asker is in the note's value field. The question is dropped without an answer from here when
// the application rejects such asks or the roster marks the asker as unwelcome. Without an
// application pane only the roster check applies.
void CCardGameNotifyHandler::OnAskLookCards(ByteView data) {
    UserValueNote ask;
    if (!UserValueNote::Decode(data, ask)) {
        return;
    }
    IAppServices* app = ctx_.panes.app;
    if ((app && app->RejectLookCardsAsks()) || ctx_.roster.IsUnwelcome(ask.value) != 0) {
        return;
    }
    if (ctx_.panes.players) {
        ctx_.panes.players->AskLookCards(ask.value);
    }
}

void CCardGameNotifyHandler::OnLookCardsAnswer(ByteView data) {
    AnswerLookCardsRecord answer;
    if (!AnswerLookCardsRecord::Decode(data, answer)) {
        return;
    }
    // The seat is that of the player who answered; watcherUserId is the one who asked. The table
    // gets the whole record, the chat line just the two names and the decision.
    if (ctx_.panes.table) {
        ctx_.panes.table->OnLookCardsAnswer(answer);
    }
    if (ctx_.panes.chat) {
        ctx_.panes.chat->AppendChat(chat_lines::LookCardsAnswer(
            Utf8(ctx_.roster.GetUserName(answer.seat.userId)), answer.allow != 0,
            Utf8(ctx_.roster.GetUserName(answer.watcherUserId))));
    }
}

void CCardGameNotifyHandler::OnBlackFiveShown(ByteView data) {
    // The relay is read for its seat address only (user id and chair).
    if (data.size() < SeatAddress::kSize) {
        return;
    }
    ShowBlackFiveRecord shown;
    // The return value is not needed: the size check has made sure of the address, and a relay
    // that ends right after it is accepted too.
    ShowBlackFiveRecord::Decode(data, shown);
    if (ctx_.panes.table) {
        ctx_.panes.table->OnBlackFiveShown(shown.seat.chairNo);
    }
    if (ctx_.panes.chat) {
        ctx_.panes.chat->AppendChat(
            chat_lines::BlackFiveShown(Utf8(ctx_.roster.GetUserName(shown.seat.userId))));
    }
}

void CCardGameNotifyHandler::OnAutoPlayChanged(ByteView data) {
    AutoPlayRecord autoPlay;
    if (!AutoPlayRecord::Decode(data, autoPlay)) {
        return;
    }
    // The chair comes from the record, so the change may concern any seat, not just the own one.
    if (ctx_.panes.table) {
        ctx_.panes.table->OnAutoPlayChanged(autoPlay.seat.chairNo, autoPlay.on != 0);
    }
}

// The notification's bytes are not read; its arrival is the message. The window is brought forward
// before the leave request is posted.
void CCardGameNotifyHandler::OnLeaveNow(ByteView) {
    if (ctx_.panes.app) {
        ctx_.panes.app->BringToForeground();
        ctx_.panes.app->PostLeaveNow();
    }
}

}  // namespace kelt::protocol
