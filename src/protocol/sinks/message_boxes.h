#pragma once

#include <string>

namespace kelt::protocol {

// A timed message box: countdown in seconds; style 65 information icon with both buttons,
// 0 information icon with Cancel disabled, 33 question icon. The expiring countdown chooses
// Cancel (style 33/65) or OK (style 0).
struct TimedMessage {
    std::string text;  // UTF-8
    int seconds = 0;
    int style = 0;
    int extraHeight = 0;  // pixels at 96 dpi
    std::string okCaption = "确定";
    std::string cancelCaption = "取消";
};

inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // Modal: returns kAnswerOk or kAnswerCancel. Notifications arriving meanwhile are handled.
    virtual int ShowTimedMessage(const TimedMessage& message) = 0;
    // Modeless: returns at once; when the box ends (answer or countdown) it asks the main
    // window to close (which runs the session's RequestClose).
    virtual void ShowTimedMessageModeless(const TimedMessage& message) = 0;
    // Takes the modeless boxes away without closing the main window (the news they gave is
    // out of date).
    virtual void DismissModeless() {}
};

}  // namespace kelt::protocol
