#pragma once

#include <QObject>
#include <string>

namespace kelt::app {

// Writes a start-up mark once the widget it watches has been painted for the first time,
// then goes. Installed only when start-up marks are wanted.
class CFirstPaintMark : public QObject {
public:
    CFirstPaintMark(QWidget* watched, std::string name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string m_name;
    bool m_seen = false;
};

}  // namespace kelt::app
