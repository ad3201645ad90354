#include <unistd.h>

#include <QApplication>
#include <string>
#include <vector>

#include "app/app_icon.h"
#include "app/client_app.h"
#include "platform/command_line.h"
#include "platform/startup_marks.h"
#include "shell/game_app.h"
#include "shell/local_paths.h"
#include "shell/table_look.h"
#include "ui/access_audit.h"
#include "ui/caret_blink_limit.h"
#include "web/fix_html_view.h"

// kelt-client: started by the hall with the launch line as its single argument.
int main(int argc, char** argv) {
    std::vector<std::string> launch;
    kelt::platform::CCommandLine commandLine({
        .program = "kelt-client",
        .synopses = {"LAUNCH-LINE"},
        .summary = "The table window of kelt. The hall (kelt-hall-window, kelt-hall or "
                   "kelt-local) starts it with the launch line naming the game server, the table "
                   "and the chair; it is not started by hand.",
        .notes = {"To play, start kelt-local for a game against computer players on this "
                  "machine, or kelt-hall-window for a game on a lobby."},
    });
    commandLine.Operands("LAUNCH-LINE", "the hall's launch line", &launch);
    if (const auto exit = commandLine.Parse(argc, argv)) {
        return *exit;
    }
    kelt::platform::AppendStartupMark("client_main");
    // The embedded browser's sandbox cannot run as root; a normal user keeps it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // The player's window scale: Qt takes it only before it starts. A scale set from outside
    // (QT_SCALE_FACTOR) is left as it is.
    const int percent =
        kelt::shell::ReadTableLook(kelt::shell::GetGameIniPath(kelt::shell::kGameShortName))
            .uiScale;
    if (percent != kelt::shell::TableLook::kMinUiScale &&
        qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
        qputenv("QT_SCALE_FACTOR", QByteArray::number(percent / 100.0));
    }
    // The platform's own URL schemes must be known before the browser engine starts.
    kelt::web::RegisterBrowserSchemes();
    QApplication qtApp(argc, argv);
    const kelt::ui::CCaretBlinkLimit caretBlink;
    kelt::ui::CAccessAudit::StartIfWanted();
    // The frame ends the event loop itself, after the leave path.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(kelt::app::ApplicationIcon(QApplication::applicationDirPath()));

    kelt::app::CClientApp app;
    const std::string launchLine = launch.empty() ? "" : launch.front();
    if (!app.InitInstance(launchLine)) {
        return 0;
    }
    QApplication::exec();
    app.ExitInstance();
    return 0;
}
