#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "protocol/sinks/message_boxes.h"
#include "ui/game_message_box.h"

namespace kelt::app {

// The session's timed message boxes as game message boxes over the main window, titled
// with the launch caption.
class CGuiMessageBoxes : public protocol::IMessageBoxes {
public:
    using OwnerFn = std::function<QWidget*()>;
    CGuiMessageBoxes(OwnerFn owner, QString caption)
        : m_owner(std::move(owner)), m_caption(std::move(caption)) {}

    int ShowTimedMessage(const protocol::TimedMessage& message) override;
    void ShowTimedMessageModeless(const protocol::TimedMessage& message) override;
    void DismissModeless() override;

private:
    OwnerFn m_owner;
    QString m_caption;
    std::vector<QPointer<ui::CGameMessageBox>> m_modeless;  // deleted when they end
};

}  // namespace kelt::app
