/*
 * Builds one button per chair from a table summary, sets the five on an ellipse and paints the
 * table itself in their middle. The constructor settles each button's text, style, position and
 * click action once, while paintEvent draws from the tile's own copy of the summary, so both show
 * the table as it was at construction. The buttons are children of the tile, and Qt deletes them
 * with it.
 */
#include "hall/window/table_tile.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <cmath>

#include "ui/plain_text.h"

namespace kelt::hall::window {

namespace {
constexpr int kWidth = CTableTile::kTileWidth;
constexpr int kHeight = CTableTile::kTileHeight;
constexpr int kChairWidth = 84;
constexpr int kChairHeight = 28;
constexpr double kCenterX = kWidth / 2.0;
constexpr double kCenterY = 102.0;
// Chair 1's middle lies at x = 138 + 95 = 233, so its right edge is at 275, just inside the tile's
// 276.
constexpr double kChairRadiusX = 100.0;  // where the chairs' middles sit around the table
constexpr double kChairRadiusY = 76.0;
constexpr double kPi = 3.14159265358979323846;

QIcon ReadyMark() {
    QPixmap mark(16, 16);
    // A new pixmap's pixels are undefined until filled.
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1e, 0x8c, 0x1e), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    return QIcon(mark);
}
}  // namespace

CTableTile::CTableTile(const lobby::wire::TableSummary& table, int32_t ownUserId,
                       ChairHandler onChair, QWidget* parent)
    : QWidget(parent), table_(table) {
    setFixedSize(kWidth, kHeight);
    for (int c = 0; c < 5; ++c) {
        QString name;
        bool ready = false;
        bool bot = false;
        bool own = false;
        // Chairs are matched by number, not by their place in the list. One without an entry keeps
        // the defaults and counts as free, and so does an entry with an empty name.
        for (const auto& chair : table.chairs()) {
            if (chair.chair_no() == c) {
                name = QString::fromStdString(chair.name());
                ready = chair.ready();
                bot = chair.bot();
                // With ownUserId 0 no chair is the own one; without that test it would match a
                // chair whose user_id is unset and so reads 0.
                own = ownUserId != 0 && chair.user_id() == ownUserId;
            }
        }
        const bool taken = !name.isEmpty();
        // Names come from the lobby: plain text, no mnemonics.
        auto* button =
            new QPushButton(taken ? ui::WithoutMnemonics(name) : QStringLiteral("空位"), this);
        button->setProperty("ready", ready);
        // A tool tip guesses rich text: the name goes in escaped, as rich text for sure.
        button->setToolTip(taken ? QStringLiteral("<qt>旁观%1</qt>").arg(name.toHtmlEscaped())
                                 : QStringLiteral("坐下"));
        // Ready goes before the bot colour: a bot that is ready shows green.
        if (ready) {
            button->setIcon(ReadyMark());
            button->setStyleSheet(QStringLiteral("background-color: #cfeccf;"));
        } else if (!taken) {
            button->setStyleSheet(QStringLiteral("color: #707070;"));
        } else if (bot) {
            button->setStyleSheet(QStringLiteral("color: #405070;"));
        }
        if (own) {
            QFont bold = button->font();
            bold.setBold(true);
            button->setFont(bold);
        }
        button->setCursor(Qt::PointingHandCursor);
        // A screen reader says which table and chair, not only "空位".
        QString spoken = QStringLiteral("第%1桌 %2号座位：").arg(table.table_no() + 1).arg(c + 1);
        spoken += taken ? name : QStringLiteral("空位");
        if (ready) {
            spoken += QStringLiteral("，已准备");
        }
        if (bot) {
            spoken += QStringLiteral("，电脑玩家");
        }
        button->setAccessibleName(spoken);
        // Chair 0 at the top, the others clockwise around the table.
        const double angle = c * 2.0 * kPi / 5.0;
        // The angle starts at the top and y grows downwards, hence the minus below. Chair 0 gets
        // its middle at (138, 26), chair 2, at 144 degrees, at (197, 163).
        const int x = static_cast<int>(std::lround(kCenterX + kChairRadiusX * std::sin(angle)));
        const int y = static_cast<int>(std::lround(kCenterY - kChairRadiusY * std::cos(angle)));
        button->setGeometry(x - kChairWidth / 2, y - kChairHeight / 2, kChairWidth, kChairHeight);
        connect(button, &QPushButton::clicked, this, [onChair, c, taken] { onChair(c, taken); });
        chairs_[static_cast<size_t>(c)] = button;
    }
}

QRectF CTableTile::FeltRect() {
    // Spans x 86 to 190 and y 66 to 138; chair 1's button begins at x 191 and chair 0's ends at y
    // 40.
    return {kCenterX - 52, kCenterY - 36, 104, 72};
}

QSize CTableTile::sizeHint() const {
    return {kWidth, kHeight};
}

void CTableTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF felt = FeltRect();
    p.setPen(QPen(QColor(0x6b, 0x45, 0x1f), 5));
    p.setBrush(table_.playing() ? QColor(0x1f, 0x7a, 0x3d) : QColor(0x2e, 0x8b, 0x4f));
    p.drawEllipse(felt);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    // table_no counts from 0, so table 0 reads 第1桌.
    QString text = QStringLiteral("第%1桌").arg(table_.table_no() + 1);
    if (table_.playing()) {
        text += QStringLiteral("\n游戏中");
    }
    if (table_.watchers() > 0) {
        text += QStringLiteral("\n旁观 %1").arg(table_.watchers());
    }
    p.drawText(felt, Qt::AlignCenter, text);
}

}  // namespace kelt::hall::window
