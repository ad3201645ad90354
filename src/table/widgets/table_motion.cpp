/*
 * Animates three things over the painted table, independently of each other: played cards flying
 * to a pile, one dealt card flying to its hand, and a pass mark fading in. Each has an animation
 * from 0 to 1 whose steps ask for a repaint, and PaintOver draws whatever is under way at the
 * current value. A position of -1 means idle. Starting a motion first ends the previous one of its
 * kind, and a motion that runs out ends through the same method as one cut short. Separately, the
 * desktop's settings files are read for a wish for less motion.
 */
#include "table/widgets/table_motion.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

namespace kelt::table {

namespace {

// A missing file, key or value counts as not off, so motion stays on unless a setting clearly
// refuses it.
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
    for (QVariantAnimation* a : {&flight_, &fade_, &dealt_}) {
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setDuration(kMotionMs);
    }
    flight_.setEasingCurve(QEasingCurve::OutCubic);
    dealt_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&flight_, &QVariantAnimation::valueChanged, this, [this] {
        const QRect now = FlightArea(cards_, flight_.currentValue().toDouble());
        // The old area is repainted with the new one; otherwise the cards would leave a trail.
        repaint_(lastFlightArea_ | now);
        lastFlightArea_ = now;
    });
    connect(&dealt_, &QVariantAnimation::valueChanged, this, [this] {
        const QRect now = FlightArea(dealtCard_, dealt_.currentValue().toDouble());
        repaint_(lastDealtArea_ | now);
        lastDealtArea_ = now;
    });
    connect(&dealt_, &QVariantAnimation::finished, this, [this] { EndDealt(); });
    // stop() before the end does not emit finished, so the End methods can call it without being
    // entered again.
    connect(&flight_, &QVariantAnimation::finished, this, [this] { EndFlight(); });
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { repaint_(markArea_); });
    connect(&fade_, &QVariantAnimation::finished, this, [this] { EndFade(); });
}

void CTableMotion::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        // Motions under way are ended at once, not left to run out.
        Finish();
    }
}

void CTableMotion::FlyPlay(int position, std::vector<FlyingCard> cards, const QRect& pileArea) {
    // Runs even when motion is disabled or there are no cards, so an older flight never outlives a
    // newer play.
    EndFlight();
    if (!enabled_ || cards.empty()) {
        return;
    }
    flyingPile_ = position;
    cards_ = std::move(cards);
    pileArea_ = pileArea;
    // Set before start(), since the valueChanged handler reads both the cards and the last area.
    lastFlightArea_ = FlightArea(cards_, 0.0);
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

void CTableMotion::FlyDealt(int position, int handSlot, FlyingCard card, int ms) {
    EndDealt();
    if (!enabled_ || ms <= 0) {
        return;
    }
    dealtPosition_ = position;
    dealtSlot_ = handSlot;
    dealtCard_ = {card};
    // A deal step shorter than kMotionMs shortens the flight to match, so the card arrives before
    // the next one cuts it off; a longer step does not slow it down.
    dealt_.setDuration(std::min(ms, kMotionMs));
    lastDealtArea_ = FlightArea(dealtCard_, 0.0);
    dealt_.start();
    repaint_(lastDealtArea_ | FlightArea(dealtCard_, 1.0));
}

void CTableMotion::Finish() {
    EndFlight();
    EndFade();
    EndDealt();
}

void CTableMotion::EndDealt() {
    // Nothing is under way, so ending twice is harmless and causes no repaint.
    if (dealtPosition_ < 0) {
        return;
    }
    dealt_.stop();
    dealtPosition_ = -1;
    dealtSlot_ = -1;
    // Worked out before the card is cleared, since FlightArea of an empty list is empty. The
    // position is already -1, so a repaint that paints at once no longer draws the card.
    const QRect last = lastDealtArea_ | FlightArea(dealtCard_, 1.0);
    dealtCard_.clear();
    repaint_(last);
}

void CTableMotion::EndFlight() {
    if (flyingPile_ < 0) {
        return;
    }
    flight_.stop();
    flyingPile_ = -1;
    // Takes in the pile's area as well as the cards' last place, so the pile is painted afresh
    // once nothing is flying to it.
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

QRect CTableMotion::FlightArea(const std::vector<FlyingCard>& cards, double t) {
    QRect area;
    for (const FlyingCard& c : cards) {
        const QPointF at = c.from + (c.to - c.from) * t;
        // Rounded outwards to whole pixels, then one more for smoothed edges. A 71 x 96 card going
        // from (100, 50) to (200, 50) is at (125, 50) for t = 0.25 and yields a 73 x 98 area from
        // (124, 49).
        area |= QRectF(at, c.size).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    return area;
}

void CTableMotion::PaintOver(QPainter& p) const {
    if (flyingPile_ >= 0) {
        const double t = flight_.currentValue().toDouble();
        for (const FlyingCard& c : cards_) {
            // The same interpolation as in FlightArea; if the two differed, cards would be drawn
            // outside the repainted area.
            drawPicture_(p, c.from + (c.to - c.from) * t, c.pictureId);
        }
    }
    if (dealtPosition_ >= 0) {
        const double t = dealt_.currentValue().toDouble();
        for (const FlyingCard& c : dealtCard_) {
            drawPicture_(p, c.from + (c.to - c.from) * t, c.pictureId);
        }
    }
    if (fadingPass_ >= 0) {
        // Keeps the fade's opacity from carrying over to what the caller paints next.
        p.save();
        p.setOpacity(fade_.currentValue().toDouble());
        drawPassMark_(p, fadingPass_);
        p.restore();
    }
}

}  // namespace kelt::table
