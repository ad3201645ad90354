/*
 * Turns portrait ids into pictures held in two parallel lists: a picture is loaded, or drawn when
 * loading fails, then pushed at both sizes and afterwards found by the index the add returned.
 */
#include "panels/portrait_images.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>

namespace kelt::panels {

QPixmap DefaultPortrait() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 130, 170));
    p.drawEllipse(QRectF(10, 4, 12, 12));
    p.drawRoundedRect(QRectF(5, 18, 22, 13), 6, 6);
    return picture;
}

QPixmap LoadPortraitPicture(const std::string& portraitDir, std::int32_t portraitId) {
    QImage image;
    const QString path =
        QString::fromStdString(portraitDir) + QStringLiteral("%1_0.bmp").arg(portraitId);
    if (!image.load(path, "BMP")) {
        return DefaultPortrait();
    }
    // The default scaling picks the nearest pixel, so teal stays exact for the mask below;
    // smoothing here would blend it into edge colours the mask misses.
    QPixmap picture = QPixmap::fromImage(image.scaled(32, 32));
    picture.setMask(picture.createMaskFromColor(QColor(0, 128, 128)));
    return picture;
}

int CPortraitImages::AddPortraitImage(std::int32_t portraitId) {
    const QPixmap large = LoadPortraitPicture(m_dir, portraitId);
    // Both pushes belong together, since one index serves both lists; a repeated id adds a new
    // entry.
    m_large.push_back(large);
    m_small.push_back(large.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return static_cast<int>(m_large.size()) - 1;
}

QPixmap CPortraitImages::Large(int index) const {
    return index >= 0 && index < Count() ? m_large[static_cast<std::size_t>(index)] : QPixmap();
}

QPixmap CPortraitImages::Small(int index) const {
    return index >= 0 && index < Count() ? m_small[static_cast<std::size_t>(index)] : QPixmap();
}

}  // namespace kelt::panels
