#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <vector>

#include "table/table_model.h"
#include "table/widgets/card_images.h"
#include "table/widgets/skin_pictures.h"
#include "table/widgets/table_bitmaps.h"
#include "table/widgets/table_geometry.h"

namespace kelt::table {

// What the table picture shows besides the model: skin, settings and round values.
struct TablePictureState {
    Layout layout;
    QColor tableColor = QColor(0, 64, 0);
    QPixmap cloth;  // tiled over the table when present
    QColor bankerColor = QColor(128, 64, 0);
    bool bannerVisible = false;  // the deal information box
    int baseScore = 0;
    QString bankerName;
    int bankerChair = -1;
    bool noStartButtonRoom = false;
    // Erasing a clock: the area is painted without the turn clock (it is about to move).
    bool hideClock = false;
    // The own hand drawn with this spacing while a spacing change is animated (0: the model's).
    int ownSpacingOverride = 0;
    // The right-hand pile fanned so that every card's index shows.
    bool readableFan = false;
    // A pile flying in and a pass mark fading in are drawn over the table, not in it (-1: none).
    int hiddenPile = -1;
    int hiddenPass = -1;
    // A dealt card on its way to this hand slot is drawn over the table too (position -1: none).
    int hiddenHandPosition = -1;
    int hiddenHandSlot = -1;
    // The card counter in the bottom-left corner while a deal runs.
    bool counterShown = false;
    // The skin's logo centred on the table as a watermark (else at its classic place).
    bool centredLogo = false;
};

// Composes the table picture from the model, layer by layer, in the order the table is
// stacked: background, information box, name plates, deck, hands, played piles, turn clock,
// ready marks, wait picture. The painter may be clipped to one area: every layer is drawn
// through the clip, so a partial repaint keeps the stacking of the full one.
class CTablePainter {
public:
    CTablePainter(const CCardImages& cards, const CTableBitmaps& bitmaps, CSkinPictures& skin);

    void Paint(QPainter& p, const CTableModel& model, const TablePictureState& state,
               const QRect& area);

    // The banker badge and the auto-play icon beside a plate, where they show.
    static std::vector<QRect> IconAreas(const Layout& l, int position);
    // The area a plate repaint covers: the plate and the icons beside it.
    static QRect PlateArea(const Layout& l, int position);
    static QRect ToQRect(const TableRect& r);
    // Where the seat's "ready.BMP" mark goes (empty while the skin has none).
    QRect ReadyMarkArea(const Layout& l, int position);
    // The same, moved beside the plate where the usual place would cover cards on the table.
    QRect ReadyMarkArea(const CTableModel& m, const Layout& l, int position);
    // The plate of the seat to move is lit, in this colour, wherever its clock shows.
    static bool PlateLit(const CTableModel& m, int position);
    static QColor TurnColor();
    // The 不出 mark of a seat, and where it goes.
    void PaintPassMarkAt(QPainter& p, const Layout& l, int position);
    static QRect PassMarkArea(const Layout& l, int position);
    // The picture a seat's hand shows for a card in it.
    static int HandPictureId(const CardSlot& slot, int position, bool faceUp);
    // The card counter's panel.
    static QRect CounterArea(const Layout& l);

    void PaintBackground(QPainter& p, const TablePictureState& s, const QRect& area);

private:
    void PaintInfoBox(QPainter& p, const TablePictureState& s);
    void PaintPlate(QPainter& p, const CTableModel& m, const TablePictureState& s, int position);
    void PaintDeck(QPainter& p, const CTableModel& m, const TablePictureState& s);
    void PaintHand(QPainter& p, const CTableModel& m, const TablePictureState& s, int position);
    void PaintPlayed(QPainter& p, const CTableModel& m, const TablePictureState& s, int position);
    void PaintClock(QPainter& p, const CTableModel& m, const TablePictureState& s);
    void PaintReadyMarks(QPainter& p, const CTableModel& m, const TablePictureState& s);
    void PaintWait(QPainter& p, const CTableModel& m, const TablePictureState& s);
    void DrawPicture(QPainter& p, int x, int y, int id);
    void PaintPassMark(QPainter& p, const CTableModel& m, const TablePictureState& s, int position);
    void PaintCounter(QPainter& p, const CTableModel& m, const TablePictureState& s);

    const CCardImages& cards_;
    const CTableBitmaps& bitmaps_;
    CSkinPictures& skin_;
    QFont nameFont_;
    QFont markFont_;
};

// COLORREF (red in the low byte) to QColor and back.
QColor ColorFromRef(int colorRef);
int ColorToRef(const QColor& color);

}  // namespace kelt::table
