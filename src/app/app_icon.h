#pragma once

#include <QIcon>
#include <QString>

namespace kelt::app {

// The application icon: the icon theme's "kelt" when the game is installed, else the icon
// tree rendered beside the build's programs (../icons or ../share/icons from `exeDir`).
QIcon ApplicationIcon(const QString& exeDir);

}  // namespace kelt::app
