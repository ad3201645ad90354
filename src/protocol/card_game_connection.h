#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/game_connection.h"
#include "protocol/play_answer.h"
#include "protocol/records/deal_course.h"

namespace kelt::protocol {

// The exit request's reason: at most this many GBK bytes are sent.
inline constexpr std::size_t kExitReasonMaxBytes = 63;

// The game's requests on top of the framework's connection.
class CCardGameConnection : public CGameConnection {
public:
    using CGameConnection::CGameConnection;
    using CGameConnection::StartGame;

    // Sent without waiting for a reply; a failure says why.
    RequestResult StartGame(const SeatRequest& seat);
    bool SetAutoPlay(bool on);
    // True only when a GE_OK reply came.
    bool AskExit(const std::string& utf8Reason);
    // agree: 1 agree, 0 refuse, 2 the request was received.
    bool AnswerExit(std::int32_t requesterUserId, std::int32_t value, std::int32_t agree);
    // On behalf of a silent neighbour; sent without waiting.
    RequestResult PlayForChair(int chair);
    RequestResult PassForChair(int chair);
    bool Pass(std::int32_t& nextChair, std::int32_t& flag);
    PlayAnswer PlayCards(const std::vector<std::int32_t>& cards);
    bool AskLookCards();
    bool AnswerLookCards(std::int32_t watcherUserId, bool allow);
    bool ShowBlackFive(bool show);
    // The reply must be GE_OK with exactly the 260-byte block.
    bool FetchTableStatus() override;

    // One of the user's own settled deals (back 0: the latest), for the replay.
    enum class DealCourseAnswer { Ok, NoSuchDeal, Unsupported, Failed };
    DealCourseAnswer FetchDealCourse(std::int32_t back, DealCourseReply& out);
};

}  // namespace kelt::protocol
