// A friend's first run from an invitation, in the hall's window on an X server of its own
// against a real lobby and game server: the link fills in the lobby and its fingerprint, the
// friend gives a name and a password in the one dialog and sees the link's room; the window
// offers the same link to pass on. A link whose fingerprint is not the lobby's is refused in
// the dialog with a sentence saying so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "hall/window/hall_window.h"
#include "hall/window/invitation_dialog.h"
#include "hall/window/login_flow.h"
#include "lobby/wire/invitation.h"
#include "lobby_platform.h"
#include "platform/folders.h"
#include "xvfb_display.h"

namespace kelt::hall::window {
namespace {

// Does `step` on the dialog once it is shown and enabled (the modal dialog's loop runs it).
void WhenDialogReady(CLobbyLoginDialog& dialog, std::function<void()> step) {
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, &dialog, [timer, &dialog, step = std::move(step)] {
        if (dialog.isVisible() && dialog.isEnabled()) {
            timer->deleteLater();
            step();
        }
    });
    timer->start(20);
}

class InvitationWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbMissingReason().empty()) {
            GTEST_SKIP() << "needs an X server of its own: " << test::XvfbMissingReason();
        }
        std::string error;
        ASSERT_TRUE(platform_.StartLobby(&error)) << error;
        ASSERT_TRUE(platform_.StartServer({2, "朋友房间", 1, {}}, &error)) << error;
        const std::string home = platform_.Dir() + "friend/";
        platform::MakeDirectories(home + "temp", 0700);
        ::setenv("KELT_SYSTEM_DIR", home.c_str(), 1);
        ::setenv("KELT_TEMP_DIR", (home + "temp/").c_str(), 1);
        ASSERT_TRUE(shell::ReadOrCreateHallKey(platform::GetPlatformIniPath(), key_));
    }

    std::string Link(const std::string& fingerprint) const {
        return lobby::wire::FormatInvitation(
            {"127.0.0.1", platform_.LobbyPort(), fingerprint, 2, ""});
    }

    lobby::testing::CLobbyPlatform platform_;
    shell::HallKey key_{};
};

TEST_F(InvitationWindow, AFriendGivesOnlyANameAndAPassword) {
    const std::string bot = lobby::testing::CLobbyPlatform::BinDir() + "kelt-bot";
    CHallWindow window({bot, bot}, key_);
    CLobbyLoginDialog dialog;
    const std::string link = Link(platform_.Fingerprint());
    ASSERT_TRUE(dialog.UseInvitation(QString::fromStdString("  " + link + "\n")));
    EXPECT_TRUE(dialog.FingerprintEdit()->isReadOnly());
    EXPECT_GE(dialog.minimumWidth(), dialog.FingerprintEdit()->fontMetrics().horizontalAdvance(
                                         dialog.FingerprintEdit()->text()));
    EXPECT_EQ(dialog.AcceptButton()->text(), QStringLiteral("登录"));
    WhenDialogReady(dialog, [&] {
        QTest::keyClicks(dialog.NameEdit(), "friend");
        QTest::keyClicks(dialog.PasswordEdit(), "friend-password");
        dialog.RegisterBox()->click();
        EXPECT_EQ(dialog.AcceptButton()->text(), QStringLiteral("注册并登录"));
        dialog.AcceptButton()->click();
    });
    ASSERT_TRUE(RunLogInDialog(window, dialog)) << dialog.Message()->text().toStdString();
    window.show();
    ASSERT_TRUE(window.LoggedIn());
    // The link's room is the one shown.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((window.RoomList()->currentItem() == nullptr ||
            window.RoomList()->currentItem()->data(Qt::UserRole).toInt() != 2) &&
           std::chrono::steady_clock::now() < deadline) {
        QTest::qWait(20);
    }
    ASSERT_NE(window.RoomList()->currentItem(), nullptr);
    EXPECT_EQ(window.RoomList()->currentItem()->data(Qt::UserRole).toInt(), 2);
    EXPECT_EQ(window.Invitation(), link);
    ASSERT_TRUE(window.InviteButton()->isEnabled());
    // 邀请朋友 shows the same link, drawn, and copies it.
    QString shown;
    QString copied;
    QRgb corner = 0;
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* invite = qobject_cast<CInvitationDialog*>(top);
            if (invite == nullptr || !invite->isVisible()) {
                continue;
            }
            poll->stop();
            QTest::qWait(300);
            corner = invite->screen()->grabWindow(invite->winId()).toImage().pixel(5, 5);
            shown = invite->LinkEdit()->text();
            invite->CopyButton()->click();
            copied = QApplication::clipboard()->text();
            invite->reject();
        }
    });
    poll->start(20);
    window.InviteButton()->click();
    EXPECT_EQ(shown.toStdString(), link);
    EXPECT_EQ(copied.toStdString(), link);
    EXPECT_NE(qGray(corner), 0) << "the dialog is not drawn";
}

