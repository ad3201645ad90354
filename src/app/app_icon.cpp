/*
 * Builds the application icon from the kelt.png files found under the first of two icon trees
 * beside the program that holds at least one size, and asks the icon theme only when neither does.
 */
#include "app/app_icon.h"

#include <QDir>
#include <QFileInfo>

namespace kelt::app {

QIcon ApplicationIcon(const QString& exeDir) {
    QIcon icon;
    const QDir dir(exeDir);
    for (const char* tree : {"../icons/hicolor", "../share/icons/hicolor"}) {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString file =
                dir.filePath(QStringLiteral("%1/%2x%2/apps/kelt.png").arg(tree).arg(size));
            if (QFileInfo::exists(file)) {
                icon.addFile(file, QSize(size, size));
            }
        }
        if (!icon.isNull()) {
            return icon;
        }
    }
    return QIcon::fromTheme(QStringLiteral("kelt"));
}

}  // namespace kelt::app
