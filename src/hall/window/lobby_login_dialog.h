#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QLabel;

namespace kelt::hall::window {

// What the user types to reach a lobby; the address and the certificate's fingerprint are
// remembered in the platform ini (section "LOBBY"), the password never.
struct LoginEntry {
    QString host;
    int port = 21300;
    QString fingerprint;
    QString name;
    QString password;
    bool registerFirst = false;
};

// Log-in / register: the lobby's address and fingerprint, name and password.
class CLobbyLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit CLobbyLoginDialog(QWidget* parent = nullptr);

    LoginEntry Entry() const;
    void SetMessage(const QString& text);
    // Keeps the address and the fingerprint for the next start.
    void Remember() const;

    QLineEdit* AddressEdit() const { return address_; }
    QLineEdit* FingerprintEdit() const { return fingerprint_; }
    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QCheckBox* RegisterBox() const { return register_; }

private:
    QLineEdit* address_;
    QLineEdit* fingerprint_;
    QLineEdit* name_;
    QLineEdit* password_;
    QCheckBox* register_;
    QLabel* message_;
};

}  // namespace kelt::hall::window
