/*
 * Hands out skin pictures by file name, comparing each file's time and size with the kept copy on
 * every request.
 */
#include "table/widgets/skin_pictures.h"

#include <QFileInfo>

namespace kelt::table {

void CSkinPictures::SetFolder(const QString& folder) {
    if (folder != folder_) {
        folder_ = folder;
        kept_.clear();
    }
}

const QImage& CSkinPictures::Picture(const QString& fileName) {
    const QFileInfo info(folder_ + QLatin1Char('/') + fileName);
    Kept& kept = kept_[fileName];
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    // A missing file counts as size -1 with a null time, just like a new entry, so it needs no
    // decoding.
    if (kept.modified != modified || kept.size != size) {
        kept.modified = modified;
        kept.size = size;
        kept.image = size >= 0 ? QImage(info.filePath()) : QImage();
    }
    return kept.image;
}

}  // namespace kelt::table
