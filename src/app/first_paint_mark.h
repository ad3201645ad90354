#pragma once

#include <QObject>
#include <functional>
#include <string>

namespace kelt::app {

// Writes a start-up mark once the widget it watches has been painted for the first time with
// what the mark waits for on it (ready, when given, is asked before each paint), then goes.
// Installed only when start-up marks are wanted.
class CFirstPaintMark : public QObject {
public:
    CFirstPaintMark(QWidget* watched, std::string name, std::function<bool()> ready = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string m_name;
    std::function<bool()> m_ready;
    bool m_seen = false;
};

}  // namespace kelt::app
