#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>

namespace kelt::table {

// The skin's table pictures ("logo.png", "wait1.png", "ready.BMP") read from the skin folder.
// A picture is decoded again only when its file changed, so a repaint costs one stat; a file
// that is missing or unreadable gives a null image and is simply not drawn.
class CSkinPictures {
public:
    explicit CSkinPictures(QString folder = {}) : folder_(std::move(folder)) {}

    void SetFolder(const QString& folder);
    const QString& Folder() const { return folder_; }

    const QImage& Picture(const QString& fileName);

private:
    struct Kept {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    QString folder_;
    QHash<QString, Kept> kept_;
};

}  // namespace kelt::table
