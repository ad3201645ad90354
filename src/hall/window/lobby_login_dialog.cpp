/*
 * Asks for what a login needs and hands it over as a LoginEntry, read afresh from the fields at
 * each call. OK closes the dialog without checking anything; the caller tries the entry, then
 * either shows the reason with SetMessage and runs the same dialog again, fields still filled, or
 * calls Remember. The constructor reads back what Remember wrote to the ini.
 */
#include "hall/window/lobby_login_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/folders.h"
#include "platform/profile.h"
#include "ui/plain_text.h"

namespace kelt::hall::window {

CLobbyLoginDialog::CLobbyLoginDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("登录大厅"));
    const std::string ini = platform::GetPlatformIniPath();
    // Without a stored address the dialog offers a lobby on this machine, at the same port that
    // Entry falls back to.
    address_ = new QLineEdit(QString::fromStdString(
        platform::GetPrivateProfileString("LOBBY", "Address", "127.0.0.1:21300", ini)));
    fingerprint_ = new QLineEdit(
        QString::fromStdString(platform::GetPrivateProfileString("LOBBY", "Fingerprint", "", ini)));
    name_ = new QLineEdit;
    name_->setObjectName("name");
    password_ = new QLineEdit;
    password_->setEchoMode(QLineEdit::Password);
    register_ = new QCheckBox(QStringLiteral("注册新用户"));
    message_ = ui::NewPlainLabel(QString(), nullptr);  // the lobby's answers
    message_->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("大厅地址"), address_);
    form->addRow(QStringLiteral("证书指纹"), fingerprint_);
    form->addRow(QStringLiteral("用户名"), name_);
    form->addRow(QStringLiteral("密码"), password_);
    form->addRow(QString(), register_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(message_);
    layout->addWidget(buttons);
}

LoginEntry CLobbyLoginDialog::Entry() const {
    LoginEntry e;
    const QString address = address_->text().trimmed();
    // The last colon splits off the port, and something must stand before it. "example:2200" gives
    // port 2200, plain "example" gives 21300, and a port that is not a number becomes 0.
    const int colon = address.lastIndexOf(':');
    e.host = colon > 0 ? address.left(colon) : address;
    e.port = colon > 0 ? address.mid(colon + 1).toInt() : 21300;
    e.fingerprint = fingerprint_->text().trimmed();
    e.name = name_->text().trimmed();
    // Unlike the other fields the password is not trimmed, as spaces at its ends may belong to it.
    e.password = password_->text();
    e.registerFirst = register_->isChecked();
    return e;
}

void CLobbyLoginDialog::SetMessage(const QString& text) {
    message_->setText(text);
}

void CLobbyLoginDialog::Remember() const {
    const std::string ini = platform::GetPlatformIniPath();
    // Stores the trimmed text as typed, not the split host and port, so the field shows the same
    // address next time.
    platform::WritePrivateProfileString("LOBBY", "Address",
                                        address_->text().trimmed().toStdString(), ini);
    platform::WritePrivateProfileString("LOBBY", "Fingerprint",
                                        fingerprint_->text().trimmed().toStdString(), ini);
}

}  // namespace kelt::hall::window
