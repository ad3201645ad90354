/*
 * Turns the player's actions at the table into requests: each method fills a record, encodes it
 * and hands it to SendRequest, whose last argument says whether to wait for the reply. Methods
 * that pass false can report just that the request went out; those that pass true check the
 * result, then its code, and decode the reply last. Own moves take user and chair from identity_,
 * while moves for a neighbour look the user up in roster_.
 */
#include "protocol/card_game_connection.h"

#include "platform/gbk.h"
#include "protocol/codes.h"
#include "protocol/records/replies.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "rules/black_five_table_logic.h"

namespace kelt::protocol {

RequestResult CCardGameConnection::StartGame(const SeatRequest& seat) {
    return SendRequest(GR_START_GAME, seat.Encode(), false);
}

// True means that the request was sent, not that the server has accepted the change.
bool CCardGameConnection::SetAutoPlay(bool on) {
    return SendRequest(GR_AUTO_PLAY, AutoPlayRecord{OwnSeat(), on ? 1 : 0}.Encode(), false).sent;
}

bool CCardGameConnection::AskExit(const std::string& utf8Reason) {
    AskExitRequest request;
    request.seat = OwnSeat();
    // At most 63 bytes go out, so that the field always ends with its terminator.
    request.reason = platform::CutGbk(platform::Utf8ToGbk(utf8Reason), kExitReasonMaxBytes);
    const RequestResult result = SendRequest(GR_ASK_EXIT, request.Encode(), true);
    return result && result.code == GE_OK;
}

bool CCardGameConnection::AnswerExit(std::int32_t requesterUserId, std::int32_t value,
                                     std::int32_t agree) {
    AnswerExitRecord answer;
    answer.seat = OwnSeat();
    answer.requesterUserId = requesterUserId;
    // The caller gives just the user id; the chair is looked up in the roster at the time of the
    // answer.
    answer.requesterChairNo = roster_.GetUserChair(requesterUserId);
    answer.value = value;
    answer.agree = agree;
    return SendRequest(GR_ANSWER_EXIT, answer.Encode(), false).sent;
}

RequestResult CCardGameConnection::PlayForChair(int chair) {
    PlayCardsRequest request;
    // The event names the user sitting in that chair, not the sender, and its last argument is 1
    // where the player's own moves pass 0. No cards are filled in.
    request.event = MakeEvent(roster_.GetChairUser(chair), chair, 1);
    return SendRequest(GR_PLAY_CARDS, request.Encode(), false);
}

RequestResult CCardGameConnection::PassForChair(int chair) {
    return SendRequest(GR_PASS, MakeEvent(roster_.GetChairUser(chair), chair, 1).Encode(), false);
}

namespace {

// The reply to an accepted play or pass: who plays next, and the server's flag.
bool ReadTurnReply(ByteView reply, std::int32_t& nextChair, std::int32_t& flag) {
    TurnReply turn;
    // The outputs are written after a successful decode, so a malformed reply leaves the caller's
    // values as they were.
    if (!TurnReply::Decode(reply, turn)) {
        return false;
    }
    nextChair = turn.nextChair;
    flag = turn.flag;
    return true;
}

}  // namespace

// False covers a failed request, a refusal by the server and a reply that cannot be decoded;
// nextChair and flag are unchanged in all three cases.
bool CCardGameConnection::Pass(std::int32_t& nextChair, std::int32_t& flag) {
    const EventRecord e = MakeEvent(identity_.userId, identity_.chairNo, 0);
    const RequestResult result = SendRequest(GR_PASS, e.Encode(), true);
    if (!result || result.code != GE_OK) {
        return false;
    }
    return ReadTurnReply(result.reply, nextChair, flag);
}

PlayAnswer CCardGameConnection::PlayCards(const std::vector<std::int32_t>& cards) {
    PlayAnswer answer;
    PlayCardsRequest request;
    request.event = MakeEvent(identity_.userId, identity_.chairNo, 0);
    request.cards = cards;
    rules::PatternRecord pattern;
    // The cards are classified here and the resulting code travels with them; the details written
    // to pattern are not used further.
    request.patternCode =
        rules::MakeRules().Classify(static_cast<int>(cards.size()), cards.data(), pattern);
    const RequestResult result = SendRequest(GR_PLAY_CARDS, request.Encode(), true);
    if (!result) {
        // Without a result the caller gets the answer as it was constructed, with no hand from the
        // server.
        return answer;
    }
    if (result.code == GE_OK) {
        // These values stand if a GE_OK reply cannot be decoded: accepted is then false, nextChair
        // -1 and nextLeads false.
        std::int32_t next = -1;
        std::int32_t flag = 0;
        answer.accepted = ReadTurnReply(result.reply, next, flag);
        answer.nextChair = next;
        answer.nextLeads = flag != 0;
    } else if (result.code == GE_PLAY_REJECTED) {
        PlayRejectedReply rejected;
        PlayRejectedReply::Decode(result.reply, rejected);
        // On a rejected play the server's hand is passed on, so that the caller can compare it
        // with its own.
        answer.serverHand = std::move(rejected.hand);
    }
    return answer;
}

bool CCardGameConnection::AskLookCards() {
    return SendRequest(GR_ASK_LOOK_CARDS, SeatRequest{OwnSeat()}.Encode(), false).sent;
}

bool CCardGameConnection::AnswerLookCards(std::int32_t watcherUserId, bool allow) {
    return SendRequest(GR_ANSWER_LOOK_CARDS,
                       AnswerLookCardsRecord{OwnSeat(), watcherUserId, allow ? 1 : 0}.Encode(),
                       false)
        .sent;
}

bool CCardGameConnection::ShowBlackFive(bool show) {
    return SendRequest(GR_SHOW_BLACK_FIVE, ShowBlackFiveRecord{OwnSeat(), show ? 1 : 0}.Encode(),
                       false)
        .sent;
}

bool CCardGameConnection::FetchTableStatus() {
    const RequestResult result =
        SendRequest(GR_GET_TABLE_STATUS, SeatRequest{OwnSeat()}.Encode(), true);
    // The size is checked before storing, so a block of another length never replaces the status
    // held so far.
    if (!result || result.code != GE_OK || result.reply.size() != CRoundStatus::kSize) {
        return false;
    }
    StoreTableStatus(result.reply);
    return true;
}

// Keeps apart the outcomes a caller may treat differently: no such deal, a server that does not
// support the request, and everything else as Failed. That includes a GE_OK reply that does not
// decode, so out is to be used after Ok alone.
CCardGameConnection::DealCourseAnswer CCardGameConnection::FetchDealCourse(std::int32_t back,
                                                                           DealCourseReply& out) {
    const RequestResult result =
        SendRequest(GR_DEAL_COURSE, DealCourseRequest{OwnSeat(), back}.Encode(), true);
    if (!result) {
        return DealCourseAnswer::Failed;
    }
    switch (result.code) {
        case GE_OK:
            return DealCourseReply::Decode(result.reply, out) ? DealCourseAnswer::Ok
                                                              : DealCourseAnswer::Failed;
        case GE_OBJECT_NOT_FOUND:
            return DealCourseAnswer::NoSuchDeal;
        case GE_UNSUPPORTED:
            // A server from before the replay: the client hides the replay entry.
            return DealCourseAnswer::Unsupported;
        default:
            return DealCourseAnswer::Failed;
    }
}

}  // namespace kelt::protocol
