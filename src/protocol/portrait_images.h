#pragma once

#include <cstdint>

namespace kelt::protocol {

// The two portrait image lists (32x32 and 16x16, same indexes) live in the widget layer.
class IPortraitImages {
public:
    virtual ~IPortraitImages() = default;
    // Adds the portrait picture of `portraitId` (or the default portrait when its file is
    // missing or does not load) to both lists; returns its index, -1 when nothing was added.
    virtual int AddPortraitImage(std::int32_t portraitId) = 0;
};

}  // namespace kelt::protocol
