#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace kelt::table {

// Asking the other players for leave during a running deal (dialog 269): a reason, then
// "请求退出(n)" sends the request, "我要强退" leaves at once, "继续游戏" stays.
class CExitRequestDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRequested = 1;
    static constexpr int kContinue = 2;
    static constexpr int kForce = 1088;
    // The reason box holds 60 GBK bytes (30 Chinese characters, as its text promises).
    static constexpr int kReasonBytes = 60;

    // requestsLeft: exit requests still allowed in this deal; askExit sends the reason (UTF-8).
    CExitRequestDlg(int requestsLeft, std::function<bool(const std::string&)> askExit,
                    QWidget* parent = nullptr);

    int RequestsLeft() const { return left_; }
    QPushButton* RequestButton() const { return request_; }
    QPushButton* ForceButton() const { return force_; }
    QPushButton* ContinueButton() const { return continue_; }
    QLineEdit* ReasonBox() const { return reason_; }

private:
    void OnRequest();

    int left_;
    std::function<bool(const std::string&)> askExit_;
    QLineEdit* reason_;
    QPushButton* request_;
    QPushButton* force_;
    QPushButton* continue_;
};

}  // namespace kelt::table
