#pragma once

#include <QHash>
#include <QPixmap>
#include <QSize>

namespace kelt::table {

// kelt's card pictures, looked up by the numeric ids the table drawing uses: three face sets
// of 54, three masks and five backs. Each picture is drawn from vector art on first use at the
// device pixel ratio it was asked for, and kept.
constexpr int IDB_CARD_FACE_LARGE = 28600;  // 71 x 96, own hand and played cards
constexpr int IDB_CARD_FACE_SIDE = 28660;   // 68 x 50, revealed left and right hands
constexpr int IDB_CARD_FACE_SMALL = 28720;  // 50 x 68, revealed top hands
constexpr int IDB_CARD_MASK_LARGE = 28597;
constexpr int IDB_CARD_MASK_SIDE = 28598;
constexpr int IDB_CARD_MASK_SMALL = 28599;
constexpr int IDB_CARD_BACK_LARGE = 28788;  // an own card dealt face down
constexpr int IDB_CARD_BACK_LEFT = 28789;   // position 0
constexpr int IDB_CARD_BACK_TOP = 28790;    // positions 1 and 2
constexpr int IDB_CARD_BACK_RIGHT = 28791;  // position 3
constexpr int IDB_CARD_BACK_DECK = 28792;   // the deck in the middle

// Index of card code `code` in a face set: the suit's thirteen pictures run 3, 4, ..., A, 2
// while codes run 4, 5, ..., 2, 3. Codes 52 and 53 (the jokers) map to themselves; anything
// else gives -1.
int CardImageIndex(int code);

class CCardImages {
public:
    explicit CCardImages(qreal devicePixelRatio = 1.0);

    // The picture with resource id `id` (faces, masks and backs above); a null pixmap for an
    // id that names no picture.
    const QPixmap& Picture(int id) const;

    // Logical size of the picture `id`, or an empty size.
    static QSize PictureSize(int id);

    // Drops every kept picture when the ratio changes, so that the next use redraws it.
    void SetDevicePixelRatio(qreal devicePixelRatio);
    qreal DevicePixelRatio() const { return ratio_; }

private:
    QPixmap Render(int id) const;

    qreal ratio_;
    mutable QHash<int, QPixmap> kept_;
};

}  // namespace kelt::table
