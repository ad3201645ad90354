#pragma once

#include <QFont>

namespace kelt::ui {

// The 9-point dialog font of the game's templates (12 pixels at 96 dpi), with CJK fallbacks.
QFont DialogFont();

}  // namespace kelt::ui
