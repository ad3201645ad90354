#pragma once

namespace kelt::shell {

// The frame's pane sizes in logical pixels: the table view column is 13/18 of the screen
// width; the right column stacks operate 50, advert 148, player list 136 (small screen) or
// 232, and the chat taking the rest.
struct FramePaneSizes {
    int tableWidth = 0;
    int operateHeight = 50;
    int advertHeight = 148;
    int playerListHeight = 232;
};

constexpr FramePaneSizes ComputeFramePaneSizes(int screenWidth, bool smallScreen) {
    FramePaneSizes sizes;
    sizes.tableWidth = screenWidth * 13 / 18;
    sizes.playerListHeight = smallScreen ? 136 : 232;
    return sizes;
}

}  // namespace kelt::shell
