#pragma once

#include <QObject>
#include <QTimer>

namespace kelt::ui {

// Lets text carets blink only for a while after the user last did something, then holds
// them steady, as desktops commonly do: a caret blinking at an idle table would wake the
// client, and redraw the window, several times a second for as long as it stays open.
class CCaretBlinkLimit : public QObject {
public:
    static constexpr int kBlinkForMs = 10000;

    explicit CCaretBlinkLimit(int blinkForMs = kBlinkForMs, QObject* parent = nullptr);
    ~CCaretBlinkLimit() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Blink(bool on);

    int m_flashTime;  // the platform's own period
    QTimer m_stop;
};

}  // namespace kelt::ui
