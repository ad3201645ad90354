/*
 * Draws the strip along the top of the frame and keeps one skin button at its right end. The
 * constructor turns a click into a signal carrying the button's rectangle and calls ApplySkin
 * once. ApplySkin must run again after a skin change, since the icon is fetched only there, while
 * the background is asked for at each paint. A null engine or a missing picture leads to a drawn
 * icon and a palette gradient.
 */
#include "shell/widgets/dialog_bar.h"

#include <QLinearGradient>
#include <QPainter>

#include "ui/icon_button.h"
#include "ui/skin_engine.h"

namespace kelt::shell {

namespace {

// A small painter's palette, drawn at the screen's ratio so that it stays sharp.
QIcon DrawnSkinIcon(qreal ratio) {
    // At ratio 2 the pixmap has 32 x 32 real pixels, yet the shapes below keep their 16 x 16
    // coordinates, because the ratio is set before the painter opens.
    QPixmap picture(QSize(16, 16) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 60, 30), 1));
    painter.setBrush(QColor(230, 200, 150));
    painter.drawEllipse(QRectF(1, 2, 14, 12));
    const QColor dots[] = {QColor(200, 30, 30), QColor(30, 140, 40), QColor(30, 60, 200),
                           QColor(240, 200, 20)};
    const QPointF places[] = {{5, 6}, {8.5, 5}, {11.5, 7}, {6, 10}};
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(dots[i]);
        painter.drawEllipse(places[i], 1.6, 1.6);
    }
    return QIcon(picture);
}

}  // namespace

CDialogBar::CDialogBar(ui::CSkinEngine* engine, QWidget* parent)
    : QWidget(parent), m_engine(engine), m_skinButton(new ui::CIconButton(this)) {
    setObjectName(QStringLiteral("DialogBar141"));
    setFixedHeight(kHeight);
    m_skinButton->setToolTip(QStringLiteral("皮肤"));
    m_skinButton->setAccessibleName(QStringLiteral("更换皮肤"));
    m_skinButton->setIconSize(QSize(16, 16));
    m_skinButton->resize(24, 20);
    connect(m_skinButton, &QPushButton::clicked, this,
            [this] { emit skinMenuRequested(m_skinButton->geometry()); });
    ApplySkin();
}

void CDialogBar::ApplySkin() {
    QIcon icon;
    if (m_engine != nullptr) {
        icon = m_engine->GetIconRes(QStringLiteral("SkinButton.ico"));
    }
    if (icon.isNull()) {
        icon = DrawnSkinIcon(devicePixelRatioF());
    }
    const QPalette pal = palette();
    m_skinButton->SetIcon(icon);
    // Away from the mouse the bar's own background shows through.
    m_skinButton->SetColor(ui::CIconButton::kBackgroundAway, Qt::transparent);
    m_skinButton->SetColor(ui::CIconButton::kBackgroundFocus, Qt::transparent);
    m_skinButton->SetColor(ui::CIconButton::kBackgroundOver, pal.color(QPalette::Light));
    update();
}

void CDialogBar::resizeEvent(QResizeEvent*) {
    // With a 24 x 20 button in the 26 high bar this gives x = width - 28 and y = 3.
    m_skinButton->move(width() - m_skinButton->width() - 4,
                       (height() - m_skinButton->height()) / 2);
}

void CDialogBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap background =
        m_engine != nullptr ? m_engine->GetBitmapRes(QStringLiteral("DlgBarBK")) : QPixmap();
    if (!background.isNull()) {
        // The tiled picture replaces both the gradient and the line along the bottom edge.
        painter.drawTiledPixmap(rect(), background);
        return;
    }
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, palette().color(QPalette::Light));
    gradient.setColorAt(1, palette().color(QPalette::Window));
    painter.fillRect(rect(), gradient);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace kelt::shell
