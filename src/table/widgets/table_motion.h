#pragma once

#include <QObject>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QVariantAnimation>
#include <functional>
#include <vector>

namespace kelt::table {

// The table's short movements: each dealt card flies from the deck to its seat, the cards of
// a play fly from the hand to their pile and a pass mark fades in. Each runs on its own
// animation of at most kMotionMs, in layout units, and never holds up the table: the model has
// moved on already, and the card, pile or mark shows at its place the moment the movement ends
// or is cut short.
class CTableMotion : public QObject {
    Q_OBJECT
public:
    static constexpr int kMotionMs = 200;

    struct FlyingCard {
        int pictureId = 0;
        QPointF from;
        QPointF to;
        QSizeF size{71, 96};  // the picture's, in layout units
    };
    // Repaints the layout area given (the movement's frames and its end).
    using Repaint = std::function<void(const QRect& layoutArea)>;
    // Draws picture `id` with its top-left at a layout point.
    using DrawPicture = std::function<void(QPainter&, QPointF, int id)>;
    using DrawPassMark = std::function<void(QPainter&, int position)>;

    CTableMotion(Repaint repaint, DrawPicture drawPicture, DrawPassMark drawPassMark,
                 QObject* parent = nullptr);

    // Off by the player's choice or the desktop's; a change cuts short what runs.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    void FlyPlay(int position, std::vector<FlyingCard> cards, const QRect& pileArea);
    void FadeInPass(int position, const QRect& markArea);
    // A dealt card lands on hand slot `handSlot` of `position` within `ms` (the deal step's own
    // time, capped at kMotionMs), so the next step finds it landed; the step itself waits on.
    void FlyDealt(int position, int handSlot, FlyingCard card, int ms);
    // Everything in flight lands at once (the table is reset or redrawn whole).
    void Finish();

    // The pile and the mark the back buffer leaves out while they move (-1: none).
    int FlyingPile() const { return flyingPile_; }
    int FadingPass() const { return fadingPass_; }
    // The hand slot whose dealt card is still on its way (position -1: none).
    int DealtPosition() const { return dealtPosition_; }
    int DealtSlot() const { return dealtSlot_; }
    bool Running() const { return flyingPile_ >= 0 || fadingPass_ >= 0 || dealtPosition_ >= 0; }
    // Draws the moving cards and the fading mark, in layout units, over the table.
    void PaintOver(QPainter& p) const;

private:
    static QRect FlightArea(const std::vector<FlyingCard>& cards, double t);
    void EndFlight();
    void EndFade();
    void EndDealt();

    Repaint repaint_;
    DrawPicture drawPicture_;
    DrawPassMark drawPassMark_;
    bool enabled_ = true;
    QVariantAnimation flight_;
    QVariantAnimation fade_;
    int flyingPile_ = -1;
    std::vector<FlyingCard> cards_;
    QRect pileArea_;
    QRect lastFlightArea_;
    int fadingPass_ = -1;
    QRect markArea_;
    QVariantAnimation dealt_;
    int dealtPosition_ = -1;
    int dealtSlot_ = -1;
    std::vector<FlyingCard> dealtCard_;  // one card, kept as a list for FlightArea
    QRect lastDealtArea_;
};

// The desktop asks for less motion: GTK's "gtk-enable-animations" or KDE's
// "AnimationDurationFactor" of 0 in the user's configuration folder.
bool DesktopPrefersReducedMotion();

}  // namespace kelt::table
