#pragma once

#include <QWidget>
#include <array>

#include "ui/skin_config/skin_color.h"

namespace kelt::ui {

// The animated bar of the wait dialog: six vertical stripes whose bright one travels to the
// right every interval.
class CWaitBar : public QWidget {
    Q_OBJECT
public:
    explicit CWaitBar(QWidget* parent = nullptr);

    void SetColors(SkinColor foreground, SkinColor background);
    void Start(int intervalMs);
    void Stop();
    bool IsRunning() const { return m_timerId != 0; }
    const std::array<SkinColor, 6>& Stripes() const { return m_stripes; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    SkinColor m_background = 0;
    std::array<SkinColor, 6> m_stripes{};
    int m_timerId = 0;
};

}  // namespace kelt::ui
