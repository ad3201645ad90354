#pragma once

namespace kelt::ui {

// A pane that takes its values from the current skin (pictures, colours) when the frame
// applies the skin: after the panes are created and after every switch.
class ISkinnedPane {
public:
    virtual ~ISkinnedPane() = default;
    virtual void ApplySkin() = 0;
};

}  // namespace kelt::ui
