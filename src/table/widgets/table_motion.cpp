#include "table/widgets/table_motion.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace kelt::table {

namespace {

constexpr int kCardWidth = 71, kCardHeight = 96;

bool IniSaysOff(const QString& path, const QString& key, bool zeroIsOff) {
    if (!QFile::exists(path)) {
        return false;
    }
    const QSettings ini(path, QSettings::IniFormat);
    const QString value = ini.value(key).toString().trimmed().toLower();
    if (value.isEmpty()) {
        return false;
    }
    if (zeroIsOff) {
        bool ok = false;
        return value.toDouble(&ok) == 0.0 && ok;
    }
    return value == QLatin1String("false") || value == QLatin1String("0");
}

}  // namespace

bool DesktopPrefersReducedMotion() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return IniSaysOff(config + QStringLiteral("/gtk-3.0/settings.ini"),
                      QStringLiteral("Settings/gtk-enable-animations"), false) ||
           IniSaysOff(config + QStringLiteral("/gtk-4.0/settings.ini"),
                      QStringLiteral("Settings/gtk-enable-animations"), false) ||
           IniSaysOff(config + QStringLiteral("/kdeglobals"),
                      QStringLiteral("KDE/AnimationDurationFactor"), true);
}

CTableMotion::CTableMotion(Repaint repaint, DrawPicture drawPicture, DrawPassMark drawPassMark,
                           QObject* parent)
    : QObject(parent),
      repaint_(std::move(repaint)),
      drawPicture_(std::move(drawPicture)),
      drawPassMark_(std::move(drawPassMark)) {
    for (QVariantAnimation* a : {&flight_, &fade_}) {
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setDuration(kMotionMs);
    }
    flight_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&flight_, &QVariantAnimation::valueChanged, this, [this] {
        const QRect now = FlightArea();
        repaint_(lastFlightArea_ | now);
        lastFlightArea_ = now;
    });
    connect(&flight_, &QVariantAnimation::finished, this, [this] { EndFlight(); });
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { repaint_(markArea_); });
    connect(&fade_, &QVariantAnimation::finished, this, [this] { EndFade(); });
}

void CTableMotion::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        Finish();
    }
}

void CTableMotion::FlyPlay(int position, std::vector<FlyingCard> cards, const QRect& pileArea) {
    EndFlight();
    if (!enabled_ || cards.empty()) {
        return;
    }
    flyingPile_ = position;
    cards_ = std::move(cards);
    pileArea_ = pileArea;
    lastFlightArea_ = FlightArea();
    flight_.start();
    repaint_(pileArea_ | lastFlightArea_);
}

void CTableMotion::FadeInPass(int position, const QRect& markArea) {
    EndFade();
    if (!enabled_) {
        return;
    }
    fadingPass_ = position;
    markArea_ = markArea;
    fade_.start();
    repaint_(markArea_);
}

void CTableMotion::Finish() {
    EndFlight();
    EndFade();
}

void CTableMotion::EndFlight() {
    if (flyingPile_ < 0) {
        return;
    }
    flight_.stop();
    flyingPile_ = -1;
    const QRect last = lastFlightArea_ | pileArea_;
    cards_.clear();
    repaint_(last);
}

void CTableMotion::EndFade() {
    if (fadingPass_ < 0) {
        return;
    }
    fade_.stop();
    fadingPass_ = -1;
    repaint_(markArea_);
}

QRect CTableMotion::FlightArea() const {
    const double t = flight_.currentValue().toDouble();
    QRect area;
    for (const FlyingCard& c : cards_) {
        const QPointF at = c.from + (c.to - c.from) * t;
        area |= QRectF(at, QSizeF(kCardWidth, kCardHeight)).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    return area;
}

void CTableMotion::PaintOver(QPainter& p) const {
    if (flyingPile_ >= 0) {
        const double t = flight_.currentValue().toDouble();
        for (const FlyingCard& c : cards_) {
            drawPicture_(p, c.from + (c.to - c.from) * t, c.pictureId);
        }
    }
    if (fadingPass_ >= 0) {
        p.save();
        p.setOpacity(fade_.currentValue().toDouble());
        drawPassMark_(p, fadingPass_);
        p.restore();
    }
}

}  // namespace kelt::table
