/*
 * Chooses between a skin picture and its sharper variant, falling back to the plain file when the
 * variant is absent or unreadable.
 */
#include "ui/skin_picture.h"

#include <QFileInfo>
#include <QGuiApplication>

namespace kelt::ui {

QPixmap LoadSkinPicture(const QString& file) {
    QPixmap picture;
    const QFileInfo info(file);
    if (qApp != nullptr && qApp->devicePixelRatio() > 1.0) {
        const QString sharp =
            info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("@2x.png");
        if (QFileInfo(sharp).isFile() && picture.load(sharp)) {
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    if (info.isFile()) {
        picture.load(file);
    }
    return picture;
}

}  // namespace kelt::ui
