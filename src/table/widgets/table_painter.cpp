/*
 * Paints the card table in layout units from the model and a per-call picture state, and changes
 * neither of them. Paint clips to the area asked for, then runs the layers from the background up,
 * so what is drawn later lies on top. The layers take their places from the shared layout formulas
 * and their pictures from the card, bitmap and skin stores. Some places are also given out as
 * rectangles, such as PlateArea, PassMarkArea and CounterArea. These must cover what the matching
 * layer draws, because a partial repaint relies on them and anything outside would stay stale.
 */
#include "table/widgets/table_painter.h"

#include <QApplication>

namespace kelt::table {

namespace {

const QColor kPlateYellow(255, 255, 0);
const QColor kTurnGold(255, 190, 0);
const QColor kSelectedTint(40, 120, 255, 70);
constexpr int kTurnFrameWidth = 3;
// Narrow enough that the counter stays left of the widest own hand on the smallest table.
constexpr int kCounterColumn = 16;

QString ToQString(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

int BackIdForPosition(int position) {
    switch (position) {
        case 0:
            return IDB_CARD_BACK_LEFT;
        case 3:
            return IDB_CARD_BACK_RIGHT;
        case 4:
            return IDB_CARD_BACK_LARGE;
        default:
            return IDB_CARD_BACK_TOP;
    }
}

int FaceBaseForPosition(int position) {
    switch (position) {
        case 0:
        case 3:
            return IDB_CARD_FACE_SIDE;
        case 1:
        case 2:
            return IDB_CARD_FACE_SMALL;
        default:
            return IDB_CARD_FACE_LARGE;
    }
}

// Where the banker badge and the auto-play icon hang off a plate.
// The badge is drawn 2 px up and left of the anchor, clear of the plate and the cards.
QPoint IconAnchor(const table::Layout& l, int position) {
    const table::TableRect plate = table::PlateRect(l, position);
    switch (position) {
        case 0:
            return {2, plate.bottom + 2};
        case 1:
        case 2:
            return {plate.right + 2, 2};
        case 3:
            return {plate.right - 23, plate.top - 24};
        default:
            // The own hand can reach further right than the plate, so the icons start 4 px beyond
            // whichever ends last.
            return {std::max(plate.right, table::HandRect(l, position).right) + 4, plate.top + 1};
    }
}

// From the badge's place to the auto-play icon's beside it. The badge spans 25 px starting 2 px
// before the anchor, so a step of 25 leaves a small gap. The step goes down on the left, up on the
// right and rightward elsewhere, away from the plate.
QPoint AutoPlayShift(int position) {
    switch (position) {
        case 0:
            return {0, 25};
        case 3:
            return {0, -25};
        default:
            return {25, 0};
    }
}

}  // namespace

QColor ColorFromRef(int colorRef) {
    // Shifting as unsigned keeps a sign bit out of the masks. For example 0x00BEFF gives red 255,
    // green 190 and blue 0.
    const auto v = static_cast<unsigned>(colorRef);
    return QColor(static_cast<int>(v & 0xff), static_cast<int>((v >> 8) & 0xff),
                  static_cast<int>((v >> 16) & 0xff));
}

int ColorToRef(const QColor& color) {
    // The shifts bind tighter than the ors, so green lands in bits 8 to 15 and blue in 16 to 23.
    // Alpha is dropped.
    return color.red() | color.green() << 8 | color.blue() << 16;
}

CTablePainter::CTablePainter(const CCardImages& cards, const CTableBitmaps& bitmaps,
                             CSkinPictures& skin)
    : cards_(cards), bitmaps_(bitmaps), skin_(skin) {
    nameFont_ = QApplication::font();
    // Sizes are in pixels, not points, so text scales with the painter like the plates around it
    // and does not follow the screen's DPI.
    nameFont_.setPixelSize(16);
    nameFont_.setBold(false);
    markFont_ = QApplication::font();
    markFont_.setPixelSize(18);
    markFont_.setBold(true);
}

bool CTablePainter::PlateLit(const CTableModel& m, int position) {
    const TurnClock& clock = m.Seats().Clock();
    // The last test keeps a position of -1 from matching a clock that stands at -1 too.
    return clock.visible && clock.position == position && position >= 0;
}

QColor CTablePainter::TurnColor() {
    return kTurnGold;
}

QRect CTablePainter::ToQRect(const table::TableRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// Both places are returned whether or not the icons show at the moment; the model is not
// consulted.
std::vector<QRect> CTablePainter::IconAreas(const table::Layout& l, int position) {
    const QPoint a = IconAnchor(l, position);
    const QRect badge(a.x() - 2, a.y() - 2, 25, 25);
    const QSize icon(21, 22);
    // The auto-play icon beside the badge, or in its place for a seat that is not the banker.
    return {badge, QRect(a + AutoPlayShift(position), icon)};
}

QRect CTablePainter::PlateArea(const table::Layout& l, int position) {
    const table::TableRect plate = table::PlateRect(l, position);
    const QPoint a = IconAnchor(l, position);
    QRect area = ToQRect(plate);
    area |= QRect(a.x() - 2, a.y() - 2, 25, 29);  // the badge (up to 4 px lower on the right)
    // The icon sits at the shifted place for the banker and at the anchor itself for others. Both
    // are included, so a repaint also clears the icon when the seat's role changes.
    area |= QRect(a + AutoPlayShift(position), QSize(21, 22)) | QRect(a, QSize(21, 22));
    return area;
}

void CTablePainter::DrawPicture(QPainter& p, int x, int y, int id) {
    // Ids from 28000 up belong to the card images, lower ones to the table bitmaps. A picture that
    // comes back null is skipped, leaving what lies below visible.
    const QPixmap& pm = id >= 28000 ? cards_.Picture(id) : bitmaps_.Bitmap(id);
    if (!pm.isNull()) {
        p.drawPixmap(x, y, pm);
    }
}

void CTablePainter::Paint(QPainter& p, const CTableModel& m, const TablePictureState& s,
                          const QRect& area) {
    // The clip replaces one the caller had set, and the restore at the end brings that one back.
    // The intersection tests below merely save work; the clip is what confines the drawing.
    p.save();
    p.setClipRect(area);
    PaintBackground(p, s, area);
    if (s.bannerVisible && area.intersects(ToQRect(table::InfoBoxRect(s.layout)))) {
        PaintInfoBox(p, s);
    }
    for (int pos = 0; pos < kSeatCount; ++pos) {
        if (area.intersects(PlateArea(s.layout, pos))) {
            PaintPlate(p, m, s, pos);
        }
    }
    PaintDeck(p, m, s);
    for (int pos = 0; pos < kSeatCount; ++pos) {
        QRect hand = ToQRect(table::HandRect(s.layout, pos));
        if (pos == kOwnPosition) {
            hand.adjust(-5 - 5 * 20, -1, 5 + 5 * 20, 1);  // the hand may be wider while it spreads
        }
        // The margin takes in cards that stick out of the hand's rectangle. Too wide a margin
        // costs a draw that the clip cuts away, while too narrow a one would leave holes in a
        // partial repaint.
        if (area.intersects(hand.adjusted(-70, -70, 70, 70))) {
            PaintHand(p, m, s, pos);
        }
    }
    for (int pos = 0; pos < kSeatCount; ++pos) {
        // Cards are placed by their top-left corner, so one that starts near the right edge can
        // reach a card's width, 71, beyond the rectangle.
        if (area.intersects(ToQRect(table::PlayedRect(s.layout, pos)).adjusted(0, 0, 71, 0))) {
            PaintPlayed(p, m, s, pos);
        }
    }
    // These layers are not tested against the area; they draw at their own places and leave the
    // rest to the clip.
    PaintClock(p, m, s);
    PaintReadyMarks(p, m, s);
    PaintWait(p, m, s);
    if (s.counterShown && area.intersects(CounterArea(s.layout))) {
        PaintCounter(p, m, s);
    }
    p.restore();
}

void CTablePainter::PaintBackground(QPainter& p, const TablePictureState& s, const QRect& area) {
    if (!s.cloth.isNull()) {
        const QSize tile = s.cloth.deviceIndependentSize().toSize();
        // The tiles line up with the view origin whatever area is repainted.
        p.drawTiledPixmap(area, s.cloth,
                          QPoint(area.left() % tile.width(), area.top() % tile.height()));
    } else {
        p.fillRect(area, s.tableColor);
    }
    const QImage& logo = skin_.Picture(QStringLiteral("logo.png"));
    if (!logo.isNull()) {
        const table::TableRect deck = table::DeckRect(s.layout);
        const QSize size = logo.deviceIndependentSize().toSize();
        QRect where(QPoint(deck.left - 150, deck.top - 150), size);
        if (s.centredLogo) {
            where.moveLeft((s.layout.width - size.width()) / 2);  // above the deck, centred
        }
        if (where.intersects(area)) {
            p.drawImage(where.topLeft(), logo);
        }
    }
}

void CTablePainter::PaintInfoBox(QPainter& p, const TablePictureState& s) {
    const QPixmap& words = bitmaps_.Bitmap(IDB_BASE_SCORE);
    const QPixmap& digits = bitmaps_.Bitmap(IDB_SCORE_DIGITS);
    // Source rectangles are in the bitmap's own pixels and targets in layout units, so at a ratio
    // of 2 the 40 x 17 label is read from 80 x 34 pixels. The digit strip is read with the same
    // ratio, so both bitmaps must share it.
    const qreal r = words.devicePixelRatio();
    p.drawPixmap(QRectF(3, 3, 40, 17), words, QRectF(0, 0, 40 * r, 17 * r));
    const QString number = QString::number(s.baseScore);
    const int n = static_cast<int>(number.size());
    // Digits are laid from the last to the first, 12 apart. For 120 they stand at 60, 48 and 36,
    // and the closing label at 66. The first digit is at 36 for any length.
    int x = 12 * n + 24;
    for (int i = n - 1; i >= 0; --i, x -= 12) {
        const int d = number[i].digitValue();
        // A minus sign has no digit value (-1) and is not drawn, though its column stays reserved.
        if (d >= 0) {
            p.drawPixmap(QRectF(x, 1, 13, 21), digits, QRectF(d * 30 * r, 0, 13 * r, 21 * r));
        }
    }
    p.drawPixmap(QRectF(12 * n + 30, 3, 34, 17), words, QRectF(40 * r, 0, 34 * r, 17 * r));
    DrawPicture(p, 3, 28, IDB_BANKER_LABEL);
    p.setFont(nameFont_);
    p.setPen(kPlateYellow);
    const QRect name(38, 28, table::InfoBoxRect(s.layout).right - 38, 22);
    p.drawText(name, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               QFontMetrics(nameFont_).elidedText(s.bankerName, Qt::ElideRight, name.width()));
}

void CTablePainter::PaintPlate(QPainter& p, const CTableModel& m, const TablePictureState& s,
                               int position) {
    const table::TableRect plate = table::PlateRect(s.layout, position);
    const QRect r = ToQRect(plate);
    const SeatRecord& seat = m.Seats().Seat(position);
    p.fillRect(r, seat.bankerSide ? s.bankerColor : s.tableColor);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // With a 1 px pen drawRect covers one pixel more than the rectangle's width and height, so the
    // outline is pulled in to stay on the plate.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (PlateLit(m, position)) {
        // The seat to move: a bright frame inside the plate, whose colour still tells the side.
        p.setPen(QPen(kTurnGold, kTurnFrameWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // A pen is centred on its line. Moving the line in by half of the 3 px width keeps the
        // whole stroke inside the plate, where a plate repaint covers it.
        const qreal inset = kTurnFrameWidth / 2.0;
        p.drawRect(QRectF(r).adjusted(inset, inset, -inset, -inset));
    }

    QString label = ToQString(m.Seats().Label(position, m.Cards().HandCount(position)));
    // A seat that is out has its place added to the label.
    if (m.Marks().IsOut(position)) {
        label += QStringLiteral("  ") +
                 QString::fromUtf8(CTrickMarks::PlaceName(m.Marks().Place(position)));
    }
    p.setFont(nameFont_);
    p.setPen(seat.ready ? kPlateYellow : QColor(Qt::white));
    p.save();
    // The origin moves to the plate's middle so that the rotation turns the text about it.
    // QRect::center() is a whole pixel; the half reaches that pixel's middle.
    p.translate(r.center() + QPointF(0.5, 0.5));
    if (position == 0) {
        p.rotate(90);  // reads downward
    } else if (position == 3) {
        p.rotate(-90);  // reads upward
    }
    const bool upright = position != 0 && position != 3;
    // On the side seats the text runs along the plate's height. Width and height are therefore
    // swapped before the rotation, and the turned box matches the plate again.
    const QSizeF box = upright ? QSizeF(r.width(), r.height()) : QSizeF(r.height(), r.width());
    p.drawText(QRectF(QPointF(-box.width() / 2, -box.height() / 2), box),
               Qt::AlignCenter | Qt::TextSingleLine, label);
    p.restore();

    if (seat.blackFive) {
        // The picture goes to the end where the label starts to read: the bottom for the
        // right-hand seat, whose text runs upward, and the top for the left-hand one.
        DrawPicture(p, plate.left, position == 3 ? plate.bottom - 24 : plate.top, IDB_BLACK_FIVE);
    }
    QPoint anchor = IconAnchor(s.layout, position);
    // A banker chair of -1 means there is none, and the second test keeps it from matching a seat.
    const bool banker = m.ChairAt(position) == s.bankerChair && s.bankerChair >= 0;
    if (banker && m.CardsOnTable()) {
        DrawPicture(p, anchor.x() - 2, anchor.y() - 2, IDB_BANKER_BADGE);
    }
    if (seat.autoPlay) {
        // The shift depends on being banker, not on the badge being drawn, so the icon does not
        // jump when the cards come onto the table and the badge appears.
        if (banker) {
            anchor += AutoPlayShift(position);
        }
        DrawPicture(p, anchor.x(), anchor.y(), IDB_AUTO_PLAY);
    }
}

void CTablePainter::PaintDeck(QPainter& p, const CTableModel& m, const TablePictureState& s) {
    const table::TableRect deck = table::DeckRect(s.layout);
    const auto& deckSlots = m.Cards().Deck();
    // Going from the last slot to the first leaves slot 0 on top of the pile.
    for (int i = static_cast<int>(deckSlots.size()) - 1; i >= 0; --i) {
        if (deckSlots[i].present) {
            DrawPicture(p, deck.left + deckSlots[i].x, deck.top + deckSlots[i].y,
                        IDB_CARD_BACK_DECK);
        }
    }
}

void CTablePainter::PaintHand(QPainter& p, const CTableModel& m, const TablePictureState& s,
                              int position) {
    const table::TableRect area = table::HandRect(s.layout, position);
    const SlotRow& row = m.Cards().Hand(position);
    auto draw = [&](const CardSlot& slot, int x, bool faceUp) {
        // The slot is recognised by its address, so the slots must be passed here by reference; a
        // copy would never match. The position is compared first, so a slot index of -1 is not
        // used while no card is under way. Whoever sets the position must set a valid slot with
        // it.
        if (position == s.hiddenHandPosition && &slot == &row[s.hiddenHandSlot]) {
            return;  // still on its way from the deck
        }
        DrawPicture(p, area.left + x, area.top + slot.y, HandPictureId(slot, position, faceUp));
    };
    if (position == 1 || position == 2) {
        if (m.Cards().IsHandRevealed(position)) {
            // A revealed hand at the top is painted from the last slot down, so slot 0 ends
            // uppermost, and its cards are shown face up whatever the slots themselves say.
            for (int k = kHandSlots - 1; k >= 0; --k) {
                if (row[k].present) {
                    draw(row[k], row[k].x, true);
                }
            }
        } else {
            // The unrevealed hand is painted in the opposite order, and slots marked face up are
            // left out instead of being shown.
            for (int k = 0; k < kHandSlots; ++k) {
                if (row[k].present && !row[k].faceUp) {
                    draw(row[k], row[k].x, false);
                }
            }
        }
        return;
    }
    // The right-hand seat's cards rise from slot 0 at the bottom. Painted from slot 0 up, each
    // card hides the top of the one before, whose index then shows only upside down at its
    // bottom; a revealed hand on the readable table is painted from the top card down.
    const bool topDown = s.readableFan && position == 3 && m.Cards().IsHandRevealed(position);
    for (int i = 0; i < kHandSlots; ++i) {
        const int k = topDown ? kHandSlots - 1 - i : i;
        if (!row[k].present) {
            continue;
        }
        int x = row[k].x;
        if (position == kOwnPosition && s.ownSpacingOverride > 0) {
            // The place comes from the slot's index, not from the model's x: with a spacing of 18,
            // slot 4 lies at 72. Empty slots before it count too. The y stays the model's, so
            // selected cards remain raised during the change.
            x = k * s.ownSpacingOverride;
        }
        draw(row[k], x, row[k].faceUp);
        if (position == kOwnPosition && row[k].selected) {
            // Raised and tinted: a selection shows even where the rise is hard to see.
            p.fillRect(QRect(area.left + x, area.top + row[k].y, 71, 96), kSelectedTint);
        }
    }
}

int CTablePainter::HandPictureId(const CardSlot& slot, int position, bool faceUp) {
    // A code without an image gives a negative index and shows the seat's card back, even when a
    // face was asked for.
    const int index = CardImageIndex(slot.code);
    return faceUp && index >= 0 ? FaceBaseForPosition(position) + index
                                : BackIdForPosition(position);
}

void CTablePainter::PaintPlayed(QPainter& p, const CTableModel& m, const TablePictureState& s,
                                int position) {
    // While a pile is in flight its pass mark is left out as well, since the return comes before
    // both.
    if (position == s.hiddenPile) {
        return;
    }
    const table::TableRect area = table::PlayedRect(s.layout, position);
    const SlotRow& row = m.Cards().Played(position);
    // The count is needed before the loop because the readable fan places a card by its slot and
    // the size of the whole pile. It includes present cards whose code has no image.
    const int count = static_cast<int>(
        std::count_if(row.begin(), row.end(), [](const CardSlot& c) { return c.present; }));
    for (int k = 0; k < kHandSlots; ++k) {
        const CardSlot& slot = row[k];
        const int index = CardImageIndex(slot.code);
        if (slot.present && index >= 0) {
            int x = slot.x;
            if (s.readableFan && position == 3) {
                // Just the x is replaced; the y remains the slot's own.
                x = table::ReadablePlayedSlotOffset(position, k, count).x;
            }
            DrawPicture(p, area.left + x, area.top + slot.y, IDB_CARD_FACE_LARGE + index);
        }
    }
    // A mark is drawn only on an empty pile, so a pass recorded beside cards that still lie there
    // does not cover them.
    if (count == 0 && m.Marks().Passed(position) && position != s.hiddenPass) {
        PaintPassMark(p, m, s, position);
    }
}

void CTablePainter::PaintPassMark(QPainter& p, const CTableModel&, const TablePictureState& s,
                                  int position) {
    PaintPassMarkAt(p, s.layout, position);
}

QRect CTablePainter::PassMarkArea(const table::Layout& l, int position) {
    const QRect area = ToQRect(table::PlayedRect(l, position));
    constexpr int kWidth = 64, kHeight = 32;
    // Where the seat's cards would lie: from the left edge on the left, the right edge on the
    // right, the middle elsewhere.
    int x = area.center().x() - kWidth / 2;
    if (position == 0) {
        x = area.left() + 4;
    } else if (position == 3) {
        x = area.right() - 4 - kWidth;
    }
    return QRect(x, area.center().y() - kHeight / 2, kWidth, kHeight);
}

// The painter's opacity is left as the caller set it, so the mark can be faded in by setting it on
// p beforehand. Pen, brush, font and antialiasing are put back at the end.
void CTablePainter::PaintPassMarkAt(QPainter& p, const table::Layout& l, int position) {
    const QRect box = PassMarkArea(l, position);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 160), 1));
    p.setBrush(QColor(0, 0, 0, 110));
    // The half-pixel inset puts the 1 px antialiased outline on whole pixels and keeps it within
    // the box.
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setFont(markFont_);
    p.setPen(kPlateYellow);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("不出"));
    p.restore();
}

