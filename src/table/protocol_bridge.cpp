/*
 * Passes table traffic in both directions between the protocol layer and the table model. Inbound
 * notes have GBK text turned into UTF-8, integer flags into bools and per-chair arrays into the
 * model's own structs before a single model call is made. Outbound requests become one connection
 * or session call whose outcome is handed back to the model. Seats are not cached: each event
 * reads the roster and the identity at the moment it arrives.
 */
#include "table/protocol_bridge.h"

#include "platform/gbk.h"
#include "protocol/records/notifications.h"
#include "protocol/records/requests.h"

namespace kelt::table {

std::int32_t CRoundStatusView::Value(int index) const {
    // A negative index must be caught before the cast, because -1 as a size_t becomes a huge
    // index; it reads as 0, and SetValue drops it.
    return index >= 0 ? status_.Value(static_cast<std::size_t>(index)) : 0;
}

void CRoundStatusView::SetValue(int index, std::int32_t value) {
    if (index >= 0)
        status_.SetValue(static_cast<std::size_t>(index), value);
}

bool CConnectionRequests::StartGame(std::string& errorText) {
    errorText.clear();
    // With a session the whole request is delegated and the seat record below is never built.
    if (session_ != nullptr)
        return session_->StartGame(errorText);
    protocol::SeatRequest seat;
    seat.seat.userId = identity_.userId;
    seat.seat.roomId = identity_.roomId;
    seat.seat.tableNo = identity_.tableNo;
    seat.seat.chairNo = identity_.chairNo;
    const protocol::RequestResult sent = connection_.StartGame(seat);
    // errorText was cleared at the top, so a request that went out leaves it empty rather than
    // holding an earlier failure.
    if (!sent)
        errorText = sent.text;
    return sent.sent;
}

protocol::PlayAnswer CConnectionRequests::PlayCards(std::span<const std::int32_t> cards) {
    return connection_.PlayCards(std::vector<std::int32_t>(cards.begin(), cards.end()));
}

bool CConnectionRequests::Pass(int& nextChair, bool& nextLeads) {
    // The outputs are written even when the call fails. A call that leaves these locals alone then
    // yields chair -1 and "does not lead".
    std::int32_t next = -1;
    std::int32_t flag = 0;
    const bool ok = connection_.Pass(next, flag);
    nextChair = next;
    nextLeads = flag != 0;
    return ok;
}

bool CConnectionRequests::AnswerExit(std::int32_t requesterUserId, int, std::int32_t value,
                                     int agree) {
    // The requester's chair is not sent; the user id names the requester.
    return connection_.AnswerExit(requesterUserId, value, agree);
}

void CTableEventsBridge::FillSeats() {
    // The identity goes first, since seats are placed relative to the own chair.
    model_.SetIdentity(identity_.chairNo, identity_.IsWatcher());
    for (int chair = 0; chair < kSeatCount; ++chair) {
        const protocol::PlayerInfo* player = roster_.PlayerSlot(chair);
        if (player == nullptr)
            continue;
        model_.FillSeat(chair, player->UserId(), platform::GbkToUtf8(player->UserName()));
    }
}

void CTableEventsBridge::OnTableEntered(bool resumed) {
    FillSeats();
    // A watcher takes the restore path even on a first entry, because the deal may already be
    // under way.
    model_.OnTableEntered(resumed || identity_.IsWatcher());
}

void CTableEventsBridge::OnPlayerEntered(int chair) {
    const protocol::PlayerInfo* player = roster_.PlayerSlot(chair);
    if (player == nullptr)
        return;
    model_.OnSeatTaken(chair, player->UserId(), platform::GbkToUtf8(player->UserName()));
}

void CTableEventsBridge::OnSeatsRebuilt() {
    FillSeats();
    for (int chair = 0; chair < kSeatCount; ++chair) {
        const protocol::PlayerInfo* player = roster_.PlayerSlot(chair);
        // FillSeats skips a missing slot, which would leave the former occupant in the model; this
        // second pass removes him.
        if (player == nullptr || player->IsEmpty())
            model_.OnSeatLeft(chair);
    }
}

void CTableEventsBridge::OnGameResult(const protocol::GameResultNote& note) {
    DealResult result;
    result.flags = note.flags;
    result.firstOut = note.firstOutChair;
    for (int chair = 0; chair < kSeatCount; ++chair) {
        // The arrays stay indexed by chair here; turning chairs into screen positions is the
        // model's work.
        result.points[chair] = note.pointsChange[chair];
        result.silver[chair] = note.silverChange[chair];
        result.remaining[chair] = note.hands[chair];
    }
    model_.OnGameResult(result);
}

void CTableEventsBridge::OnCardsPlayed(const protocol::CardsPlayedNote& note) {
    CardsPlayedNotice notice;
    notice.chair = note.chair;
    notice.nextChair = note.nextChair;
    notice.nextLeads = note.nextLeads != 0;
    notice.cardsLeft = note.cardsLeft;
    // These two flags count when exactly 1, whereas nextLeads above accepts any non-zero value.
    notice.clearOthers = note.clearOthers == 1;
    notice.repaintAll = note.repaintAll == 1;
    notice.cards = note.cards;
    model_.OnCardsPlayed(notice);
}

void CTableEventsBridge::OnPassed(const protocol::PassedNote& note) {
    model_.OnPassed(note.chair, note.nextChair, note.nextLeads != 0);
}

void CTableEventsBridge::OnHandShown(const protocol::HandShownNote& note) {
    model_.OnHandShown(note.chair, note.cards);
}

void CTableEventsBridge::OnLookCards(const protocol::LookCardsNote& note) {
    model_.OnLookCards(note.chair, note.cards);
}

void CTableEventsBridge::OnLookCardsAnswer(const protocol::AnswerLookCardsRecord& answer) {
    model_.OnLookCardsAnswer(answer.watcherUserId, identity_.userId, answer.allow != 0);
}

void CTableEventsBridge::OnAskExit(const protocol::AskExitNote& note) {
    model_.OnAskExit(note.requesterUserId, note.requesterChairNo, note.value,
                     platform::GbkToUtf8(note.reason));
}

}  // namespace kelt::table
