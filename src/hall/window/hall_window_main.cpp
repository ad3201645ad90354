// kelt-hall-window: the hall's window for games on a lobby. It asks for the lobby's address,
// its certificate's fingerprint (printed by kelt-lobby), the user's name and password, then
// shows the rooms and tables; a seat starts kelt-client as the headless hall does.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <csignal>

#include "hall/window/hall_window.h"
#include "platform/command_line.h"
#include "platform/folders.h"
#include "ui/plain_text.h"

int main(int argc, char** argv) {
    kelt::platform::CCommandLine commandLine({
        .program = "kelt-hall-window",
        .synopses = {""},
        .summary = "The hall of kelt for games on a lobby: it asks for the lobby's address, its "
                   "certificate's fingerprint, a name and a password, then shows the rooms and "
                   "their tables; a click on a free chair starts the table window there.",
        .notes = {"The lobby's address and fingerprint are kept in the platform's settings "
                  "(~/.local/share/kelt/gchn.ini) for the next start; the password never is."},
    });
    if (const auto exit = commandLine.Parse(argc, argv)) {
        return *exit;
    }
    QApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    kelt::shell::HallKey key{};
    if (!kelt::shell::ReadOrCreateHallKey(kelt::platform::GetPlatformIniPath(), key)) {
        QMessageBox::critical(nullptr, QStringLiteral("kelt"), QStringLiteral("无法建立大厅密钥"));
        return 1;
    }
    kelt::hall::window::CHallWindow window(
        {kelt::platform::SiblingProgram("kelt-client"), kelt::platform::SiblingProgram("kelt-bot")},
        key);
    kelt::hall::window::CLobbyLoginDialog dialog;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) {
            return 0;
        }
        std::string error;
        if (window.LogIn(dialog.Entry(), &error)) {
            dialog.Remember();
            dialog.PasswordEdit()->clear();  // the hall has its own copy until it logs in
            break;
        }
        dialog.SetMessage(QString::fromStdString(error));
    }
    QObject::connect(&window, &kelt::hall::window::CHallWindow::Ended, &window,
                     [&window](const QString& text) {
                         kelt::ui::ShowPlainMessageBox(&window, QMessageBox::Warning,
                                                       QStringLiteral("kelt"), text);
                     });
    window.show();
    return app.exec();
}
