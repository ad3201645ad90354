#include "app/gui_wait_dialog.h"

#include "ui/wait_dialog.h"

namespace kelt::app {

void CGuiWaitDialog::Show(const std::string& text, int seconds) {
    m_dialog.ShowText(QString::fromStdString(text), seconds);
    m_dialog.repaint();  // painted now: the caller may block in a request right after
}

void CGuiWaitDialog::Hide() {
    m_dialog.HideDialog();
}

}  // namespace kelt::app
