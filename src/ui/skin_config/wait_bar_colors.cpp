/*
 * Builds the wait bar's stripe colours by fading outwards from stripe 3, then animates them by
 * rotating the finished array, so no colour is computed again per step.
 */
#include "ui/skin_config/wait_bar_colors.h"

#include <algorithm>

namespace kelt::ui {

namespace {

int StepTowards(int value, int step, int target) {
    const int moved = value - step;
    // The sign of the step tells the direction: a negative step raises the value, so the target is
    // an upper bound; otherwise it is a lower one.
    return step < 0 ? std::min(moved, target) : std::max(moved, target);
}

SkinColor Fade(SkinColor from, const int step[3], SkinColor background) {
    return MakeSkinColor(StepTowards(SkinRed(from), step[0], SkinRed(background)),
                         StepTowards(SkinGreen(from), step[1], SkinGreen(background)),
                         StepTowards(SkinBlue(from), step[2], SkinBlue(background)));
}

}  // namespace

std::array<SkinColor, 6> WaitBarStripes(SkinColor foreground, SkinColor background) {
    // Red 200 over 50 gives step 50 and the stripes 50, 100, 150, 200, 150, 100.
    const int step[3] = {(SkinRed(foreground) - SkinRed(background)) / 3,
                         (SkinGreen(foreground) - SkinGreen(background)) / 3,
                         (SkinBlue(foreground) - SkinBlue(background)) / 3};
    std::array<SkinColor, 6> stripes{};
    stripes[3] = foreground;
    for (int i = 2; i >= 0; --i) {
        stripes[i] = Fade(stripes[i + 1], step, background);
    }
    for (int i = 4; i < 6; ++i) {
        stripes[i] = Fade(stripes[i - 1], step, background);
    }
    return stripes;
}

void RotateWaitBarStripes(std::array<SkinColor, 6>& stripes) {
    // Reverse iterators turn the left rotation into a right one: a b c d e f becomes f a b c d e.
    std::rotate(stripes.rbegin(), stripes.rbegin() + 1, stripes.rend());
}

}  // namespace kelt::ui
