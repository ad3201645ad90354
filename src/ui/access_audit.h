#pragma once

#include <QObject>
#include <QTimer>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace kelt::ui {

// The shown interactive controls below `root`, walked through its accessible tree as a
// screen reader sees it, that have no accessible name: one line each, with role, class,
// object name and place.
std::vector<std::string> UnnamedControls(QWidget* root);

// With KELT_ACCESS_AUDIT naming a file, every 2 s walks the application's shown windows and
// appends to that file each unnamed control it finds (once) and a line per walk, so that
// a whole game can be checked for controls a screen reader cannot name.
class CAccessAudit : public QObject {
public:
    // Started when the variable is set; lives as long as the application.
    static void StartIfWanted();

private:
    explicit CAccessAudit(std::string path);
    void Walk();

    std::string path_;
    QTimer timer_;
    std::set<std::string> reported_;
    int walks_ = 0;
};

}  // namespace kelt::ui
