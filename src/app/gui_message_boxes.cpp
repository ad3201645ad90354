/*
 * Turns the session's message records into game message boxes and shows them over whatever window
 * the owner function returns at that moment. Modeless boxes are remembered so that they can be
 * dismissed together later.
 */
#include "app/gui_message_boxes.h"

#include "ui/game_message_box.h"

namespace kelt::app {

namespace {

ui::TimedMessage ToBox(const protocol::TimedMessage& message) {
    ui::TimedMessage box;
    box.text = QString::fromStdString(message.text);
    box.okCaption = QString::fromStdString(message.okCaption);
    box.cancelCaption = QString::fromStdString(message.cancelCaption);
    box.countdown = message.seconds;
    box.style = message.style;
    box.extraHeight = message.extraHeight;
    return box;
}

}  // namespace

int CGuiMessageBoxes::ShowTimedMessage(const protocol::TimedMessage& message) {
    ui::TimedMessage box = ToBox(message);
    return ui::ShowTimedMessage(m_owner(), m_caption, box);
}

void CGuiMessageBoxes::ShowTimedMessageModeless(const protocol::TimedMessage& message) {
    // A box that has ended leaves a null pointer behind; dropping those first keeps the list from
    // growing with each message.
    std::erase_if(m_modeless, [](const QPointer<ui::CGameMessageBox>& box) { return !box; });
    m_modeless.emplace_back(ui::ShowTimedMessageModeless(m_owner(), m_caption, ToBox(message)));
}

void CGuiMessageBoxes::DismissModeless() {
    for (const QPointer<ui::CGameMessageBox>& box : m_modeless) {
        // Null when the box has already ended by itself.
        if (box) {
            box->Dismiss();
        }
    }
    m_modeless.clear();
}

}  // namespace kelt::app