QRect CTablePainter::CounterArea(const table::Layout& l) {
    // Thirteen columns of 16 plus 5 on either side make 218. The 54 rows hold the title from 2 to
    // 18, the ranks from 18 to 34 and the counts from 35 to 51.
    return QRect(4, l.height - 84, 13 * kCounterColumn + 10, 54);
}

void CTablePainter::PaintCounter(QPainter& p, const CTableModel& m, const TablePictureState& s) {
    if (!m.DealRunning()) {
        return;
    }
    const QRect box = CounterArea(s.layout);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 120), 1));
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // A copy, so the name plates keep their own size.
    QFont f = nameFont_;
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(QColor(220, 220, 220));
    const QString title = m.Counter().Complete() ? QStringLiteral("记牌器：未出的牌")
                                                 : QStringLiteral("记牌器（重入后不全）");
    p.drawText(QRect(box.left() + 6, box.top() + 2, box.width() - 12, 16),
               Qt::AlignLeft | Qt::AlignVCenter, title);
    // The order must follow the counter's ranks, which are asked for from 1: rank 1 is "4", rank
    // 11 is "A", and "2" and "3" come last as 12 and 13.
    static const char* const kRanks[] = {"4", "5", "6", "7", "8", "9", "10",
                                         "J", "Q", "K", "A", "2", "3"};
    for (int rank = 1; rank <= 13; ++rank) {
        const QRect column(box.left() + 5 + (rank - 1) * kCounterColumn, box.top() + 18,
                           kCounterColumn, 16);
        const int unseen = m.Counter().Unseen(rank);
        p.setPen(QColor(255, 255, 255));
        p.drawText(column, Qt::AlignCenter, QString::fromLatin1(kRanks[rank - 1]));
        p.setPen(unseen == 0 ? QColor(140, 140, 140) : kPlateYellow);
        p.drawText(column.translated(0, 17), Qt::AlignCenter, QString::number(unseen));
    }
    p.restore();
}

