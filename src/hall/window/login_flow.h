#pragma once

#include <QString>

#include "hall/window/hall_window.h"
#include "hall/window/lobby_login_dialog.h"

namespace kelt::hall::window {

// The user's first step: the dialog, again with the lobby's reason after each refusal, until
// the window is logged in (true) or the user cancels (false). While the lobby answers, the
// dialog stays up, greyed.
bool RunLogInDialog(CHallWindow& window, CLobbyLoginDialog& dialog);

// What the user reads when the lobby's certificate is not the one the invitation named.
QString CertificateMismatchText();

}  // namespace kelt::hall::window
