/*
 * Converts colours component by component; alpha is dropped on the way in and opaque on the way
 * out.
 */
#pragma once

#include <QColor>

#include "ui/skin_config/skin_color.h"

namespace kelt::ui {

inline QColor ToQColor(SkinColor c) {
    return QColor(SkinRed(c), SkinGreen(c), SkinBlue(c));
}
inline SkinColor FromQColor(const QColor& c) {
    return MakeSkinColor(c.red(), c.green(), c.blue());
}

}  // namespace kelt::ui