void CTablePainter::PaintClock(QPainter& p, const CTableModel& m, const TablePictureState& s) {
    const TurnClock& clock = m.Seats().Clock();
    // The position is checked before the layout is asked for a clock rectangle, so a clock that
    // stands at no seat draws nothing.
    if (s.hideClock || !clock.visible || clock.position < 0 || clock.position >= kSeatCount) {
        return;
    }
    const table::TableRect r = table::ClockRect(s.layout, clock.position);
    const QPixmap& digits = bitmaps_.Bitmap(IDB_CLOCK_DIGITS);
    const qreal ratio = digits.devicePixelRatio();
    // The clamp guarantees exactly two characters for the loop below: 120 shows as 99 and -5 as
    // 00. For 7 the text is "07", read from the strip at 0 and 91 times the ratio.
    const QString text = QString::asprintf("%02d", std::clamp(clock.secondsLeft, 0, 99));
    for (int i = 0; i < 2; ++i) {
        const int d = text[i].digitValue();
        p.drawPixmap(QRectF(r.left + 14 * i, r.top, 13, 23), digits,
                     QRectF(d * 13 * ratio, 0, 13 * ratio, 23 * ratio));
    }
}

namespace {

QPoint ReadyMarkAt(const table::Layout& l, int position) {
    if (position == kOwnPosition) {
        return {l.width / 2 - 42, l.height - 180};  // above the own hand, left of centre
    }
    const table::TableRect c = table::ClockRect(l, position);
    return {position <= 2 ? c.left - 20 : c.left, c.top};
}

}  // namespace

