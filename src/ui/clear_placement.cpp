/*
 * Finds a spot for a window by trying four places around each area it would cover and taking the
 * nearest that fits.
 */
#include "ui/clear_placement.h"

#include <algorithm>
#include <cstdlib>

namespace kelt::ui {

namespace {

bool CoversAny(const QRect& r, const std::vector<QRect>& keep) {
    return std::any_of(keep.begin(), keep.end(), [&](const QRect& k) { return r.intersects(k); });
}

}  // namespace

QPoint PlaceClearOf(const QRect& wanted, const std::vector<QRect>& keep, const QRect& bounds) {
    // Touching edges do not count as covering, since QRect::intersects needs a shared pixel.
    if (!CoversAny(wanted, keep))
        return wanted.topLeft();
    constexpr int kGap = 4;
    std::vector<QPoint> candidates;
    for (const QRect& k : keep) {
        if (!wanted.intersects(k))
            continue;
        // bottom() is the last row inside the rectangle, hence the + 1: an area from row 10 to 29
        // gives 29 + 1 + 4 = 34, leaving four rows free.
        candidates.push_back({wanted.left(), k.bottom() + 1 + kGap});
        candidates.push_back({wanted.left(), k.top() - kGap - wanted.height()});
        candidates.push_back({k.left() - kGap - wanted.width(), wanted.top()});
        candidates.push_back({k.right() + 1 + kGap, wanted.top()});
    }
    std::sort(candidates.begin(), candidates.end(), [&](const QPoint& a, const QPoint& b) {
        return (a - wanted.topLeft()).manhattanLength() < (b - wanted.topLeft()).manhattanLength();
    });
    for (const QPoint& at : candidates) {
        const QRect r(at, wanted.size());
        // A null bounds rectangle means no limit.
        if ((bounds.isNull() || bounds.contains(r)) && !CoversAny(r, keep))
            return at;
    }
    return wanted.topLeft();
}

}  // namespace kelt::ui
