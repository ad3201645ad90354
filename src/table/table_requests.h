#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/play_answer.h"

namespace kelt::table {

// The requests the table sends, as the game connection offers them. Every call blocks until the
// reply (or the request's time-out); a false return is a failure of any kind.
class ITableRequests {
public:
    virtual ~ITableRequests() = default;

    // On failure `errorText` says why (UTF-8; may be empty), for the owner to show.
    virtual bool StartGame(std::string& errorText) = 0;
    // Plays the cards; a refusal carries the cards the server asks for instead.
    virtual protocol::PlayAnswer PlayCards(std::span<const std::int32_t> cards) = 0;
    virtual bool Pass(int& nextChair, bool& nextLeads) = 0;
    virtual bool PlayForChair(int chair) = 0;
    virtual bool PassForChair(int chair) = 0;
    virtual bool SetAutoPlay(bool on) = 0;
    virtual bool ShowBlackFive(bool show) = 0;
    virtual bool AnswerExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value,
                            int agree) = 0;
    // Fetches the table status into the round status.
    virtual bool FetchTableStatus() = 0;
    // The local picture can no longer be trusted and the status could not be fetched: the
    // client ends its connection and starts again.
    virtual void RestartClient() = 0;
    // The connection has ended under a request: its lost-connection notice follows, and
    // that is what tells the user and the hall.
    virtual bool ConnectionEnded() const { return false; }
};

// The 65 values of the round status block (index k is at byte 4k).
class IRoundStatus {
public:
    static constexpr int kValues = 65;
    static constexpr int kChairToMove = 3;
    static constexpr int kStateFlags = 4;
    static constexpr int kFirstReceiver = 5;
    static constexpr int kTurnTime = 7;
    static constexpr int kAutoPlayAfterTimeouts = 6;
    static constexpr int kExitRequestsAllowed = 11;
    static constexpr int kPlayerToMoveFollows = 12;
    static constexpr int kPlayPhaseBegun = 13;
    static constexpr int kAutoPlayFirst = 15;
    static constexpr int kLastScoreFirst = 20;
    static constexpr int kTotalScoreFirst = 25;
    static constexpr int kExitRequestsMade = 30;
    static constexpr int kLastPlayer = 31;
    static constexpr int kLastPlayFirst = 33;
    static constexpr int kHandCountFirst = 44;
    static constexpr int kOwnHandFirst = 49;
    static constexpr int kBanker = 60;
    static constexpr int kBlackFiveChair = 61;
    static constexpr int kBlackFiveShownA = 62;
    static constexpr int kBlackFiveShownB = 63;
    static constexpr int kNoPartner = 64;

    static constexpr std::int32_t kPlayBit = 256;
    static constexpr std::int32_t kTrickBit = 512;

    virtual ~IRoundStatus() = default;
    virtual std::int32_t Value(int index) const = 0;
    virtual void SetValue(int index, std::int32_t value) = 0;
};

}  // namespace kelt::table