// A link naming a standby lobby: the window logs in at the first, passes the standby on in its
// own invitation, and keeps it for the next start beside the first lobby's address.
TEST_F(InvitationWindow, TheStandbyLobbyOfALinkIsKeptAndPassedOn) {
    const std::string bot = lobby::testing::CLobbyPlatform::BinDir() + "kelt-bot";
    CHallWindow window({bot, bot}, key_);
    CLobbyLoginDialog dialog;
    lobby::wire::Invitation invitation{"127.0.0.1", platform_.LobbyPort(), platform_.Fingerprint(),
                                       2, ""};
    invitation.alternates = {{"192.0.2.9", 21301, std::string(64, 'c')}};
    const std::string link = lobby::wire::FormatInvitation(invitation);
    ASSERT_TRUE(dialog.UseInvitation(QString::fromStdString(link)));
    EXPECT_TRUE(dialog.Message()->text().contains(QStringLiteral("1 个备用大厅")))
        << dialog.Message()->text().toStdString();
    WhenDialogReady(dialog, [&] {
        QTest::keyClicks(dialog.NameEdit(), "standby-friend");
        QTest::keyClicks(dialog.PasswordEdit(), "friend-password");
        dialog.RegisterBox()->click();
        dialog.AcceptButton()->click();
    });
    ASSERT_TRUE(RunLogInDialog(window, dialog)) << dialog.Message()->text().toStdString();
    ASSERT_TRUE(window.LoggedIn());
    EXPECT_EQ(window.Invitation(), link);
    dialog.Remember();
    const LoginEntry again = CLobbyLoginDialog().Entry();
    ASSERT_EQ(again.alternates.size(), 1u);
    EXPECT_EQ(again.alternates[0].host, "192.0.2.9");
    EXPECT_EQ(again.alternates[0].port, 21301);
    EXPECT_EQ(again.alternates[0].fingerprint, std::string(64, 'c'));
    EXPECT_EQ(again.fingerprint.toStdString(), platform_.Fingerprint());
}

TEST_F(InvitationWindow, ALinkToAnotherCertificateIsRefusedInTheDialog) {
    std::string wrong = platform_.Fingerprint();
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    CHallWindow window({"/bin/false", "/bin/false"}, key_);
    CLobbyLoginDialog dialog;
    ASSERT_TRUE(dialog.UseInvitation(QString::fromStdString(Link(wrong))));
    int tries = 0;
    QString shown;
    std::function<void()> step = [&] {
        if (tries++ == 0) {
            QTest::keyClicks(dialog.NameEdit(), "friend");
            QTest::keyClicks(dialog.PasswordEdit(), "friend-password");
            dialog.AcceptButton()->click();
            WhenDialogReady(dialog, step);  // back with the lobby's answer
        } else {
            shown = dialog.Message()->text();
            dialog.reject();
        }
    };
    WhenDialogReady(dialog, step);
    EXPECT_FALSE(RunLogInDialog(window, dialog));
    EXPECT_EQ(shown, CertificateMismatchText());
    EXPECT_FALSE(window.LoggedIn());
}

TEST_F(InvitationWindow, APasteThatIsNoInvitationSaysWhy) {
    CLobbyLoginDialog dialog;
    EXPECT_FALSE(dialog.UseInvitation(QStringLiteral("kelt://127.0.0.1:21300/?fp=12")));
    EXPECT_TRUE(dialog.Message()->text().contains(QStringLiteral("指纹")));
    EXPECT_TRUE(dialog.FingerprintEdit()->text().isEmpty() ||
                dialog.FingerprintEdit()->text().size() == 64);
}

}  // namespace
}  // namespace kelt::hall::window
