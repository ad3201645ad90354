#pragma once

#include <string>

namespace kelt::shell {

class CWindowMessageEvent;

// Where a downloaded notice comes from: the room record's notice host, its room number and
// the game id.
struct NoticeSource {
    std::string host;
    int roomNumber = 0;
    int gameId = 0;
};

// What the frame hands to the application's table session. The frame itself owns the panes,
// timers, notices, web pages and the skin switch; everything about the table is the session's.
class IFrameDelegate {
public:
    virtual ~IFrameDelegate() = default;

    // The hall watch: once, a second after the frame is made, then whenever the hall link
    // reports a hang-up. False: the hall is gone (the frame then ends the program).
    virtual bool OnHallWatch() = 0;
    virtual void OnPulseTimer() = 0;  // timer 5
    virtual void OnCloseTimer() = 0;  // timer 3 (the hall's delivery 6)
    // WM_NXL_NOTIFY, WM_ROSTER_READY, WM_ENTER_TABLE, WM_GAME_ENTERED,
    // WM_GAME_CLOSE_CONFIRM, WM_GAME_LEAVE_NOW, WM_SHOW_PLAYER_CARD and any other message
    // the frame does not handle itself.
    virtual void OnWindowMessage(CWindowMessageEvent& message) = 0;
    // The user closes the window, or command 1004.
    virtual void RequestClose() = 0;
    // Command 1002: the game settings dialog.
    virtual void ShowSettingsDialog() {}
    // A downloaded notice for the chat (UTF-8).
    virtual void ShowNotice(const std::string& text) = 0;
    virtual NoticeSource GetNoticeSource() const = 0;
    // The platform's web site root (ends with '/'), a setting.
    virtual std::string WebRoot() const = 0;
    virtual std::string ShortName() const { return "kelt"; }
};

}  // namespace kelt::shell
