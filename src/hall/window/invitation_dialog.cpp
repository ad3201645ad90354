/*
 * Shows a finished invitation link in a read-only field and copies it to the clipboard on request.
 * The link is fixed when the dialog is made.
 */
#include "hall/window/invitation_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/plain_text.h"

namespace kelt::hall::window {

CInvitationDialog::CInvitationDialog(const QString& link, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("邀请朋友"));
    setMinimumWidth(640);
    auto* hint = ui::NewPlainLabel(
        QStringLiteral("把这个链接发给朋友。他装好 kelt 后点开链接（或粘贴到登录窗口），"
                       "只需填用户名和密码。"),
        nullptr);
    hint->setWordWrap(true);
    link_ = new QLineEdit(link);
    link_->setReadOnly(true);
    // A long link then shows its beginning instead of its end.
    link_->setCursorPosition(0);
    auto* buttons = new QDialogButtonBox;
    // A button with ActionRole does not close the dialog, so the user sees the changed label after
    // copying; 关闭 has RejectRole and ends it through reject().
    copy_ = buttons->addButton(QStringLiteral("复制链接"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    connect(copy_, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(link_->text());
        copy_->setText(QStringLiteral("已复制"));
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(link_);
    layout->addWidget(buttons);
}

}  // namespace kelt::hall::window
