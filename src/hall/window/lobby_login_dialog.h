#pragma once

#include <QDialog>
#include <vector>

#include "lobby/wire/invitation.h"

class QCheckBox;
class QLineEdit;
class QLabel;
class QPushButton;

namespace kelt::hall::window {

// What the user gives to reach a lobby; the address and the certificate's fingerprint are
// remembered in the platform ini (section "LOBBY"), the password never.
struct LoginEntry {
    QString host;
    int port = 21300;
    QString fingerprint;
    QString name;
    QString password;
    bool registerFirst = false;
    std::int32_t roomId = 0;  // the room an invitation named; 0: none
    QString invitationCode;   // for a new account on a lobby that takes them by invitation
    // The platform's standby lobbies, from the invitation: the hall moves to one by itself.
    std::vector<lobby::wire::LobbyAddress> alternates;
};

// Log-in / register. An invitation link (pasted, or given on the command line) fills in the
// lobby's address and fingerprint, which is never typed; the user gives a name and a password.
class CLobbyLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit CLobbyLoginDialog(QWidget* parent = nullptr);

    LoginEntry Entry() const;
    void SetMessage(const QString& text);
    // Takes an invitation link as if pasted; false (the reason shown) when it is none.
    bool UseInvitation(const QString& link);
    // Keeps the address and the fingerprint (and the standby lobbies') for the next start.
    void Remember() const;

    QLineEdit* InvitationEdit() const { return invitation_; }
    QLineEdit* AddressEdit() const { return address_; }
    QLineEdit* FingerprintEdit() const { return fingerprint_; }
    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QCheckBox* RegisterBox() const { return register_; }
    QPushButton* AcceptButton() const { return accept_; }
    QLabel* Message() const { return message_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void InvitationEdited(const QString& text);

    QLineEdit* invitation_;
    QLineEdit* address_;
    QLineEdit* fingerprint_;
    QLineEdit* name_;
    QLineEdit* password_;
    QCheckBox* register_;
    QPushButton* accept_;
    QLabel* message_;
    bool invitationOk_ = false;
    std::int32_t roomId_ = 0;
    QString code_;
    std::vector<lobby::wire::LobbyAddress> alternates_;
};

}  // namespace kelt::hall::window
