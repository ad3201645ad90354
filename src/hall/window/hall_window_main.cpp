// kelt-hall-window: the hall's window for games on a lobby. An invitation link (the command
// line, a paste, or the desktop's kelt:// handler) gives the lobby's address and certificate
// fingerprint; the user gives a name and a password in one dialog, then sees the rooms and
// tables; a seat starts kelt-client as the headless hall does.
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <string>
#include <vector>

#include "hall/window/hall_window.h"
#include "hall/window/login_flow.h"
#include "lobby/wire/tls.h"
#include "platform/command_line.h"
#include "platform/folders.h"
#include "ui/access_audit.h"
#include "ui/plain_text.h"

// Goes from the command line to the key, the login dialog and the window, in that order; each step
// that fails or is cancelled returns before the next begins.
int main(int argc, char** argv) {
    kelt::platform::CCommandLine commandLine({
        .program = "kelt-hall-window",
        .synopses = {"[INVITATION]"},
        .summary = "The hall of kelt for games on a lobby: it asks for the lobby's address, its "
                   "certificate's fingerprint, a name and a password, then shows the rooms and "
                   "their tables; a click on a free chair starts the table window there.",
        .notes = {"INVITATION is the kelt://HOST:PORT/?fp=... link a host makes with "
                  "kelt-lobby --invite (or copies from his hall window's 邀请朋友): it fills in "
                  "the lobby's address and certificate fingerprint, so that only a name and a "
                  "password are left to give. The desktop opens kelt:// links with this program.",
                  "The lobby's address and fingerprint are kept in the platform's settings "
                  "(~/.local/share/kelt/gchn.ini) for the next start; the password never is."},
    });
    std::vector<std::string> links;
    commandLine.Operands("INVITATION", "a kelt:// invitation link", &links);
    // A value here means the command line has already settled the outcome, and it is the exit
    // code.
    if (const auto exit = commandLine.Parse(argc, argv)) {
        return *exit;
    }
    if (links.size() > 1) {
        return commandLine.Refuse("one invitation at a time");
    }
    // Made only after the command line is accepted, so a refused one ends without needing a
    // display. The message box below needs it to exist.
    QApplication app(argc, argv);
    kelt::ui::CAccessAudit::StartIfWanted();
    // Writing to a connection the other side has closed would otherwise end the process; ignored,
    // the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    kelt::shell::HallKey key{};
    if (!kelt::shell::ReadOrCreateHallKey(kelt::platform::GetPlatformIniPath(), key)) {
        QMessageBox::critical(nullptr, QStringLiteral("kelt"), QStringLiteral("无法建立大厅密钥"));
        return 1;
    }
    // Made before the login because the dialog logs in through it, but not shown until that has
    // succeeded.
    kelt::hall::window::CHallWindow window(
        {kelt::platform::SiblingProgram("kelt-client"), kelt::platform::SiblingProgram("kelt-bot")},
        key);
    kelt::hall::window::CLobbyLoginDialog dialog;
    // The link only fills in the dialog; should it be unreadable, the dialog shows the reason and
    // the user can paste another.
    if (!links.empty()) {
        dialog.UseInvitation(QString::fromStdString(links.front()));
    }
    // Ending without a login is no error, hence exit code 0.
    if (!kelt::hall::window::RunLogInDialog(window, dialog)) {
        return 0;
    }
    // Connected only now: an end before the login is reported through LogInAnswered.
    QObject::connect(
        &window, &kelt::hall::window::CHallWindow::Ended, &window, [&window](const QString& text) {
            // Ended carries nothing but a text, so this case is recognised by comparing it with
            // the constant, and a fuller explanation is shown in its place.
            if (text.toStdString() == kelt::lobby::wire::kCertificateMismatchText) {
                kelt::ui::ShowPlainMessageBox(&window, QMessageBox::Warning, QStringLiteral("kelt"),
                                              kelt::hall::window::CertificateMismatchText());
                return;
            }
            kelt::ui::ShowPlainMessageBox(&window, QMessageBox::Warning, QStringLiteral("kelt"),
                                          text);
        });
    window.show();
    return app.exec();
}
