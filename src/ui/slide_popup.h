#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace kelt::ui {

// A notice window that slides up from a bottom edge, stays for its display time and slides
// back down, then destroys itself. Users derive from it (or add children) for their content.
class CSlidePopup : public QWidget {
    Q_OBJECT
public:
    enum State { kIdle, kShowing, kShown, kHiding };
    static constexpr int kStepPixels = 5;
    static constexpr int kStepMs = 20;

    explicit CSlidePopup(QWidget* bringBack = nullptr);
    ~CSlidePopup() override;

    void SetGradient(const QColor& top, const QColor& middle, const QColor& bottom);
    void SetDisplayTime(int seconds) { m_displayMs = seconds * 1000; }
    void SetDisplayTimeMs(int ms) { m_displayMs = ms; }
    int DisplayTimeMs() const { return m_displayMs; }
    void SetSize(int width, int height);
    // The popup's left edge and the bottom edge it slides out of (screen coordinates).
    void SetPosition(int x, int bottom);
    // Shows the popup on the desktop (not activated) and starts sliding in.
    void Start();
    // Starts sliding out at once (used when the user answers).
    void Hide();

    State CurrentState() const { return m_state; }
    int VisibleHeight() const { return m_visible; }
    int StepsTaken() const { return m_steps; }

signals:
    void shown();
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void Place();
    void StartStepTimer();

    QPointer<QWidget> m_bringBack;
    QColor m_stops[3];
    int m_displayMs = 30000;
    QSize m_size{200, 150};
    int m_x = 0;
    int m_bottom = 0;
    int m_visible = 0;
    int m_steps = 0;
    State m_state = kIdle;
    int m_stepTimer = 0;     // timer 10
    int m_displayTimer = 0;  // timer 100
};

}  // namespace kelt::ui
