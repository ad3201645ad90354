#pragma once

#include <string>

namespace kelt::protocol {

// The chat pane as the session sees it. Lines are finished chat markup in UTF-8; the session
// formats every line of the table's events, the pane only shows them.
class IChatLines {
public:
    virtual ~IChatLines() = default;
    virtual void AppendChat(const std::string& markup) = 0;
    // A notice the frame downloaded from the room's notice host: the one text whose links
    // work. Known by where it came from, never by its text. Without a chat pane it is dropped.
    virtual void ShowNotice(const std::string& /*text*/) {}
    // The table was entered: the pane shows its input box (the welcome line comes separately).
    virtual void OnTableEntered() {}
};

}  // namespace kelt::protocol
