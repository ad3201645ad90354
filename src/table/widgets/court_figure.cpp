/*
 * Paints the double-headed pictures of jacks, queens, kings and jokers from a few shared parts.
 * The public function draws the frame, then paints the same half figure twice, turning the painter
 * by 180 degrees in between. Each half is built back to front in unit coordinates, robe first,
 * then face, headgear and whatever the figure holds, so the order of the calls decides what covers
 * what. The helpers leave their pen and brush set on the painter, and only the public function
 * saves and restores its state.
 */
#include "table/widgets/court_figure.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "table/widgets/suit_paths.h"

namespace kelt::table {
namespace {

const QColor kGold(222, 168, 46);
const QColor kSkin(248, 214, 178);
const QColor kInk(40, 30, 30);
const QColor kRed(192, 24, 42);
const QColor kBlue(34, 64, 150);
const QColor kBlack(22, 22, 22);

// Maps unit coordinates of one half picture (u across, v down to the middle line at 1).
struct Half {
    QRectF r;
    QPointF P(double u, double v) const {
        return {r.left() + u * r.width(), r.top() + v * r.height()};
    }
    // W and H scale lengths, not positions. Circles take both radii from W, because a half is not
    // square and mixing the two would flatten them.
    double W(double u) const { return u * r.width(); }
    double H(double v) const { return v * r.height(); }
};

// The pen width is in the painter's logical units and does not grow with the frame, unlike the
// shapes themselves.
void Fill(QPainter& p, const QPainterPath& path, const QColor& fill, double pen = 0.6) {
    p.setPen(QPen(kInk, pen));
    p.setBrush(fill);
    p.drawPath(path);
}

// Has to be painted before the face, whose neck reaches down over the collar.
void PaintRobe(QPainter& p, const Half& h, const QColor& robe, const QColor& trim) {
    QPainterPath body;
    // The bottom edge runs from 0.04 to 0.96 on the middle line. These are mirror values, so after
    // the half turn the two robes meet edge to edge.
    body.moveTo(h.P(0.04, 1.0));
    body.lineTo(h.P(0.07, 0.78));
    body.quadTo(h.P(0.1, 0.6), h.P(0.32, 0.56));
    body.lineTo(h.P(0.68, 0.56));
    body.quadTo(h.P(0.9, 0.6), h.P(0.93, 0.78));
    body.lineTo(h.P(0.96, 1.0));
    body.closeSubpath();
    Fill(p, body, robe);

    // A gold band down the front with a row of studs.
    QPainterPath band;
    // The band starts at 0.72, above the collar's lowest point at 0.76, so the collar painted
    // later hides its upper end.
    band.addRect(QRectF(h.P(0.44, 0.72), h.P(0.56, 1.0)));
    Fill(p, band, kGold, 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(trim);
    // Gives three studs, at 0.78, 0.86 and 0.94; the next would be at 1.02, past the middle line.
    for (double v = 0.78; v < 1.0; v += 0.08) {
        p.drawEllipse(h.P(0.5, v), h.W(0.025), h.W(0.025));
    }
    // Collar.
    QPainterPath collar;
    // A V-shaped strip: the outer edge dips to 0.76, then the path comes back along the inner
    // edge, which dips to 0.66.
    collar.moveTo(h.P(0.3, 0.57));
    collar.lineTo(h.P(0.5, 0.76));
    collar.lineTo(h.P(0.7, 0.57));
    collar.lineTo(h.P(0.6, 0.56));
    collar.lineTo(h.P(0.5, 0.66));
    collar.lineTo(h.P(0.4, 0.56));
    collar.closeSubpath();
    Fill(p, collar, QColor(250, 250, 245), 0.4);
    // Shoulder trim in the second colour.
    QPainterPath shoulders;
    // Two separate subpaths in one path, the right one mirroring the left by u -> 1 - u (0.07 and
    // 0.93, 0.33 and 0.67). A change to one side needs the same change on the other.
    shoulders.moveTo(h.P(0.07, 0.78));
    shoulders.quadTo(h.P(0.1, 0.6), h.P(0.3, 0.57));
    shoulders.lineTo(h.P(0.33, 0.64));
    shoulders.quadTo(h.P(0.16, 0.68), h.P(0.14, 0.8));
    shoulders.closeSubpath();
    shoulders.moveTo(h.P(0.93, 0.78));
    shoulders.quadTo(h.P(0.9, 0.6), h.P(0.7, 0.57));
    shoulders.lineTo(h.P(0.67, 0.64));
    shoulders.quadTo(h.P(0.84, 0.68), h.P(0.86, 0.8));
    shoulders.closeSubpath();
    Fill(p, shoulders, trim, 0.4);
}

// Long hair and the fringe exclude each other: long hair goes behind the head and is painted
// first, the fringe goes on top of it afterwards. The beard uses the hair colour.
void PaintFace(QPainter& p, const Half& h, const QColor& hair, bool beard, bool longHair) {
    if (longHair) {
        QPainterPath locks;
        locks.moveTo(h.P(0.5, 0.22));
        locks.cubicTo(h.P(0.22, 0.22), h.P(0.24, 0.5), h.P(0.26, 0.64));
        locks.lineTo(h.P(0.74, 0.64));
        locks.cubicTo(h.P(0.76, 0.5), h.P(0.78, 0.22), h.P(0.5, 0.22));
        Fill(p, locks, hair, 0.4);
    }
    QPainterPath neck;
    // The neck reaches up to 0.48 while the head ends at 0.39 + 0.16 = 0.55, so the head covers
    // the join.
    neck.addRect(QRectF(h.P(0.45, 0.48), h.P(0.55, 0.58)));
    Fill(p, neck, kSkin, 0.3);
    QPainterPath head;
    head.addEllipse(h.P(0.5, 0.39), h.W(0.14), h.H(0.16));
    Fill(p, head, kSkin, 0.5);
    if (!longHair) {
        QPainterPath fringe;
        fringe.moveTo(h.P(0.36, 0.36));
        fringe.quadTo(h.P(0.38, 0.22), h.P(0.5, 0.23));
        fringe.quadTo(h.P(0.62, 0.22), h.P(0.64, 0.36));
        fringe.quadTo(h.P(0.6, 0.3), h.P(0.5, 0.3));
        fringe.quadTo(h.P(0.4, 0.3), h.P(0.36, 0.36));
        Fill(p, fringe, hair, 0.3);
    }
    if (beard) {
        QPainterPath b;
        // The beard starts at 0.4, just below the eyes at 0.37, and its inner edge sags to 0.5 in
        // the middle, which leaves the mouth at 0.46 on bare skin.
        b.moveTo(h.P(0.37, 0.4));
        b.quadTo(h.P(0.38, 0.62), h.P(0.5, 0.66));
        b.quadTo(h.P(0.62, 0.62), h.P(0.63, 0.4));
        b.quadTo(h.P(0.6, 0.5), h.P(0.5, 0.5));
        b.quadTo(h.P(0.4, 0.5), h.P(0.37, 0.4));
        Fill(p, b, hair, 0.4);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // The lower limit keeps the eyes visible in small frames: below a width of about 28 the scaled
    // radius would drop under half a pixel. The mouth's pen is limited in the same way.
    const double eye = std::max(0.5, h.W(0.018));
    p.drawEllipse(h.P(0.45, 0.37), eye, eye);
    p.drawEllipse(h.P(0.55, 0.37), eye, eye);
    p.setPen(QPen(QColor(170, 40, 40), std::max(0.5, h.W(0.015))));
    p.setBrush(Qt::NoBrush);
    p.drawLine(h.P(0.47, 0.46), h.P(0.53, 0.46));
}

// The base at 0.29 lies below the top of the head at 0.23, so the crown sits on the hair instead
// of floating above it. It must follow PaintFace for that reason.
void PaintKingCrown(QPainter& p, const Half& h) {
    QPainterPath c;
    c.moveTo(h.P(0.35, 0.29));
    c.lineTo(h.P(0.33, 0.1));
    c.lineTo(h.P(0.42, 0.2));
    c.lineTo(h.P(0.5, 0.04));
    c.lineTo(h.P(0.58, 0.2));
    c.lineTo(h.P(0.67, 0.1));
    c.lineTo(h.P(0.65, 0.29));
    c.closeSubpath();
    Fill(p, c, kGold, 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(h.P(0.5, 0.24), h.W(0.03), h.W(0.03));
    p.setBrush(kBlue);
    p.drawEllipse(h.P(0.41, 0.25), h.W(0.022), h.W(0.022));
    p.drawEllipse(h.P(0.59, 0.25), h.W(0.022), h.W(0.022));
}

void PaintQueenCrown(QPainter& p, const Half& h) {
    QPainterPath c;
    c.moveTo(h.P(0.38, 0.27));
    c.quadTo(h.P(0.36, 0.16), h.P(0.41, 0.12));
    c.quadTo(h.P(0.45, 0.19), h.P(0.5, 0.1));
    c.quadTo(h.P(0.55, 0.19), h.P(0.59, 0.12));
    c.quadTo(h.P(0.64, 0.16), h.P(0.62, 0.27));
    c.closeSubpath();
    Fill(p, c, kGold, 0.5);
    p.setPen(QPen(kInk, 0.3));
    p.setBrush(QColor(250, 250, 250));
    // The pearls sit on the three points of the crown, each centre 0.01 above its point, so the
    // points and pearls have to be moved together.
    const double pearl = h.W(0.025);
    p.drawEllipse(h.P(0.41, 0.11), pearl, pearl);
    p.drawEllipse(h.P(0.5, 0.09), pearl, pearl);
    p.drawEllipse(h.P(0.59, 0.11), pearl, pearl);
}

void PaintJackCap(QPainter& p, const Half& h, const QColor& capColour) {
    // The feather comes before the cap, which then covers its lower end and makes it look tucked
    // in.
    QPainterPath feather;
    feather.moveTo(h.P(0.6, 0.2));
    feather.cubicTo(h.P(0.72, 0.02), h.P(0.86, 0.04), h.P(0.9, 0.1));
    feather.cubicTo(h.P(0.8, 0.1), h.P(0.7, 0.16), h.P(0.64, 0.24));
    feather.closeSubpath();
    Fill(p, feather, QColor(240, 240, 235), 0.4);
    QPainterPath cap;
    cap.moveTo(h.P(0.32, 0.3));
    cap.quadTo(h.P(0.34, 0.12), h.P(0.52, 0.13));
    cap.quadTo(h.P(0.7, 0.14), h.P(0.7, 0.3));
    cap.closeSubpath();
    Fill(p, cap, capColour, 0.5);
    QPainterPath brim;
    // The brim spans 0.27 to 0.31 and so hides the cap's lower edge at 0.3.
    brim.addRect(QRectF(h.P(0.3, 0.27), h.P(0.71, 0.31)));
    Fill(p, brim, kGold, 0.4);
}

void PaintSword(QPainter& p, const Half& h) {
    QPainterPath blade;
    blade.moveTo(h.P(0.83, 0.06));
    blade.lineTo(h.P(0.86, 0.1));
    blade.lineTo(h.P(0.86, 0.7));
    blade.lineTo(h.P(0.8, 0.7));
    blade.lineTo(h.P(0.8, 0.1));
    blade.closeSubpath();
    Fill(p, blade, QColor(205, 210, 220), 0.4);
    QPainterPath hilt;
    // The guard and the grip are two rectangles that touch at 0.74, where the guard ends and the
    // grip begins.
    hilt.addRect(QRectF(h.P(0.74, 0.7), h.P(0.92, 0.74)));
    hilt.addRect(QRectF(h.P(0.81, 0.74), h.P(0.85, 0.9)));
    Fill(p, hilt, kGold, 0.4);
}

void PaintFlower(QPainter& p, const Half& h) {
    p.setPen(QPen(QColor(40, 120, 40), std::max(0.6, h.W(0.02))));
    p.drawLine(h.P(0.2, 0.48), h.P(0.26, 0.9));
    p.setPen(QPen(kInk, 0.3));
    p.setBrush(kRed);
    const double r = h.W(0.045);
    for (int i = 0; i < 5; ++i) {
        // Petals stand 72 degrees apart at 1.1 radii from the centre, so neighbours overlap. The
        // gold disc of 0.9 radii goes on last and covers the gap in the middle.
        const double a = i * 2 * 3.14159265 / 5;
        p.drawEllipse(QPointF(h.P(0.2, 0.42).x() + r * 1.1 * std::cos(a),
                              h.P(0.2, 0.42).y() + r * 1.1 * std::sin(a)),
                      r, r);
    }
    p.setBrush(kGold);
    p.drawEllipse(h.P(0.2, 0.42), r * 0.9, r * 0.9);
}

void PaintHalberd(QPainter& p, const Half& h) {
    p.setPen(QPen(QColor(120, 80, 40), std::max(0.7, h.W(0.025))));
    p.drawLine(h.P(0.16, 0.08), h.P(0.16, 1.0));
    // One path holds both metal parts, the curved blade left of the shaft and the spike on top of
    // it. It is filled after the shaft so that the metal covers the wood.
    QPainterPath axe;
    axe.moveTo(h.P(0.16, 0.1));
    axe.quadTo(h.P(0.02, 0.16), h.P(0.05, 0.3));
    axe.lineTo(h.P(0.16, 0.26));
    axe.closeSubpath();
    axe.moveTo(h.P(0.16, 0.02));
    axe.lineTo(h.P(0.19, 0.1));
    axe.lineTo(h.P(0.13, 0.1));
    axe.closeSubpath();
    Fill(p, axe, QColor(205, 210, 220), 0.4);
}

// The suit colour picks the robe, and the queen swaps robe and trim, so that in a red suit the
// king wears red and the queen blue. Every rank other than 12 and 13 is drawn as a jack.
void PaintCourtHalf(QPainter& p, const Half& h, int rank, int suit) {
    const bool red = IsRedSuit(suit);
    const QColor robe = red ? kRed : kBlue;
    const QColor trim = red ? kBlue : kRed;
    switch (rank) {
        case 13:
            PaintRobe(p, h, robe, trim);
            PaintFace(p, h, QColor(225, 225, 225), true, false);
            PaintKingCrown(p, h);
            PaintSword(p, h);
            break;
        case 12:
            PaintRobe(p, h, trim, robe);
            PaintFace(p, h, QColor(92, 58, 26), false, true);
            PaintQueenCrown(p, h);
            PaintFlower(p, h);
            break;
        default:
            PaintRobe(p, h, robe, kGold);
            PaintFace(p, h, QColor(160, 82, 45), false, false);
            PaintJackCap(p, h, trim);
            PaintHalberd(p, h);
            break;
    }
    // The suit sign is painted last because the king's blade, between 0.8 and 0.86, runs through
    // its box and would otherwise cover it.
    const QColor ink = red ? kRed : kBlack;
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(SuitPath(suit, QRectF(h.P(0.72, 0.3), h.P(0.96, 0.5))));
}

// The joker reuses the robe and face of the court cards; only the cap is its own. The small joker
// keeps to greys apart from the details the shared parts colour themselves.
void PaintJesterHalf(QPainter& p, const Half& h, bool big) {
    const QColor a = big ? kRed : QColor(60, 60, 60);
    const QColor b = big ? QColor(40, 120, 60) : QColor(150, 150, 150);
    PaintRobe(p, h, a, b);
    PaintFace(p, h, a, false, false);
    // A three-pointed cap with bells.
    const QPointF tips[3] = {h.P(0.16, 0.14), h.P(0.5, 0.02), h.P(0.84, 0.14)};
    const QColor colours[3] = {a, b, a};
    for (int i = 0; i < 3; ++i) {
        QPainterPath horn;
        // The horns' feet are 0.12 wide but only 0.1 apart (0.34 to 0.46, 0.44 to 0.56, 0.54 to
        // 0.66), so they overlap a little and leave no gap.
        horn.moveTo(h.P(0.34 + 0.1 * i, 0.3));
        horn.quadTo(h.P(0.3 + 0.2 * i, 0.14), tips[i]);
        horn.quadTo(h.P(0.42 + 0.1 * i, 0.16), h.P(0.46 + 0.1 * i, 0.3));
        horn.closeSubpath();
        Fill(p, horn, colours[i], 0.4);
    }
    p.setPen(QPen(kInk, 0.3));
    p.setBrush(kGold);
    // A loop of its own, so that no later horn paints over a bell.
    for (const QPointF& t : tips) {
        p.drawEllipse(t, h.W(0.04), h.W(0.04));
    }
}

}  // namespace

void PaintCourtPicture(QPainter& p, const QRectF& frame, int rank, int suit, bool big) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // For a joker `big` alone decides the colour and the suit is ignored; for a court card it is
    // the other way round.
    const QColor ink = rank == 0 ? (big ? kRed : kBlack) : (IsRedSuit(suit) ? kRed : kBlack);
    p.setPen(QPen(ink, 0.7));
    p.setBrush(QColor(252, 244, 222));
    p.drawRect(frame);
    // The border's pen is 0.7 wide and reaches 0.35 inwards, so an inset of 0.4 keeps the figure
    // off it. The clip is symmetric about the centre and therefore fits the turned half as well.
    p.setClipRect(frame.adjusted(0.4, 0.4, -0.4, -0.4));
    const Half top{QRectF(frame.left(), frame.top(), frame.width(), frame.height() / 2)};
    for (int turn = 0; turn < 2; ++turn) {
        if (rank == 0) {
            PaintJesterHalf(p, top, big);
        } else {
            PaintCourtHalf(p, top, rank, suit);
        }
        // The lower half is the upper one turned about the centre.
        p.translate(frame.center());
        p.rotate(180);
        p.translate(-frame.center());
    }
    // The line reaches the frame's edges, which the clip would cut off. The final restore brings
    // back any clip the caller had set.
    p.setClipping(false);
    p.setPen(QPen(ink, 0.5));
    p.drawLine(QPointF(frame.left(), frame.center().y()),
               QPointF(frame.right(), frame.center().y()));
    p.restore();
}

}  // namespace kelt::table
