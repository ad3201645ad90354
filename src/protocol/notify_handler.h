#pragma once

#include <cstdint>
#include <string>

#include "protocol/records/byte_cursor.h"

namespace kelt::protocol {

struct SessionContext;
struct GameStartNote;

// The framework's notification handlers: players and watchers, chat and calls, scores, the
// player who quit, the hall relay, the table-ending limits and the forced random seat.
class CGameNotifyHandler {
public:
    explicit CGameNotifyHandler(SessionContext& context) : ctx_(context) {}
    virtual ~CGameNotifyHandler() = default;
    CGameNotifyHandler(const CGameNotifyHandler&) = delete;
    CGameNotifyHandler& operator=(const CGameNotifyHandler&) = delete;

    // Routes one notification; ids the framework does not handle are ignored. Returns whether
    // the id was handled.
    virtual bool Dispatch(std::int32_t id, ByteView data);

    virtual void OnScores(ByteView data);
    virtual void OnPlayerQuit(ByteView data);
    virtual void OnChat(ByteView data);
    virtual void OnCallPlayer(ByteView data);
    virtual void OnHallMessage(ByteView data);
    virtual void OnWatcherLeft(ByteView data);
    // The limits that end the table, the time window and the server's text: one timed box each.
    virtual void OnLimitNotice(std::int32_t id, ByteView data);
    virtual void OnPlayerEntered(ByteView data);
    virtual void OnPlayerLeft(ByteView data);
    virtual void OnRandomSeat(ByteView data);
    // The game's handler writes the deal into the round status; the framework has none.
    virtual void OnGameStart(const GameStartNote& note);

protected:
    bool FrameworkDispatch(std::int32_t id, ByteView data);
    // Shows a limit's text (UTF-8) in a modeless timed box when the main window exists.
    void ShowLimit(const std::string& text, int seconds, int extraHeight);

    SessionContext& ctx_;
};

// The game's handlers first, then the framework's.
class CCardGameNotifyHandler : public CGameNotifyHandler {
public:
    using CGameNotifyHandler::CGameNotifyHandler;

    bool Dispatch(std::int32_t id, ByteView data) override;
    void OnScores(ByteView data) override;
    void OnPlayerQuit(ByteView data) override;
    void OnGameStart(const GameStartNote& note) override;

    void OnPlayerReady(ByteView data);
    void OnGameResult(ByteView data);
    void OnAskLookCards(ByteView data);
    void OnLookCardsAnswer(ByteView data);
    void OnBlackFiveShown(ByteView data);
    void OnAutoPlayChanged(ByteView data);
    void OnLeaveNow(ByteView data);

private:
    bool GameDispatch(std::int32_t id, ByteView data);
};

}  // namespace kelt::protocol
