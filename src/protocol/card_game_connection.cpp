/*
 * Turns the player's actions into encoded records and sends them through one private Send, which
 * hands them to the framework's SendRequest. Calls that expect no reply return just what
 * SendRequest returned, while the others also test lastResult_ and, where the reply carries data,
 * check or decode it. Records about the own seat take it from the identity; moves for a neighbour
 * look up the chair's user in the roster. lastResult_ and lastError_ are shared by all requests,
 * so a caller reads them before sending the next one.
 */
#include "protocol/card_game_connection.h"

#include "platform/gbk.h"
#include "protocol/codes.h"
#include "protocol/records/replies.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "rules/black_five_table_logic.h"

namespace kelt::protocol {

// SendRequest needs a buffer to fill, so a caller that passes no reply pointer gets a local one
// that is thrown away. The result is set to 0 first, which is not GE_OK, so the code of an earlier
// request cannot pass for this one's.
bool CCardGameConnection::Send(std::int32_t id, const Bytes& data, bool expectReply, Bytes* reply) {
    Bytes ignored;
    lastResult_ = 0;
    return SendRequest(lastError_, id, data, lastResult_, reply ? *reply : ignored, expectReply);
}

// Clears the error text itself because Send resets only the result code.
bool CCardGameConnection::StartGame(const SeatRequest& seat) {
    lastError_.clear();
    return Send(GR_START_GAME, seat.Encode(), false);
}

bool CCardGameConnection::SetAutoPlay(bool on) {
    return Send(GR_AUTO_PLAY, AutoPlayRecord{OwnSeat(), on ? 1 : 0}.Encode(), false);
}

// The cut comes after the conversion because the limit counts GBK bytes. A Chinese character takes
// two of them, so 31 such characters (62 bytes) fit and a 32nd does not.
bool CCardGameConnection::AskExit(const std::string& utf8Reason) {
    AskExitRequest request;
    request.seat = OwnSeat();
    // At most 63 bytes go out, so that the field always ends with its terminator.
    request.reason = platform::CutGbk(platform::Utf8ToGbk(utf8Reason), kExitReasonMaxBytes);
    return Send(GR_ASK_EXIT, request.Encode(), true) && lastResult_ == GE_OK;
}

bool CCardGameConnection::AnswerExit(std::int32_t requesterUserId, std::int32_t value,
                                     std::int32_t agree) {
    AnswerExitRecord answer;
    answer.seat = OwnSeat();
    answer.requesterUserId = requesterUserId;
    // The caller knows only the requester's user id; the chair is looked up when the answer is
    // sent.
    answer.requesterChairNo = roster_.GetUserChair(requesterUserId);
    answer.value = value;
    answer.agree = agree;
    return Send(GR_ANSWER_EXIT, answer.Encode(), false);
}

// The last MakeEvent argument is 1 for a move made on behalf of another chair and 0 for the
// player's own. Neither cards nor a pattern code is set, unlike in PlayCards.
bool CCardGameConnection::PlayForChair(int chair) {
    PlayCardsRequest request;
    request.event = MakeEvent(roster_.GetChairUser(chair), chair, 1);
    return Send(GR_PLAY_CARDS, request.Encode(), false);
}

bool CCardGameConnection::PassForChair(int chair) {
    return Send(GR_PASS, MakeEvent(roster_.GetChairUser(chair), chair, 1).Encode(), false);
}

namespace {

// The reply to an accepted play or pass: who plays next, and the server's flag.
bool ReadTurnReply(ByteView reply, std::int32_t& nextChair, std::int32_t& flag) {
    TurnReply turn;
    if (!TurnReply::Decode(reply, turn)) {
        return false;
    }
    // Both outputs are written only after the whole reply has decoded, so a failure leaves the
    // caller's values alone.
    nextChair = turn.nextChair;
    flag = turn.flag;
    return true;
}

}  // namespace

// False covers a failed send, a refusal and an undecodable reply. LastResult() tells them apart in
// part: it is GE_OK in the last case.
bool CCardGameConnection::Pass(std::int32_t& nextChair, std::int32_t& flag) {
    Bytes reply;
    const EventRecord e = MakeEvent(identity_.userId, identity_.chairNo, 0);
    if (!Send(GR_PASS, e.Encode(), true, &reply) || lastResult_ != GE_OK) {
        return false;
    }
    return ReadTurnReply(reply, nextChair, flag);
}

PlayAnswer CCardGameConnection::PlayCards(const std::vector<std::int32_t>& cards) {
    PlayAnswer answer;
    PlayCardsRequest request;
    request.event = MakeEvent(identity_.userId, identity_.chairNo, 0);
    request.cards = cards;
    rules::PatternRecord pattern;
    // The local rules work out the code that goes with the cards; the pattern details they fill in
    // are not used further.
    request.patternCode =
        rules::MakeRules().Classify(static_cast<int>(cards.size()), cards.data(), pattern);
    Bytes reply;
    if (!Send(GR_PLAY_CARDS, request.Encode(), true, &reply)) {
        return answer;
    }
    if (lastResult_ == GE_OK) {
        std::int32_t next = -1;
        std::int32_t flag = 0;
        // GE_OK alone is not enough: if the turn reply does not decode, accepted is false,
        // nextChair is -1 and nextLeads is false.
        answer.accepted = ReadTurnReply(reply, next, flag);
        answer.nextChair = next;
        answer.nextLeads = flag != 0;
    } else if (lastResult_ == GE_PLAY_REJECTED) {
        // A rejected play returns the hand from the server's reply, so the caller can compare it
        // with its own.
        PlayRejectedReply rejected;
        PlayRejectedReply::Decode(reply, rejected);
        answer.serverHand = std::move(rejected.hand);
    }
    return answer;
}

bool CCardGameConnection::AskLookCards() {
    return Send(GR_ASK_LOOK_CARDS, SeatRequest{OwnSeat()}.Encode(), false);
}

bool CCardGameConnection::AnswerLookCards(std::int32_t watcherUserId, bool allow) {
    return Send(GR_ANSWER_LOOK_CARDS,
                AnswerLookCardsRecord{OwnSeat(), watcherUserId, allow ? 1 : 0}.Encode(), false);
}

bool CCardGameConnection::ShowBlackFive(bool show) {
    return Send(GR_SHOW_BLACK_FIVE, ShowBlackFiveRecord{OwnSeat(), show ? 1 : 0}.Encode(), false);
}

bool CCardGameConnection::FetchTableStatus() {
    Bytes reply;
    // The size must match exactly before anything is stored; a failed fetch never reaches
    // StoreTableStatus.
    if (!Send(GR_GET_TABLE_STATUS, SeatRequest{OwnSeat()}.Encode(), true, &reply) ||
        lastResult_ != GE_OK || reply.size() != CRoundStatus::kSize) {
        return false;
    }
    StoreTableStatus(reply);
    return true;
}

CCardGameConnection::DealCourseAnswer CCardGameConnection::FetchDealCourse(std::int32_t back,
                                                                           DealCourseReply& out) {
    Bytes reply;
    if (!Send(GR_DEAL_COURSE, DealCourseRequest{OwnSeat(), back}.Encode(), true, &reply)) {
        return DealCourseAnswer::Failed;
    }
    // The caller may use out only after Ok. Failed stands for a failed send, an undecodable reply
    // or a result code not listed here.
    switch (lastResult_) {
        case GE_OK:
            return DealCourseReply::Decode(reply, out) ? DealCourseAnswer::Ok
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
