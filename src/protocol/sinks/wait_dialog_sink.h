#pragma once

#include <string>

namespace kelt::protocol {

class IWaitDialog {
public:
    virtual ~IWaitDialog() = default;
    // seconds > 0: hides itself after that many seconds; 0: stays until hidden.
    virtual void Show(const std::string& text, int seconds) = 0;
    virtual void Hide() = 0;
};

}  // namespace kelt::protocol
