#pragma once

#include <QComboBox>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "protocol/sinks/chat_lines_sink.h"

namespace kelt::ui {
class CIconButton;
}

namespace kelt::chat {

class CChatRichEdit;
class CFacePicker;

// What the chat pane calls outside itself. Null members are skipped.
struct ChatViewServices {
    // GR_CHAT with the (already cut) UTF-8 text; false when it could not be sent.
    std::function<bool(const std::string&)> sendChat;
    // Whether the own user's chat lines are emphasised (status bit 12).
    std::function<bool()> ownChatEmphasis;
    // Opens an address of a clicked link (the frame's OpenUrl).
    std::function<void(const std::string&)> openUrl;
    // Milliseconds of a steady clock; the default is the system's.
    std::function<std::int64_t()> tickMs;
};

// The chat pane: the output, an input box with the history of sent texts, a face button with
// its picker; sending chat and faces, notices, and every line the session writes.
class CGameChatView : public QWidget, public protocol::IChatLines {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxChatBytes = 61;  // GBK bytes of the request's text
    static constexpr std::int64_t kSendIntervalMs = 2000;
    static constexpr int kChatTextSize = 300;
    static constexpr int kNoticeTextSize = 3000;

    CGameChatView(ChatViewServices services, QWidget* parent = nullptr);
    ~CGameChatView() override;

    // protocol::IChatLines. Every line is chat, whatever it begins with; only ShowNotice
    // shows a notice.
    void AppendChat(const std::string& markup) override;
    void OnTableEntered() override;
    void ShowNotice(const std::string& text) override;

    void SendInput();
    void SendFace(int number);
    void SetInputText(const QString& text);
    // WM_CHAT_CLEAR: empties the output (asked for from the output's context menu).
    void ClearChat();
    void SetMaxTextSize(int twips);
    void EnableLinks(bool on);
    void SetFaceDir(const QString& folder);
    void SetFaceButtonIcon(const QIcon& icon);
    void ShowFaceButton(bool on);
    // Adds every line of a text file (trimmed, at most 1023 characters) to the history.
    bool LoadInputHistory(const QString& path);
    void ShowFacePicker();
    // A link click: the stored target of the run text, or the text itself.
    void OpenLink(const QString& runText);

    CChatRichEdit* Output() const { return m_output; }
    QComboBox* Input() const { return m_input; }
    ui::CIconButton* FaceButton() const { return m_faceButton; }
    CFacePicker* FacePicker() const { return m_picker; }
    const QString& FaceDir() const { return m_faceDir; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool SentTooRecently() const;
    std::int64_t Now() const;
    void LayOut();

    ChatViewServices m_services;
    CChatRichEdit* m_output = nullptr;
    QComboBox* m_input = nullptr;
    ui::CIconButton* m_faceButton = nullptr;
    CFacePicker* m_picker = nullptr;
    QString m_faceDir;
    std::int64_t m_lastSend = 0;
    bool m_everSent = false;
    bool m_faceButtonShown = true;
};

// The game's chat view: the framework's view with the game's face button icon.
class CChatView : public CGameChatView {
    Q_OBJECT
public:
    CChatView(ChatViewServices services, QWidget* parent = nullptr);
};

// The empty white pane that stands in when the chat view cannot be made; lines are dropped.
class CChatView2 : public QWidget {
    Q_OBJECT
public:
    explicit CChatView2(QWidget* parent = nullptr);
};

// The face button's icon: a small drawn smiling face.
QIcon FaceButtonIcon();

}  // namespace kelt::chat
