#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>

#include "table/result_lines.h"

class QPushButton;

namespace kelt::table {

// The deal result drawn like the table: the felt (or the skin's cloth), the outcome in plain
// words, the black-five doubling, and each player's points, silver and place in finishing
// order. Like the classic result box it answers by itself when its countdown runs out.
class CResultBox : public QDialog {
    Q_OBJECT
public:
    // `scale` is the table's: the box grows and shrinks with the cards.
    CResultBox(const ResultSummary& summary, QColor felt, QPixmap cloth, QWidget* parent = nullptr,
               double scale = 1.0);
    static QSize SizeFor(int rows, double scale);

    void SetCountdown(int seconds);
    // Puts the box at `target`, sliding down to it unless motion is off.
    void SlideIn(QPoint target, bool animate);
    int exec() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void UpdateButton();

    QPointer<QPropertyAnimation> slide_;
    ResultSummary summary_;
    QColor felt_;
    QPixmap cloth_;
    QPushButton* ok_;
    double scale_ = 1.0;
    int baseHeight_ = 0;
    int countdown_ = 10;
    int timer_ = 0;
};

}  // namespace kelt::table
