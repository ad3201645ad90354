/*
 * Runs the log-in dialog in a loop: each accepted entry goes to the window, a nested event loop
 * waits for the window's answer signal, and the text of a refusal lands back in the same dialog
 * for another try. An entry that LogIn itself turns down skips the wait. The address is remembered
 * and the password cleared only after an answer that says logged in.
 */
#include "hall/window/login_flow.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include "lobby/wire/tls.h"

namespace kelt::hall::window {

namespace {

struct LogInAnswer {
    bool loggedIn = false;
    QString text;
};

LogInAnswer AwaitLogIn(CHallWindow& window, CLobbyLoginDialog& dialog) {
    constexpr int kAnswerMs = 30000;
    // Stands unless the signal comes first: the timer only quits the loop, so a timeout returns
    // this text.
    LogInAnswer answer{false, QStringLiteral("大厅在 30 秒内没有回答，请检查地址后再试")};
    QEventLoop wait;
    const QMetaObject::Connection answered = QObject::connect(
        &window, &CHallWindow::LogInAnswered, &wait, [&](bool loggedIn, const QString& text) {
            answer = {loggedIn, text};
            wait.quit();
        });
    QTimer::singleShot(kAnswerMs, &wait, &QEventLoop::quit);
    dialog.SetMessage(QStringLiteral("正在连接大厅……"));
    dialog.setEnabled(false);
    // Accepting ended exec() and hid the dialog, so it is shown again, this time without blocking.
    dialog.show();
    wait.exec();
    QObject::disconnect(answered);
    dialog.setEnabled(true);
    if (answer.text.toStdString() == lobby::wire::kCertificateMismatchText) {
        answer.text = CertificateMismatchText();
    }
    return answer;
}

}  // namespace

QString CertificateMismatchText() {
    return QStringLiteral(
        "大厅的证书和邀请链接里的指纹不一致，没有连接。这可能不是邀请你的那个大厅："
        "请向主人要一个新的邀请链接。");
}

bool RunLogInDialog(CHallWindow& window, CLobbyLoginDialog& dialog) {
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        std::string error;
        if (!window.LogIn(dialog.Entry(), &error)) {
            dialog.SetMessage(QString::fromStdString(error));
            continue;
        }
        const LogInAnswer answer = AwaitLogIn(window, dialog);
        if (answer.loggedIn) {
            dialog.Remember();
            dialog.PasswordEdit()->clear();  // the hall has its own copy until it logs in
            dialog.hide();
            return true;
        }
        dialog.SetMessage(answer.text);
    }
}

}  // namespace kelt::hall::window
