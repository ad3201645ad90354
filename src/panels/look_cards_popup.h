#pragma once

#include <QPixmap>
#include <QString>

#include "ui/slide_popup.h"

namespace kelt::panels {

// A watcher's request to look at the own cards: his portrait and name, "同意" and "拒绝".
// It slides in, stays 30 seconds and slides away; an answer slides it away at once.
class CLookCardsPopup : public ui::CSlidePopup {
    Q_OBJECT
public:
    static constexpr int kDisplaySeconds = 30;

    CLookCardsPopup(QWidget* bringBack, const QPixmap& portrait, const QString& watcherName);

    // What a click on "同意" (true) or "拒绝" (false) does.
    void Answer(bool allow);

signals:
    void answered(bool allow);

private:
    bool m_answered = false;
};

}  // namespace kelt::panels
