#pragma once

#include "protocol/sinks/wait_dialog_sink.h"

namespace kelt::ui {
class CWaitDialog;
}

namespace kelt::app {

// The session's wait dialog: the UI thread's CWaitDialog.
class CGuiWaitDialog : public protocol::IWaitDialog {
public:
    explicit CGuiWaitDialog(ui::CWaitDialog& dialog) : m_dialog(dialog) {}
    void Show(const std::string& text, int seconds) override;
    void Hide() override;

private:
    ui::CWaitDialog& m_dialog;
};

}  // namespace kelt::app
