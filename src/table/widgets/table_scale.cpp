/*
 * Turns a client size into a scale, a layout size and an origin. FrameFor takes the scale first,
 * divides the client by it, and then limits and centres an unscaled classic table.
 */
#include "table/widgets/table_scale.h"

#include <algorithm>

namespace kelt::table {

double TableScale(int clientWidth, int clientHeight, CardSizeMode mode) {
    if (clientWidth <= 0 || clientHeight <= 0)
        return 1.0;
    if (clientWidth < kMinimumWidth || clientHeight < kMinimumHeight) {
        const int byWidth = clientWidth * kScaleSteps / kMinimumWidth;
        const int byHeight = clientHeight * kScaleSteps / kMinimumHeight;
        const int steps = std::clamp(std::min(byWidth, byHeight), kMinimumSteps, kScaleSteps);
        return static_cast<double>(steps) / kScaleSteps;
    }
    if (mode == CardSizeMode::Classic)
        return 1.0;
    // Integer division rounds down, so the smaller quotient is the largest step that fits: 1000 x
    // 700 gives 25 and 23, hence 1.15 and a layout of 869 x 608.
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

TableFrame FrameFor(int clientWidth, int clientHeight, CardSizeMode mode) {
    TableFrame f;
    f.scale = TableScale(clientWidth, clientHeight, mode);
    f.layout = LayoutSize(clientWidth, clientHeight, f.scale);
    // A shrunken classic table skips this and fills the client. At 1280 x 900 the layout becomes
    // 1024 x 768 with its origin at 128, 66.
    if (mode == CardSizeMode::Classic && f.scale == 1.0) {
        f.layout.width = std::min(f.layout.width, kClassicMaxWidth);
        f.layout.height = std::min(f.layout.height, kClassicMaxHeight);
        f.originX = (clientWidth - f.layout.width) / 2;
        f.originY = (clientHeight - f.layout.height) / 2;
    }
    return f;
}

}  // namespace kelt::table
