#pragma once

#include <cstdint>

namespace kelt::protocol {

struct GameResultNote;
struct CardsPlayedNote;
struct PassedNote;
struct HandShownNote;
struct LookCardsNote;
struct AnswerLookCardsRecord;
struct AskExitNote;
struct AnswerExitRecord;

// The table pane as the session sees it; the Qt-free table model implements it (and the
// widgets paint the model). The roster and the round status are already updated when a call
// comes; chat lines for these events are written by the session, not by the table.
class ITableEvents {
public:
    virtual ~ITableEvents() = default;

    // True while a deal's turn clock runs.
    virtual bool IsGameRunning() const = 0;

    // The table was entered; resumed: a seated player got a running game back.
    virtual void OnTableEntered(bool resumed) = 0;
    // Seats from the roster: a player sat down, left, or every seat changed (random seat).
    virtual void OnPlayerEntered(int chair) = 0;
    virtual void OnPlayerLeft(int chair) = 0;
    virtual void OnSeatsRebuilt() = 0;

    virtual void OnPlayerReady(int chair) = 0;  // GR_START_GAME relayed
    virtual void OnDealStart() = 0;             // GN_GAME_START, block already written
    virtual void OnGameResult(const GameResultNote& result) = 0;  // shows the result
    virtual void OnBannerChanged() = 0;  // repaint the banner area (0,0,163,50)
    virtual void OnCardsPlayed(const CardsPlayedNote& note) = 0;
    virtual void OnPassed(const PassedNote& note) = 0;
    virtual void OnHandShown(const HandShownNote& note) = 0;
    virtual void OnLookCards(const LookCardsNote& note) = 0;
    virtual void OnLookCardsAnswer(const AnswerLookCardsRecord& answer) = 0;
    virtual void OnBlackFiveShown(int chair) = 0;            // GR_SHOW_BLACK_FIVE relayed
    virtual void OnAutoPlayAllowed() = 0;                    // GN_AUTO_PLAY_ALLOWED
    virtual void OnAutoPlayChanged(int chair, bool on) = 0;  // GR_AUTO_PLAY relayed
    virtual void OnAskExit(const AskExitNote& note) = 0;
    virtual void OnAnswerExit(const AnswerExitRecord& answer) = 0;
    virtual void OnTableFlag() = 0;  // GN_TABLE_FLAG
    virtual void ResetTable() = 0;
    // The connection to the game server is gone: the table says so across itself until the
    // window ends.
    virtual void ShowServerLost(const std::string& /*banner*/) {}

    // The exit-request dialog while a deal runs: 1 request sent (stay), 2 continue, 1088 force.
    virtual int RunExitRequestDialog() { return 1088; }
};

inline constexpr int kExitDialogRequested = 1;
inline constexpr int kExitDialogContinue = 2;
inline constexpr int kExitDialogForce = 1088;

}  // namespace kelt::protocol
