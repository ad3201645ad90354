/*
 * Builds the dialog font from a list of families tried in order, sized in pixels so that the fixed
 * pixel layouts keep fitting.
 */
#include "ui/dialog_font.h"

#include <QStringList>

namespace kelt::ui {

QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    return font;
}

}  // namespace kelt::ui
