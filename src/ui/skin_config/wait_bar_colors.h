#pragma once

#include <array>

#include "ui/skin_config/skin_color.h"

namespace kelt::ui {

// The six stripes of the wait bar: stripe 3 is the foreground, its neighbours fade towards the
// background by a third of the difference per stripe, never passing the background.
std::array<SkinColor, 6> WaitBarStripes(SkinColor foreground, SkinColor background);

// One animation step: every colour moves one stripe to the right, the last to the first.
void RotateWaitBarStripes(std::array<SkinColor, 6>& stripes);

}  // namespace kelt::ui
