/*
 * A modal question with three ways out, each ending the dialog with its own result code. The typed
 * reason is held to a byte limit while it is being entered, and goes to the supplied callback when
 * the player sends the request. The count of remaining requests is lowered here, so the caller
 * should read it back after the dialog closes.
 */
#include "table/widgets/exit_request_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "platform/gbk.h"

namespace kelt::table {

CExitRequestDlg::CExitRequestDlg(int requestsLeft, std::function<bool(const std::string&)> askExit,
                                 QWidget* parent)
    : QDialog(parent), left_(requestsLeft), askExit_(std::move(askExit)) {
    setWindowTitle(QStringLiteral("请求退出"));
    QFont f(QStringLiteral("宋体"));
    f.setPointSize(10);
    setFont(f);
    auto* text = new QLabel(QStringLiteral("游戏还没有结束，强退操作将扣除大量的积分。输入理由请求"
                                           "其他玩家同意。（最多30个汉字，每局最多请求2次）"),
                            this);
    text->setWordWrap(true);
    reason_ = new QLineEdit(this);
    reason_->setObjectName(QStringLiteral("edit1087"));
    reason_->setAccessibleName(QStringLiteral("退出理由"));
    // This limit counts characters, not bytes, so it suffices for plain ASCII only: 60 Chinese
    // characters would pass it with 120 bytes. The handler below does the byte count.
    reason_->setMaxLength(kReasonBytes);
    // The limit is in GBK bytes, as the server and the other players count them: a Chinese
    // character takes two.
    connect(reason_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        const std::string gbk = kelt::platform::Utf8ToGbk(typed.toStdString());
        if (gbk.size() > static_cast<std::size_t>(kReasonBytes)) {
            // Without the blocker setText would emit textChanged and enter this handler again.
            const QSignalBlocker block(reason_);
            reason_->setText(QString::fromStdString(
                kelt::platform::GbkToUtf8(kelt::platform::CutGbk(gbk, kReasonBytes))));
        }
    });
    request_ = new QPushButton(QStringLiteral("请求退出(%1)").arg(left_), this);
    request_->setDefault(true);
    request_->setEnabled(left_ > 0);
    force_ = new QPushButton(QStringLiteral("我要强退"), this);
    continue_ = new QPushButton(QStringLiteral("继续游戏"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(request_);
    buttons->addWidget(force_);
    buttons->addWidget(continue_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(reason_);
    layout->addLayout(buttons);
    setFixedWidth(360);
    // The request result, 1, has the same value as QDialog::Accepted. Escape or closing the window
    // ends with QDialog::Rejected, 0, which is none of the three codes.
    connect(request_, &QPushButton::clicked, this, [this] { OnRequest(); });
    connect(force_, &QPushButton::clicked, this, [this] { done(kForce); });
    connect(continue_, &QPushButton::clicked, this, [this] { done(kContinue); });
}

// The count goes down before done(), so it is already current when exec() returns. The callback's
// result does not influence the outcome.
void CExitRequestDlg::OnRequest() {
    if (left_ <= 0) {
        return;
    }
    // A failed request still uses up one of the deal's requests; nothing is shown.
    if (askExit_) {
        askExit_(reason_->text().toStdString());
    }
    --left_;
    done(kRequested);
}

}  // namespace kelt::table