namespace {

// True when any card lies on the table within `r` (hands and played piles).
bool CoversCards(const CTableModel& m, const table::Layout& l, const QRect& r) {
    // Whole rectangles are compared, not single cards, so one remaining card makes the seat's
    // entire hand area count as covered. Seats without cards do not count.
    for (int pos = 0; pos < kSeatCount; ++pos) {
        const QRect played =
            CTablePainter::ToQRect(table::PlayedRect(l, pos)).adjusted(0, 0, 71, 0);
        if (!m.Cards().PlayedCodes(pos).empty() && played.intersects(r)) {
            return true;
        }
        const QRect hand = CTablePainter::ToQRect(table::HandRect(l, pos)).adjusted(0, 0, 2, 2);
        if (m.Cards().HandCount(pos) > 0 && hand.intersects(r)) {
            return true;
        }
    }
    return false;
}

// Beside the plate, clear of every hand and pile.
QPoint ReadyMarkBesidePlate(const table::Layout& l, int position, QSize mark) {
    const table::TableRect plate = table::PlateRect(l, position);
    switch (position) {
        case 0:
            return {29, plate.bottom + 4};  // right of the banker badge and auto-play icon
        case 1:
            return {plate.left - mark.width() - 4, 0};
        case 2:
            // The auto-play icon shifted beside a badge ends 48 px right of the plate, so 52
            // clears both.
            return {plate.right + 52, 0};
        case 3:
            return {l.width - mark.width() - 2, plate.top - 30 - mark.height()};
        default:
            return {plate.left - mark.width() - 8, plate.top};
    }
}

}  // namespace

