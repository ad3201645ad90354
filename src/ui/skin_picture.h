#pragma once

#include <QPixmap>
#include <QString>

namespace kelt::ui {

// Loads a picture file of a skin; on a screen of device pixel ratio above 1 a "name@2x.png"
// beside it is taken instead (marked as ratio 2, so it keeps the logical size). Null when
// neither loads.
QPixmap LoadSkinPicture(const QString& file);

}  // namespace kelt::ui
