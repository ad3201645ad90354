/*
 * Shows the result of a deal in a frameless dialog that can close itself. The constructor fixes
 * the size from the number of rows, and painting works in unscaled coordinates that the painter
 * then enlarges, so the size formula and the drawing share the same constants. The countdown is
 * set before exec(), which starts a one-second timer; each tick updates the button until the
 * dialog accepts.
 */
#include "table/widgets/result_box.h"

#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>

namespace kelt::table {

namespace {

// These lengths are at scale 1. SizeFor() and paintEvent() both build on them, so a change here
// moves the frame, the rows and the button together.
constexpr int kWidth = 420;
constexpr int kTop = 104;  // first row
constexpr int kRowHeight = 28;
const QColor kGold(232, 196, 96);
const QColor kYellow(255, 255, 0);

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Zero and negative values get no added sign: 5 gives "+5", 0 gives "0", -3 gives "-3".
QString Signed(std::int32_t v) {
    return (v > 0 ? QStringLiteral("+") : QString()) + QString::number(v);
}

}  // namespace

// One row is added for the column headings, and 58 leaves room for the button. Five rows give 104
// + 28 * 6 + 58 = 330, so the box is 420 x 330 at scale 1 and 630 x 495 at scale 1.5.
QSize CResultBox::SizeFor(int rows, double scale) {
    const QSizeF base(kWidth, kTop + kRowHeight * (rows + 1) + 58);
    return (base * scale).toSize();
}

// A scale of zero or less becomes 1, so the body must use scale_ and not the argument.
CResultBox::CResultBox(const ResultSummary& summary, QColor felt, QPixmap cloth, QWidget* parent,
                       double scale)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      summary_(summary),
      felt_(felt),
      cloth_(std::move(cloth)),
      scale_(scale > 0 ? scale : 1.0) {
    setObjectName(QStringLiteral("resultBox"));
    setWindowTitle(QStringLiteral("本局结果"));
    const int rows = static_cast<int>(summary_.rows.size());
    baseHeight_ = SizeFor(rows, 1.0).height();
    setFixedSize(SizeFor(rows, scale_));
    ok_ = new QPushButton(this);
    ok_->setObjectName(QStringLiteral("resultOk"));
    ok_->setDefault(true);
    // The button is a child widget that the painter's scaling does not reach, so its geometry and
    // font are scaled by hand. With five rows at scale 1 it starts at x = (420 - 110) / 2 = 155
    // and y = 330 - 46 = 284.
    ok_->setGeometry(
        QRectF((kWidth - 110) * scale_ / 2, (baseHeight_ - 46) * scale_, 110 * scale_, 32 * scale_)
            .toRect());
    QFont f = ok_->font();
    f.setPointSizeF(f.pointSizeF() * scale_);
    ok_->setFont(f);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    UpdateButton();
}

// A slide still running is stopped first, or it would go on moving the box against the new
// position. At scale 1 a target y of 200 starts from 160. The animation deletes itself when it
// stops, and slide_ is a QPointer so that it then reads as null.
void CResultBox::SlideIn(QPoint target, bool animate) {
    if (slide_) {
        slide_->stop();
    }
    if (!animate) {
        move(target);
        return;
    }
    move(target - QPoint(0, static_cast<int>(40 * scale_)));
    slide_ = new QPropertyAnimation(this, "pos", this);
    slide_->setDuration(200);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    slide_->setStartValue(pos());
    slide_->setEndValue(target);
    slide_->start(QAbstractAnimation::DeleteWhenStopped);
}

// Only stores the value and relabels the button. Zero or less before exec() means no timer is
// started and the box waits for the user.
void CResultBox::SetCountdown(int seconds) {
    countdown_ = seconds;
    UpdateButton();
}

// The timer starts here so that no seconds are lost before the box is run. The test of timer_
// prevents a second timer, which would count twice as fast.
int CResultBox::exec() {
    if (countdown_ > 0 && timer_ == 0) {
        timer_ = startTimer(1000);
    }
    return QDialog::exec();
}

void CResultBox::UpdateButton() {
    ok_->setText(countdown_ > 0 ? QStringLiteral("确定 (%1)").arg(countdown_)
                                : QStringLiteral("确定"));
}

// From 10, the first tick shows 9 and the tenth accepts. Clearing timer_ lets a later exec() start
// a new timer, and ticks of other timers go to the base class.
void CResultBox::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_) {
        QDialog::timerEvent(event);
        return;
    }
    if (--countdown_ <= 0) {
        killTimer(timer_);
        timer_ = 0;
        accept();  // the classic box chooses OK when its time is up
        return;
    }
    UpdateButton();
}

void CResultBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The background is painted in widget pixels before the painter is scaled, so it covers the
    // whole box and the cloth's pattern keeps its own size.
    if (!cloth_.isNull()) {
        p.drawTiledPixmap(rect(), cloth_);
    } else {
        p.fillRect(rect(), felt_);
    }
    // Drawn at the classic size and scaled with the table.
    p.scale(scale_, scale_);
    const int w = kWidth;
    p.setPen(QPen(kGold, 3));
    p.setBrush(Qt::NoBrush);
    // The pen is 3 wide and centred on the outline, so an inset of 1.5 keeps the whole stroke
    // inside the box.
    p.drawRoundedRect(QRectF(0, 0, w, baseHeight_).adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);

    QFont title = font();
    title.setPixelSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(kYellow);
    p.drawText(QRect(0, 12, w, 30), Qt::AlignCenter, QStringLiteral("本局结果"));

    QFont body = font();
    body.setPixelSize(15);
    p.setFont(body);
    p.setPen(Qt::white);
    p.drawText(QRect(16, 46, w - 32, 24), Qt::AlignCenter, Text(summary_.outcome));
    if (!summary_.doubled.empty()) {
        p.setPen(QColor(255, 140, 90));
        QFont bold = body;
        bold.setBold(true);
        p.setFont(bold);
        p.drawText(QRect(16, 70, w - 32, 24), Qt::AlignCenter, Text(summary_.doubled));
        // The rows below use the painter's current font, so the bold one must not stay set.
        p.setFont(body);
    }

    // The numbers are right-aligned in 70-wide columns; the last ends at 330 + 70 = 400, level
    // with the right end of the line under the headings.
    const int columns[] = {24, 96, 250, 330};  // place, name, points, silver
    auto row = [&](int y, const QString& a, const QString& b, const QString& c, const QString& d) {
        p.drawText(QRect(columns[0], y, 70, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, a);
        p.drawText(QRect(columns[1], y, 150, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, b);
        p.drawText(QRect(columns[2], y, 70, kRowHeight), Qt::AlignRight | Qt::AlignVCenter, c);
        p.drawText(QRect(columns[3], y, 70, kRowHeight), Qt::AlignRight | Qt::AlignVCenter, d);
    };
    p.setPen(QColor(200, 220, 200));
    row(kTop, QStringLiteral("名次"), QStringLiteral("玩家"), QStringLiteral("积分"),
        QStringLiteral("银子"));
    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    p.drawLine(20, kTop + kRowHeight, w - 20, kTop + kRowHeight);
    // The first player row lies one row below the headings, at 104 + 28 = 132, and the next at
    // 160.
    int y = kTop + kRowHeight;
    for (const ResultRow& r : summary_.rows) {
        if (r.own) {
            p.fillRect(QRect(16, y + 2, w - 32, kRowHeight - 4), QColor(255, 255, 255, 40));
        }
        p.setPen(r.own ? kYellow : QColor(Qt::white));
        row(y, r.place.empty() ? QStringLiteral("—") : Text(r.place), Text(r.name),
            Signed(r.points), Signed(r.silver));
        y += kRowHeight;
    }
}

}  // namespace kelt::table
