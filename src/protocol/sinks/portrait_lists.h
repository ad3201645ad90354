#pragma once

#include <cstdint>

namespace kelt::protocol {

// The two portrait image lists (32x32 and 16x16, same indexes), kept by the widget layer
// (panels::CPortraitImages).
class IPortraitLists {
public:
    virtual ~IPortraitLists() = default;
    // Adds the portrait picture of `portraitId` (or the default portrait when its file is
    // missing or does not load) to both lists; returns its index, -1 when nothing was added.
    virtual int AddPortraitImage(std::int32_t portraitId) = 0;
};

}  // namespace kelt::protocol
