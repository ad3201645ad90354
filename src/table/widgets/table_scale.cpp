/*
 * Turns a client size into a magnification and the matching size in layout units.
 */
#include "table/widgets/table_scale.h"

#include <algorithm>

namespace kelt::table {

double TableScale(int clientWidth, int clientHeight, CardSizeMode mode) {
    if (mode == CardSizeMode::Classic || clientWidth <= 0 || clientHeight <= 0)
        return 1.0;
    // Integer division rounds down: 1000x700 gives 25 and 23 steps, the smaller wins, and the
    // scale is 1.15.
    const int byWidth = clientWidth * kScaleSteps / kReferenceWidth;
    const int byHeight = clientHeight * kScaleSteps / kReferenceHeight;
    const int steps = std::max(kScaleSteps, std::min(byWidth, byHeight));
    return static_cast<double>(steps) / kScaleSteps;
}

ScaledSize LayoutSize(int clientWidth, int clientHeight, double scale) {
    if (scale <= 0.0)
        scale = 1.0;
    return {static_cast<int>(clientWidth / scale), static_cast<int>(clientHeight / scale)};
}

}  // namespace kelt::table
