#pragma once

#include <string>

#include "platform/process.h"

namespace kelt::test {

// A private Xvfb X server on the first free display from :120 on, for tests that need a
// real X server (real input events, a window manager-free screen). Ends with the object.
class CXvfbDisplay {
public:
    CXvfbDisplay() = default;
    ~CXvfbDisplay();
    CXvfbDisplay(const CXvfbDisplay&) = delete;
    CXvfbDisplay& operator=(const CXvfbDisplay&) = delete;

    // False with the reason when Xvfb is not installed or no display came up in time.
    bool Start(std::string* why);
    // ":N", the value for DISPLAY.
    const std::string& Name() const { return name_; }

private:
    platform::CProcess server_;
    std::string name_;
};

// Looks a program up in PATH; empty when it is not there.
std::string FindProgram(const std::string& name);

// Set by the Xvfb test main: empty when the tests run on their own Xvfb display, else why not.
const std::string& XvfbMissingReason();

}  // namespace kelt::test
