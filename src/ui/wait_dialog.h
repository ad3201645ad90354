#pragma once

#include <QDialog>
#include <QPixmap>
#include <string>

class QLabel;

namespace kelt::ui {

class CWaitBar;

// The small modeless dialog that tells the user what the client waits for (connecting, opening
// a page, entering the table). It keeps animating because the UI thread never blocks on it.
class CWaitDialog : public QDialog {
    Q_OBJECT
public:
    explicit CWaitDialog(QWidget* parent = nullptr);
    ~CWaitDialog() override;

    // Shows `text`; with `hideAfterSeconds` > 0 the dialog hides itself after that time.
    void ShowText(const QString& text, int hideAfterSeconds = 0);
    void HideDialog();
    // The skin changed: background picture "CommDlgBK" and the bar's colours of that skin.
    void OnSkinChanged(const std::string& skinIniPath);

    QString Text() const;
    CWaitBar* Bar() const { return m_bar; }
    bool HasBackground() const { return !m_background.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void StopHideTimer();

    std::string m_skinPath;
    QPixmap m_background;
    QLabel* m_text;
    CWaitBar* m_bar;
    int m_hideTimerId = 0;
};

}  // namespace kelt::ui
