#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kelt::hall::window {

// The invitation link of the lobby, to copy and send to a friend.
class CInvitationDialog : public QDialog {
    Q_OBJECT
public:
    explicit CInvitationDialog(const QString& link, QWidget* parent = nullptr);

    QLineEdit* LinkEdit() const { return link_; }
    QPushButton* CopyButton() const { return copy_; }

private:
    QLineEdit* link_;
    QPushButton* copy_;
};

}  // namespace kelt::hall::window
