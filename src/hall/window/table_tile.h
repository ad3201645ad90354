#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "lobby/wire/lobby.pb.h"

class QPushButton;

namespace kelt::hall::window {

// One table of a room as the hall shows it: a round table with its five chairs around it,
// the players' names on their chairs (a tick and a green chair for one who has pressed
// start, the own name bold), and on the felt the table's number, a running deal and the watchers.
class CTableTile : public QWidget {
public:
    // Called with the chair and whether someone sits there (a click then means "watch").
    using ChairHandler = std::function<void(int chairNo, bool taken)>;

    static constexpr int kTileWidth = 276;
    static constexpr int kTileHeight = 200;

    // The chair of ownUserId is the window user's own: its name is drawn bold.
    CTableTile(const lobby::wire::TableSummary& table, int32_t ownUserId, ChairHandler onChair,
               QWidget* parent = nullptr);

    QPushButton* Chair(int chairNo) const { return chairs_[static_cast<size_t>(chairNo)]; }
    // The table drawn in the middle, clear of every chair.
    static QRectF FeltRect();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    lobby::wire::TableSummary table_;
    std::array<QPushButton*, 5> chairs_{};
};

}  // namespace kelt::hall::window