QRect CTablePainter::ReadyMarkArea(const CTableModel& m, const table::Layout& l, int position) {
    QRect r = ReadyMarkArea(l, position);
    if (!r.isNull() && CoversCards(m, l, r)) {
        // The size is kept and the new place is not tested again. An empty rectangle, from a skin
        // without the mark, is passed on unchanged.
        r.moveTopLeft(ReadyMarkBesidePlate(l, position, r.size()));
    }
    return r;
}

QRect CTablePainter::ReadyMarkArea(const table::Layout& l, int position) {
    const QImage& mark = skin_.Picture(QStringLiteral("ready.BMP"));
    return mark.isNull() ? QRect()
                         : QRect(ReadyMarkAt(l, position), mark.deviceIndependentSize().toSize());
}

void CTablePainter::PaintReadyMarks(QPainter& p, const CTableModel& m, const TablePictureState& s) {
    const QImage* mark = nullptr;
    for (int pos = 0; pos < kSeatCount; ++pos) {
        if (!m.Seats().Seat(pos).readyMark) {
            continue;
        }
        if (mark == nullptr) {
            // The picture is looked up when the first mark is needed, and a null one ends the loop
            // for all seats. The pointer is held while ReadyMarkArea asks for the same name again,
            // so that lookup must leave the stored image where it is.
            mark = &skin_.Picture(QStringLiteral("ready.BMP"));
        }
        if (mark->isNull()) {
            return;
        }
        p.drawImage(ReadyMarkArea(m, s.layout, pos).topLeft(), *mark);
    }
}

void CTablePainter::PaintWait(QPainter& p, const CTableModel& m, const TablePictureState& s) {
    if (m.Watching() || !s.noStartButtonRoom || !m.ShowWait()) {
        return;
    }
    const QImage& wait = skin_.Picture(QStringLiteral("wait1.png"));
    if (!wait.isNull()) {
        // Centring assumes a picture 184 wide: on a layout of 800 it starts at 308.
        p.drawImage(QPoint((s.layout.width - 184) / 2, table::DeckRect(s.layout).bottom + 30),
                    wait);
    }
}

}  // namespace kelt::table
