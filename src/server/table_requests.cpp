/*
 * Answers the requests that players and watchers send to one table. Handle picks a handler by
 * request id. The handler decodes the payload, checks it against the sender's chair and the state
 * of the round, then answers from the shared state or passes the move to the state machine. The
 * result code goes back as the return value and the payload through reply, while the rest of the
 * table hears of a change by notes sent along the way. Nothing here locks, because the shared
 * state belongs to the table's thread, so these handlers have to run there too.
 */
#include "server/table_requests.h"

#include <algorithm>

#include "protocol/codes.h"
#include "protocol/records/notifications.h"
#include "protocol/records/replies.h"
#include "protocol/records/requests.h"
#include "server/client_connection.h"
#include "server/deal_replay.h"
#include "server/server_config.h"
#include "server/table_broadcast.h"
#include "server/table_host.h"
#include "server/table_machine.h"
#include "server/table_status.h"

namespace kelt::server {

using namespace kelt::protocol;

// Keeps references only, so the server, its config, the table state and the machine must outlive
// this object.
CTableRequests::CTableRequests(ITableHost& server, TableSharedState& table, CTableMachine& machine)
    : server_(server), config_(server.Config()), state_(table), machine_(machine) {}

// Works in two stages: the first switch serves watchers and players alike, the second is reached
// only by seated players. A new request id belongs in the first switch only if a watcher may send
// it. An unknown id gives a watcher GE_REQUEST_FAILED and a player GE_UNSUPPORTED.
int32_t CTableRequests::Handle(CClientConnection& conn, const net::MessageRecord& request,
                               std::vector<uint8_t>* reply) {
    const SessionIdentity& id = conn.Identity();
    const int32_t requestId = request.RequestId();
    switch (requestId) {
        case GR_PULSE:
            return 0;
        // The room options go into the reply in both cases; whether a deal is running is told by
        // the result code alone.
        case GR_QUERY_PLAYING: {
            ValueReply options;
            options.value = config_.roomOptions;
            *reply = options.Encode();
            return state_.round.IsRunning() ? GE_PLAYING : GE_OK;
        }
        case GR_GET_TABLE_STATUS:
            *reply = StatusBlock(state_, config_, id.chairNo, id.watcher);
            return GE_OK;
        case GR_CHAT: {
            ChatRecord chat;
            if (!ChatRecord::Decode(request.data, chat)) {
                return GE_REQUEST_FAILED;
            }
            // The decoded record is encoded anew for the table, so a payload that does not decode
            // goes no further than its sender.
            SendToTable(state_, GR_CHAT, chat.Encode(), &conn);
            return GE_OK;
        }
        case GR_CALL_PLAYER: {
            CallPlayerRecord call;
            if (!CallPlayerRecord::Decode(request.data, call)) {
                return GE_REQUEST_FAILED;
            }
            SendToTable(state_, GR_CALL_PLAYER, call.Encode(), &conn);
            return GE_OK;
        }
        case GR_LEAVE_GAME:
            return OnLeave(conn, request, false, reply);
        case GR_ASK_LEAVE:
            return OnLeave(conn, request, true, reply);
        case GR_ASK_LOOK_CARDS:
            return OnAskLookCards(conn);
        case GR_DEAL_COURSE:
            return AnswerDealCourse(server_.Store(), id.userId, request, reply);
        default:
            break;
    }
    if (id.watcher) {
        return GE_REQUEST_FAILED;  // the rest is for seated players only
    }
    switch (requestId) {
        case GR_START_GAME:
            return OnStartGame(conn);
        case GR_PLAY_CARDS:
            return OnPlayCards(conn, request, reply);
        case GR_PASS:
            return OnPass(conn, request, reply);
        case GR_SHOW_BLACK_FIVE:
            return OnShowBlackFive(conn, request);
        case GR_AUTO_PLAY:
            return OnAutoPlay(conn, request);
        case GR_ASK_EXIT:
            return OnAskExit(conn, request);
        case GR_ANSWER_EXIT:
            return OnAnswerExit(conn, request);
        case GR_ANSWER_LOOK_CARDS:
            return OnAnswerLookCards(conn, request);
        default:
            return GE_UNSUPPORTED;
    }
}

// Marks the sender ready and then tries to get a deal going. While a deal runs or its result is
// still being stored, the mark is refused with GE_PLAYING, since settling clears the ready marks
// and would wipe one set in between.
int32_t CTableRequests::OnStartGame(CClientConnection& conn) {
    const int32_t chair = conn.Identity().chairNo;
    TableSeat& seat = state_.Seat(chair);
    if (state_.round.IsRunning() || machine_.Settling()) {
        return GE_PLAYING;
    }
    seat.ready = true;
    SeatRequest note;
    note.seat = {seat.user.user_id, config_.roomId, state_.tableNo, chair};
    SendToTable(state_, GR_START_GAME, note.Encode(), &conn);
    // With random seats, an idle table leaves the seating of its ready players to the server; in
    // every other case the table tries to start by itself.
    if (config_.randomSeats != 0 && machine_.IsIdle()) {
        server_.SeatReadyPlayers();
    } else {
        machine_.StartIfReady();
    }
    machine_.ReportState();
    return GE_OK;
}

// Two kinds of request arrive here: the sender's own cards, or, with a non-zero event flag, a call
// to act for the silent chair named in the event value. The second kind gets no reply of its own
// (0).
int32_t CTableRequests::OnPlayCards(CClientConnection& conn, const net::MessageRecord& request,
                                    std::vector<uint8_t>* reply) {
    PlayCardsRequest play;
    // The size is checked before the cards reach the round, which also keeps the later cast to int
    // in range.
    if (!PlayCardsRequest::Decode(request.data, play) || play.cards.size() > rules::kMaxHand) {
        return GE_REQUEST_FAILED;
    }
    const int32_t own = conn.Identity().chairNo;
    // A black-five window whose time is up is closed first, so that the round judges this play by
    // the state after the window.
    machine_.EndDecisionWhenDue();
    rules::TurnResult result;
    if (play.event.flag != 0) {
        machine_.ActForSilentChair(own, play.event.value);
        return 0;
    }
    const int32_t rc =
        state_.round.Play(own, play.cards.data(), static_cast<int>(play.cards.size()), result);
    if (rc == rules::RR_NOT_RUNNING || rc == rules::RR_BAD_CHAIR) {
        return GE_REQUEST_FAILED;
    }
    // Any other refusal is about the play itself. The reply then carries the sender's hand as the
    // round holds it: with a count of 5, entries 0 to 4 are copied and the rest of the fixed-size
    // hand is left out.
    if (rc != rules::RR_OK) {
        PlayRejectedReply rejected;
        const rules::Hand& hand = state_.round.HandOf(own);
        for (int i = 0; i < state_.round.HandCount(own); ++i) {
            rejected.hand.push_back(hand[static_cast<size_t>(i)]);
        }
        *reply = rejected.Encode();
        return GE_PLAY_REJECTED;
    }
    return TurnTaken(conn, result, reply);
}

int32_t CTableRequests::OnPass(CClientConnection& conn, const net::MessageRecord& request,
                               std::vector<uint8_t>* reply) {
    EventRecord ev;
    if (!EventRecord::Decode(request.data, ev)) {
        return GE_REQUEST_FAILED;
    }
    const int32_t own = conn.Identity().chairNo;
    rules::TurnResult result;
    if (ev.flag != 0) {
        machine_.ActForSilentChair(own, ev.value);
        return 0;
    }
    if (state_.round.Pass(own, result) != rules::RR_OK) {
        return GE_REQUEST_FAILED;
    }
    return TurnTaken(conn, result, reply);
}

// Shared end of OnPlayCards and OnPass, called only after the round returned RR_OK. The reply is
// filled from the result before the machine moves the table on, and a move made by the player
// himself sets his timeouts back to 0.
int32_t CTableRequests::TurnTaken(CClientConnection& conn, const rules::TurnResult& result,
                                  std::vector<uint8_t>* reply) {
    TurnReply turn;
    turn.nextChair = result.nextChair;
    turn.flag = result.nextLeads ? 1 : 0;
    *reply = turn.Encode();
    state_.Seat(conn.Identity().chairNo).timeouts = 0;
    machine_.AfterTurn(result, &conn);
    return GE_OK;
}

// Serves both the question whether one may leave (ask) and the leaving itself. Watchers go at
// once; for a chair the answer depends on the table: settling refuses both, a running deal refuses
// only the question, and between deals the seat is freed unless the seat lock answers the question
// first.
int32_t CTableRequests::OnLeave(CClientConnection& conn, const net::MessageRecord& request,
                                bool ask, std::vector<uint8_t>* reply) {
    EventRecord ev;
    if (!EventRecord::Decode(request.data, ev)) {
        return GE_REQUEST_FAILED;
    }
    const SessionIdentity& id = conn.Identity();
    if (id.watcher) {
        conn.Identity().entered = false;
        machine_.OnDisconnect(conn);
        machine_.ExpireTicket(id.userId);
        return GE_OK;
    }
    int32_t chair = id.chairNo;
    if (ev.subjectUserId != id.userId) {
        // Leaving for another player (he left in the hall) is allowed only for a chair whose
        // connection is already gone.
        chair = ev.value;
        if (chair < 0 || chair >= rules::kChairs) {
            return GE_REQUEST_FAILED;
        }
        TableSeat& s = state_.Seat(chair);
        if (s.user.user_id != ev.subjectUserId || s.conn) {
            return GE_REQUEST_FAILED;
        }
    }
    // Checked apart from the running round because a deal stays pending between its last move and
    // the store's answer.
    if (machine_.Settling()) {
        return GE_KEEP_PLAYING;  // the deal is being stored: a moment
    }
    if (state_.round.IsRunning()) {
        if (ask) {
            return GE_KEEP_PLAYING;
        }
        // Leaving in the middle of a deal goes through ForceOut with forced set, unlike an exit
        // the others agreed to, which passes false.
        machine_.ForceOut(chair, true);
        machine_.ExpireTicket(ev.subjectUserId);
        return GE_OK;
    }
    // Only the question meets the seat lock. With seatLockSeconds at 30 it is answered with 30 and
    // the chair stays taken, while a plain leave still goes through; with 0 the question itself
    // frees the chair.
    if (ask && config_.seatLockSeconds > 0) {
        ValueReply seconds;
        seconds.value = config_.seatLockSeconds;
        *reply = seconds.Encode();
        return GE_SEAT_LOCKED;
    }
    machine_.RemoveSeat(chair);
    machine_.ExpireTicket(ev.subjectUserId);
    return GE_OK;
}

// Takes the holder's answer, show or not. Both kinds can end the window, but only a shown card is
// announced to the table.
int32_t CTableRequests::OnShowBlackFive(CClientConnection& conn,
                                        const net::MessageRecord& request) {
    ShowBlackFiveRecord rec;
    if (!ShowBlackFiveRecord::Decode(request.data, rec)) {
        return GE_REQUEST_FAILED;
    }
    const int32_t chair = conn.Identity().chairNo;
    // An answer may arrive just after the window closed (the holder's clock starts when his
    // deal start arrives): it still counts while nobody has played.
    const bool inWindow = state_.round.InDecision();
    if (state_.round.ShowBlackFive(chair, rec.show != 0) != rules::RR_OK) {
        return GE_REQUEST_FAILED;
    }
    if (rec.show != 0) {
        ShowBlackFiveRecord note;
        note.seat = {conn.Identity().userId, config_.roomId, state_.tableNo, chair};
        note.show = 1;
        SendToTable(state_, GR_SHOW_BLACK_FIVE, note.Encode(), &conn);
        machine_.EndDecisionOnShow();
    } else if (inWindow) {
        // A refusal that came after the window closed has nothing left to end, hence the flag
        // taken before the round heard the answer.
        machine_.EndDecision();
    }
    return GE_OK;
}

int32_t CTableRequests::OnAutoPlay(CClientConnection& conn, const net::MessageRecord& request) {
    AutoPlayRecord rec;
    if (!AutoPlayRecord::Decode(request.data, rec)) {
        return GE_REQUEST_FAILED;
    }
    const int32_t chair = conn.Identity().chairNo;
    state_.Seat(chair).autoPlay = rec.on != 0;
    AutoPlayRecord note;
    note.seat = {conn.Identity().userId, config_.roomId, state_.tableNo, chair};
    // Any non-zero value counts as on and is sent out as 1.
    note.on = rec.on != 0 ? 1 : 0;
    SendToTable(state_, GR_AUTO_PLAY, note.Encode(), &conn);
    return GE_OK;
}

// Opens a vote on letting the sender leave the running deal. Each request uses up one of
// config_.exitRequests, and a refused vote does not give it back: with a limit of 2, the third
// request fails.
int32_t CTableRequests::OnAskExit(CClientConnection& conn, const net::MessageRecord& request) {
    AskExitRequest ask;
    if (!AskExitRequest::Decode(request.data, ask) || !state_.round.IsRunning()) {
        return GE_REQUEST_FAILED;
    }
    const int32_t chair = conn.Identity().chairNo;
    TableSeat& seat = state_.Seat(chair);
    if (seat.exitRequestsUsed >= config_.exitRequests) {
        return GE_REQUEST_FAILED;
    }
    seat.exitRequestsUsed++;
    ExitVote vote;
    vote.requesterChair = chair;
    // The running number tells votes apart; an answer must quote it together with the requester's
    // chair to be counted.
    vote.value = state_.nextExitValue++;
    state_.exitVotes.push_back(vote);
    AskExitNote note;
    note.requesterUserId = seat.user.user_id;
    note.requesterChairNo = chair;
    note.value = vote.value;
    note.reason = ask.reason;
    SendToPlayers(state_, GN_ASK_EXIT, note.Encode(), &conn);
    return GE_OK;
}

// Collects the answers to an exit vote. An answer counts only while the deal runs and its vote is
// still open. One refusal closes the vote, so later answers to it fail.
int32_t CTableRequests::OnAnswerExit(CClientConnection& conn, const net::MessageRecord& request) {
    AnswerExitRecord answer;
    if (!AnswerExitRecord::Decode(request.data, answer)) {
        return GE_REQUEST_FAILED;
    }
    auto vote =
        std::find_if(state_.exitVotes.begin(), state_.exitVotes.end(), [&](const ExitVote& v) {
            return v.value == answer.value && v.requesterChair == answer.requesterChairNo;
        });
    if (vote == state_.exitVotes.end() || !state_.round.IsRunning()) {
        return GE_REQUEST_FAILED;
    }
    const int32_t chair = conn.Identity().chairNo;
    if (answer.agree == 2) {
        return GE_OK;  // only says the request arrived
    }
    SendToTable(state_, GN_ANSWER_EXIT, answer.Encode(), &conn);
    if (answer.agree == 0) {
        // Erasing invalidates the iterator, so nothing may use vote after this.
        state_.exitVotes.erase(vote);
        return GE_OK;
    }
    vote->agreed.insert(chair);
    // The chairs are kept in a set, so a repeated yes counts once. The requester's own chair is
    // left out of the number needed: with four chairs, three would do.
    if (static_cast<int>(vote->agreed.size()) >= rules::kChairs - 1) {
        // Everyone agreed: he leaves without penalty and the table's game ends.
        const int32_t requester = vote->requesterChair;
        // The notice goes out before ForceOut, while the seat still leads to his connection. A
        // requester who is offline has none and is simply taken out.
        auto leaver = state_.Seat(requester).conn;
        if (leaver) {
            leaver->SendNotify(GN_LEAVE_NOW, {});
        }
        machine_.ForceOut(requester, false);
    }
    return GE_OK;
}

// Passes a watcher's wish to see the cards to the player he sits behind, with the watcher's user
// id as the value. The player's decision comes back later through OnAnswerLookCards.
int32_t CTableRequests::OnAskLookCards(CClientConnection& conn) {
    const SessionIdentity& id = conn.Identity();
    if (!id.watcher) {
        return GE_REQUEST_FAILED;
    }
    TableSeat& seat = state_.seats[static_cast<size_t>(id.chairNo)];
    if (!seat.conn) {
        return GE_REQUEST_FAILED;
    }
    UserValueNote note;
    note.value = id.userId;
    seat.conn->SendNotify(GR_ASK_LOOK_CARDS, note.Encode());
    return GE_OK;
}

// Records the player's decision in his own seat, then tells the watcher it concerns. The
// permission is kept by user id, apart from the watcher's entry.
int32_t CTableRequests::OnAnswerLookCards(CClientConnection& conn,
                                          const net::MessageRecord& request) {
    AnswerLookCardsRecord answer;
    if (!AnswerLookCardsRecord::Decode(request.data, answer)) {
        return GE_REQUEST_FAILED;
    }
    const int32_t chair = conn.Identity().chairNo;
    TableSeat& seat = state_.Seat(chair);
    if (answer.allow != 0) {
        seat.lookAllowed.insert(answer.watcherUserId);
    } else {
        seat.lookAllowed.erase(answer.watcherUserId);
    }
    for (TableWatcher& w : state_.watchers) {
        // The watcher has to sit behind this very chair; a player cannot open his hand to someone
        // watching another one.
        if (w.user.user_id != answer.watcherUserId || w.chair != chair || !w.conn) {
            continue;
        }
        w.conn->SendNotify(GN_LOOK_CARDS_ANSWER, answer.Encode());
        // The cards follow the answer only during a deal, and only the first HandCount entries are
        // sent, as the hand array is of fixed size.
        if (answer.allow != 0 && state_.round.IsRunning()) {
            LookCardsNote look;
            look.chair = chair;
            const rules::Hand& hand = state_.round.HandOf(chair);
            look.cards.assign(hand.begin(), hand.begin() + state_.round.HandCount(chair));
            w.conn->SendNotify(GN_LOOK_CARDS, look.Encode());
        }
    }
    return GE_OK;
}

}  // namespace kelt::server
