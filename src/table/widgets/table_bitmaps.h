#pragma once

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace kelt::table {

// The table's own small pictures by their numeric ids, drawn as vector art at the device pixel
// ratio. Where the pictures were once cut out with a key colour they carry transparency instead.
constexpr int IDB_CLOCK_DIGITS = 160;   // 143 x 23: "0123456789", 13 px per glyph
constexpr int IDB_BLACK_FIVE = 267;     // 24 x 24
constexpr int IDB_SCORE_DIGITS = 268;   // 292 x 21: yellow digits, one every 30 px, 13 wide
constexpr int IDB_BASE_SCORE = 269;     // 74 x 17: "基:" in x 0..39, "分" in x 40..73
constexpr int IDB_BANKER_LABEL = 270;   // 33 x 17: "庄:"
constexpr int IDB_AUTO_PLAY = 271;      // 21 x 22: a monitor
constexpr int IDB_BANKER_BADGE = 272;   // 25 x 25
constexpr int IDB_DECISION_WAIT = 273;  // 183 x 25: 等待玩家选择亮五
constexpr int IDB_NO_PORTRAIT = 162;    // 32 x 32: a watcher without a portrait

// The quick-select buttons' own pictures (singles, pairs, triples, bombs), used when the skin
// has none.
QIcon QuickSelectIcon(int index);

class CTableBitmaps {
public:
    explicit CTableBitmaps(qreal devicePixelRatio = 1.0)
        : ratio_(devicePixelRatio > 0 ? devicePixelRatio : 1.0) {}

    // The picture `id`, or a null pixmap for an id that names none.
    const QPixmap& Bitmap(int id) const;
    static QSize BitmapSize(int id);
    void SetDevicePixelRatio(qreal devicePixelRatio);

private:
    QPixmap Render(int id) const;

    qreal ratio_;
    mutable QHash<int, QPixmap> kept_;
};

}  // namespace kelt::table
