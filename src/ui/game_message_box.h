#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace kelt::ui {

// Icon and button rule of a timed box; the values are the classic message-box icon flags.
enum MessageBoxStyle : int {
    kStyleInformation = 0,         // information icon, Cancel disabled
    kStyleInformationCancel = 65,  // information icon, Cancel enabled
    kStyleError = 16,              // error icon, Cancel disabled
    kStyleQuestion = 33,           // question icon, Cancel enabled
    kStyleWarning = 48,            // warning icon, Cancel disabled
};

// The small dialog behind nearly every question and notice of the game: an icon, a text,
// two buttons and a countdown that answers for the user when it runs out.
// Geometry is the 179x63 dialog-unit template at 1.5 pixels per unit (9 pt font).
class CGameMessageBox : public QDialog {
    Q_OBJECT
public:
    enum Result { kOk = 1, kCancel = 2 };

    explicit CGameMessageBox(QWidget* owner);
    ~CGameMessageBox() override;

    // All of these are read when the box opens.
    void SetText(const QString& text) { m_text = text; }
    void SetCaptions(const QString& ok, const QString& cancel);
    void SetTitle(const QString& title) { m_title = title; }
    void SetCountdown(int seconds) { m_countdown = seconds; }
    void SetStyle(int style) { m_style = style; }
    void SetExtraSize(int extraHeight, int extraWidth);
    void SetSingleButton(bool single) { m_singleButton = single; }
    void SetFocusOk(bool focus) { m_focusOk = focus; }
    void SetTextColor(const QColor& color);

    // Modeless form: the box owns itself and, once gone, asks this window to close.
    void SetModeless(QWidget* mainWindow);
    // Ends a modeless box without closing its main window.
    void Dismiss();

    // Applies the fields (title, icon, texts, timer, size, sound); done by exec() and show().
    void Open();

    int Countdown() const { return m_countdown; }
    bool CancelEnabled() const;
    int exec() override;
    // 1 and 2 answer; a rejection (Escape, the window's close) answers Cancel only when
    // Cancel is enabled.
    void done(int result) override;

    // Sound 29014 is played as the box opens; the sound engine lives with the table view.
    static void SetSoundPlayer(std::function<void(int soundId)> player);
    static constexpr int kOpenSound = 29014;

    // The template in pixels; the tests and the fitting steps use them.
    static constexpr int kWidth = 269;
    static constexpr int kHeight = 95;

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitSize();
    void Answer(int result);

    QString m_text;
    QString m_okCaption;
    QString m_cancelCaption;
    QString m_title;
    int m_countdown = 10;
    int m_style = 0;
    int m_extraHeight = 0;
    int m_extraWidth = 0;
    bool m_singleButton = false;
    bool m_focusOk = false;
    bool m_opened = false;
    bool m_answered = false;
    int m_timerId = 0;
    QPointer<QWidget> m_modelessMain;
    bool m_modeless = false;

    QLabel* m_icon;
    QLabel* m_message;
    QLabel* m_seconds;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

struct TimedMessage {
    QString text;
    QString okCaption;
    QString cancelCaption;
    int countdown = 10;
    int style = 0;
    int extraHeight = 0;
    int extraWidth = 0;
    bool singleButton = false;
    bool focusOk = false;
};

// Modal: returns 1 (OK) or 2 (Cancel); message.countdown receives the seconds left.
int ShowTimedMessage(QWidget* owner, const QString& caption, TimedMessage& message);

// Modeless: returns at once; when the box ends it asks `owner` (the main window) to close.
// A countdown of 0 or less counts down from 10.
CGameMessageBox* ShowTimedMessageModeless(QWidget* owner, const QString& caption,
                                          const TimedMessage& message);

}  // namespace kelt::ui
