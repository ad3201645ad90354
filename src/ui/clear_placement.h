#pragma once

#include <QPoint>
#include <QRect>
#include <vector>

namespace kelt::ui {

// A pane with spots that a floating window should leave in view (the table's turn clocks).
// Areas are in global coordinates.
class IKeepVisibleAreas {
public:
    virtual ~IKeepVisibleAreas() = default;
    virtual std::vector<QRect> KeepVisibleAreas() const = 0;
};

// Where to put a window of `wanted`'s size: at `wanted` when it covers none of `keep`;
// otherwise the nearest spot straight below, above, left or right of the covered areas that
// stays inside `bounds` and covers none of them. `wanted` itself when there is no such spot.
QPoint PlaceClearOf(const QRect& wanted, const std::vector<QRect>& keep, const QRect& bounds);

}  // namespace kelt::ui
