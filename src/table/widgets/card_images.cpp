/*
 * Serves card pictures by numeric id. A request goes through a cache in kept_; on a miss the id is
 * turned into a logical size and a kind of picture, drawn once into an image at the current pixel
 * ratio, and stored. The ratio is shared state: changing it empties the cache, because pictures
 * drawn at the old ratio no longer fit.
 */
#include "table/widgets/card_images.h"

#include <QImage>
#include <QPainter>

#include "table/widgets/card_artist.h"

namespace kelt::table {

namespace {

const QSize kLarge(71, 96);
const QSize kSide(68, 50);
const QSize kSmall(50, 68);

bool InSet(int id, int base) {
    return id >= base && id < base + 54;
}

}  // namespace

int CardImageIndex(int code) {
    if (code >= 0 && code < 52) {
        // Rotates the rank within its suit by one place. Code 0 (a 4) gives picture 1, while code
        // 12 (a 3) gives (12 + 1) % 13 = 0, the first picture of the suit.
        return 13 * (code / 13) + ((code % 13) + 1) % 13;
    }
    if (code == 52 || code == 53) {
        return code;
    }
    return -1;
}

CCardImages::CCardImages(qreal devicePixelRatio)
    : ratio_(devicePixelRatio > 0 ? devicePixelRatio : 1.0) {}

QSize CCardImages::PictureSize(int id) {
    if (InSet(id, IDB_CARD_FACE_LARGE)) {
        return kLarge;
    }
    if (InSet(id, IDB_CARD_FACE_SIDE)) {
        return kSide;
    }
    if (InSet(id, IDB_CARD_FACE_SMALL)) {
        return kSmall;
    }
    switch (id) {
        case IDB_CARD_MASK_LARGE:
        case IDB_CARD_BACK_LARGE:
            return kLarge;
        case IDB_CARD_MASK_SIDE:
        case IDB_CARD_BACK_LEFT:
        case IDB_CARD_BACK_RIGHT:
            return kSide;
        case IDB_CARD_MASK_SMALL:
        case IDB_CARD_BACK_TOP:
        case IDB_CARD_BACK_DECK:
            return kSmall;
        default:
            return {};
    }
}

void CCardImages::SetDevicePixelRatio(qreal devicePixelRatio) {
    if (devicePixelRatio > 0 && devicePixelRatio != ratio_) {
        ratio_ = devicePixelRatio;
        kept_.clear();
    }
}

// The reference points into kept_, so use or copy it before SetDevicePixelRatio or a request for
// another id changes the cache. An id without a picture is kept too, as a null pixmap.
const QPixmap& CCardImages::Picture(int id) const {
    auto it = kept_.find(id);
    if (it == kept_.end()) {
        it = kept_.insert(id, Render(id));
    }
    return *it;
}

QPixmap CCardImages::Render(int id) const {
    const QSize size = PictureSize(id);
    if (size.isEmpty()) {
        return {};
    }
    const bool mask =
        id == IDB_CARD_MASK_LARGE || id == IDB_CARD_MASK_SIDE || id == IDB_CARD_MASK_SMALL;
    // The image is sized in device pixels: at ratio 1.25, 71 x 96 becomes 89 x 120. Setting the
    // ratio on it lets the painter go on working in logical pixels. Faces and backs need alpha for
    // their transparent corners; masks are opaque.
    QImage image(size * ratio_, mask ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio_);
    image.fill(mask ? Qt::white : Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF logical(size);
    if (mask) {
        // Black where the card is, white where the table shows through.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(CardOutline(logical));
    } else if (InSet(id, IDB_CARD_FACE_LARGE)) {
        PaintUprightFace(p, logical, FaceOfPicture(id - IDB_CARD_FACE_LARGE));
    } else if (InSet(id, IDB_CARD_FACE_SMALL)) {
        PaintUprightFace(p, logical, FaceOfPicture(id - IDB_CARD_FACE_SMALL));
    } else if (InSet(id, IDB_CARD_FACE_SIDE)) {
        PaintSidewaysFace(p, logical, FaceOfPicture(id - IDB_CARD_FACE_SIDE));
    } else {
        PaintBack(p, logical, id == IDB_CARD_BACK_DECK ? 1 : 0);
    }
    // The painter has to let go of the image before the image is moved from.
    p.end();
    return QPixmap::fromImage(std::move(image));
}

}  // namespace kelt::table
