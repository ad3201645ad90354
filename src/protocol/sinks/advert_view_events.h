#pragma once

namespace kelt::protocol {

// The advert pane: after entering it loads its page (built from the room record).
class IAdvertView {
public:
    virtual ~IAdvertView() = default;
    virtual void OnTableEntered() = 0;
};

}  // namespace kelt::protocol
