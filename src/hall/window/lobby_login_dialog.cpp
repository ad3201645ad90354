/*
 * Collects what a login needs and hands it over as a LoginEntry. The fields start from the saved
 * settings; an invitation, pasted or given through UseInvitation, overwrites them by way of
 * InvitationEdited. Room, invitation code and standby lobbies have no field of their own and are
 * kept in members until Entry gathers everything. Remember writes the lobby's part back to the
 * settings, where the next dialog reads it.
 */
#include "hall/window/lobby_login_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "lobby/wire/lobby_dialer.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "ui/plain_text.h"

namespace kelt::hall::window {

namespace {
// Wide enough for the 64 digits of a fingerprint and a pasted link.
constexpr int kMinimumWidth = 640;
}  // namespace

// The settings are read here only, so a dialog that is already open does not notice later changes
// to them.
CLobbyLoginDialog::CLobbyLoginDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("登录大厅"));
    setMinimumWidth(kMinimumWidth);
    const std::string ini = platform::GetPlatformIniPath();
    invitation_ = new QLineEdit;
    invitation_->setObjectName("invitation");
    invitation_->setPlaceholderText(QStringLiteral("把朋友发来的 kelt:// 邀请链接粘贴到这里"));
    invitation_->setClearButtonEnabled(true);
    for (QToolButton* clear : invitation_->findChildren<QToolButton*>()) {
        clear->setAccessibleName(QStringLiteral("清除邀请链接"));  // Qt leaves it unnamed
    }
    address_ = new QLineEdit(QString::fromStdString(
        platform::GetPrivateProfileString("LOBBY", "Address", "127.0.0.1:21300", ini)));
    fingerprint_ = new QLineEdit(
        QString::fromStdString(platform::GetPrivateProfileString("LOBBY", "Fingerprint", "", ini)));
    // The fingerprint comes with the invitation; typing 64 digits by hand is no way to check
    // a certificate.
    fingerprint_->setReadOnly(true);
    fingerprint_->setPlaceholderText(QStringLiteral("由邀请链接填入"));
    // The standby lobbies of the last invitation; none when the settings hold none.
    if (auto standby = lobby::wire::ParseLobbyAddresses(
            platform::GetPrivateProfileString("LOBBY", "Standby", "", ini, 4096), 21300,
            platform::GetPrivateProfileString("LOBBY", "StandbyFingerprint", "", ini, 4096))) {
        // Reached only when both lists parse; otherwise alternates_ stays empty and the login goes
        // to the main lobby alone.
        alternates_ = std::move(standby).Value();
    }
    name_ = new QLineEdit;
    name_->setObjectName("name");
    password_ = new QLineEdit;
    password_->setEchoMode(QLineEdit::Password);
    register_ = new QCheckBox(QStringLiteral("注册新用户（第一次来这个大厅）"));
    message_ = ui::NewPlainLabel(QString(), nullptr);  // the lobby's answers
    message_->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("邀请链接"), invitation_);
    form->addRow(QStringLiteral("大厅地址"), address_);
    form->addRow(QStringLiteral("证书指纹"), fingerprint_);
    form->addRow(QStringLiteral("用户名"), name_);
    form->addRow(QStringLiteral("密码"), password_);
    form->addRow(QString(), register_);
    auto* buttons = new QDialogButtonBox;
    accept_ = buttons->addButton(QStringLiteral("登录"), QDialogButtonBox::AcceptRole);
    accept_->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Tells the user before the click that an account will be created.
    connect(register_, &QCheckBox::toggled, this, [this](bool on) {
        accept_->setText(on ? QStringLiteral("注册并登录") : QStringLiteral("登录"));
    });
    // textChanged also fires when code sets the text, so a paste and UseInvitation take the same
    // path.
    connect(invitation_, &QLineEdit::textChanged, this, &CLobbyLoginDialog::InvitationEdited);
    // Another lobby typed in by hand has standby lobbies of its own, if any.
    connect(address_, &QLineEdit::textEdited, this, [this] { alternates_.clear(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(message_);
    layout->addWidget(buttons);
}

// Returns whether the link could be read; if not, the reason is in the message line.
bool CLobbyLoginDialog::UseInvitation(const QString& link) {
    invitation_->setText(link);
    // setText() emits nothing when the text does not change, and the fields may have been edited
    // since.
    InvitationEdited(link);  // again, should the text have been the same
    return invitationOk_;
}

// Only a link that parses touches the other fields: an empty or unreadable one leaves address,
// fingerprint and the rest as they were.
void CLobbyLoginDialog::InvitationEdited(const QString& text) {
    invitationOk_ = false;
    if (text.trimmed().isEmpty()) {
        message_->clear();
        return;
    }
    const auto parsed = lobby::wire::ParseInvitation(text.toStdString());
    if (!parsed) {
        SetMessage(QString::fromStdString(parsed.Reason()));
        return;
    }
    const lobby::wire::Invitation& invitation = *parsed;
    // Only an IPv6 address has a colon in the host. It gets brackets so that Entry can tell the
    // port apart: ::1 with port 21300 becomes [::1]:21300.
    const bool ip6 = invitation.host.find(':') != std::string::npos;
    const QString host = QString::fromStdString(invitation.host);
    // setText() does not emit textEdited, so this does not count as typing another address, which
    // would clear the standby lobbies.
    address_->setText((ip6 ? "[" + host + "]" : host) + ":" + QString::number(invitation.port));
    fingerprint_->setText(QString::fromStdString(invitation.fingerprint));
    invitation_->setCursorPosition(0);
    // These three are not visible in the form and reach the login only through Entry.
    roomId_ = invitation.roomId;
    code_ = QString::fromStdString(invitation.code);
    alternates_ = invitation.alternates;
    invitationOk_ = true;
    // The standby lobbies are not shown to be edited; the user learns they are there.
    const QString standby = alternates_.empty()
                                ? QString()
                                : QStringLiteral("（另有 %1 个备用大厅，主大厅不在时自动连过去）")
                                      .arg(static_cast<int>(alternates_.size()));
    SetMessage(
        QStringLiteral("已读入邀请：大厅 %1%2。第一次来请勾选“注册新用户”，再填用户名和密码。")
            .arg(address_->text(), standby));
    name_->setFocus();
}

void CLobbyLoginDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // With the lobby known, the keyboard starts where the friend has something to give.
    if (invitationOk_ && name_->text().isEmpty()) {
        // Only with an empty name, so a dialog shown again after a failed try does not move the
        // focus on account of a name already given.
        name_->setFocus(Qt::OtherFocusReason);
    }
}

// Reads the fields as they are now and checks nothing; an empty name or password is passed on as
// it is.
LoginEntry CLobbyLoginDialog::Entry() const {
    LoginEntry e;
    QString address = address_->text().trimmed();
    const int colon = address.lastIndexOf(':');
    // The last colon starts a port unless it is part of an IPv6 address. For [::1]:21400 the
    // character before it is ], so the port is 21400; in ::1 another colon stands before it, and
    // in [1:2] a digit inside the brackets, so both get the default port.
    const bool hasPort = colon > 0 && !address.left(colon).endsWith(':') &&
                         (!address.startsWith('[') || address.at(colon - 1) == ']');
    e.host = hasPort ? address.left(colon) : address;
    e.port = hasPort ? address.mid(colon + 1).toInt() : 21300;
    // The brackets belong to the written form only: [::1] becomes ::1, the form in which an
    // invitation also holds the host.
    if (e.host.startsWith('[') && e.host.endsWith(']')) {
        e.host = e.host.mid(1, e.host.size() - 2);
    }
    e.fingerprint = fingerprint_->text().trimmed();
    e.name = name_->text().trimmed();
    // Not trimmed, unlike the other fields, as spaces may be part of a password.
    e.password = password_->text();
    e.registerFirst = register_->isChecked();
    e.roomId = roomId_;
    e.invitationCode = code_;
    e.alternates = alternates_;
    return e;
}

void CLobbyLoginDialog::SetMessage(const QString& text) {
    message_->setText(text);
}

// Saves the lobby only; name, password, room and invitation code are not written.
void CLobbyLoginDialog::Remember() const {
    const std::string ini = platform::GetPlatformIniPath();
    platform::WritePrivateProfileString("LOBBY", "Address",
                                        address_->text().trimmed().toStdString(), ini);
    platform::WritePrivateProfileString("LOBBY", "Fingerprint",
                                        fingerprint_->text().trimmed().toStdString(), ini);
    std::string hosts;
    std::string pins;
    // Two comma-separated lists in the same order, so the second fingerprint belongs to the second
    // host. The constructor reads them back as a pair; adding to one without the other would break
    // the match.
    for (const auto& alternate : alternates_) {
        hosts += (hosts.empty() ? "" : ",") + lobby::wire::FormatHostPort(alternate);
        pins += (pins.empty() ? "" : ",") + alternate.fingerprint;
    }
    // Written even when there are none, so that the standby lobbies of an earlier invitation do
    // not stay behind with a new address.
    platform::WritePrivateProfileString("LOBBY", "Standby", hosts, ini);
    platform::WritePrivateProfileString("LOBBY", "StandbyFingerprint", pins, ini);
}

}  // namespace kelt::hall::window
