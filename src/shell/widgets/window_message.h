#pragma once

#include <QEvent>
#include <QObject>
#include <memory>

namespace kelt::shell {

// Window messages of the frame, by their original ids.
enum WindowMessage : int {
    WM_NXL_NOTIFY = 0x07E9,
    WM_SKIN_MENU = 0x0724,
    WM_GAME_LEAVE_NOW = 0x00BE,
    WM_GAME_CLOSE_CONFIRM = 0x00C8,
    WM_GAME_ENTERED = 0x85B1,
    WM_SKIN_COMMAND = 0x85B4,
    WM_ROSTER_READY = 0x8615,
    WM_ENTER_TABLE = 0x8616,
    WM_NOTIFY_DOWNLOADED = 0x8617,
    WM_BROWSER_DONE = 0x8618,
    WM_SHOW_PLAYER_CARD = 0x8679,
    // kelt's own: the close request of the platform, run outside the close event itself.
    WM_KELT_CLOSE_REQUEST = 0x8700,
};

// The base of every block a posted message carries; the receiver owns it.
struct MessagePayload {
    virtual ~MessagePayload() = default;
};

// A posted window message: its id, two plain parameters and an owned payload. Delivered in
// posting order on the receiver's thread; an undelivered payload is freed with the event.
class CWindowMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();

    CWindowMessageEvent(int id, std::unique_ptr<MessagePayload> payload, qint64 wParam = 0,
                        qint64 lParam = 0)
        : QEvent(EventType()),
          m_id(id),
          m_payload(std::move(payload)),
          m_wParam(wParam),
          m_lParam(lParam) {}

    int Id() const { return m_id; }
    qint64 WParam() const { return m_wParam; }
    qint64 LParam() const { return m_lParam; }
    MessagePayload* Payload() const { return m_payload.get(); }
    std::unique_ptr<MessagePayload> TakePayload() { return std::move(m_payload); }

private:
    int m_id;
    std::unique_ptr<MessagePayload> m_payload;
    qint64 m_wParam;
    qint64 m_lParam;
};

// Thread-safe: may be called from any thread; the receiver must outlive the call.
void PostWindowMessage(QObject* receiver, int id, std::unique_ptr<MessagePayload> payload = {},
                       qint64 wParam = 0, qint64 lParam = 0);

}  // namespace kelt::shell
