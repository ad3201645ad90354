/*
 * Turns the client size, the middle offset and the card spacing into places for the seats' plates,
 * hands, piles and clocks, the deck, the text boxes and the view's buttons. No state is kept, so
 * places have to be asked for again once the layout changes. The slot functions give offsets
 * inside an area rather than client coordinates. Some places derive from others: the clock follows
 * a plate or the own hand, and the info box and status line end short of the top-left seat, so
 * moving a seat moves these too.
 */
#include "table/widgets/table_geometry.h"

#include <algorithm>

namespace kelt::table {
namespace {

TableRect Sized(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

}  // namespace

TableRect PlateRect(const Layout& l, int position) {
    const int w = l.width, h = l.height, m = l.middleOffset;
    // Two plates of 220 share the width with three equal gaps. At w = 1000, q is 186, so the
    // plates cover 186..406 and 592..812 and the pixels lost to truncation end up in the
    // right-hand gap.
    const int q = (w - 440) / 3;
    switch (position) {
        case 0:
            return Sized(0, h / 2 - 110 - m, 24, 220);
        case 1:
            return {q, 0, q + 220, 24};
        case 2:
            return Sized(220 + 2 * q, 0, 220, 24);
        case 3:
            return Sized(w - 24, h / 2 - 110 - m, 24, 220);
        case 4:
            return {w / 2 - 110, h - 24, w / 2 + 110, h};
        default:
            return {};
    }
}

TableRect HandRect(const Layout& l, int position) {
    const int w = l.width, h = l.height, m = l.middleOffset;
    const int d = (w - 340) / 3;
    // Ten steps plus one whole card of 71: 221 at spacing 15, 271 at 20. The right edge below is
    // left + e, not w / 2 + e / 2, which would lose a pixel of an odd width.
    const int e = 10 * l.cardSpacing + 71;
    switch (position) {
        case 0:
            return {24, h / 2 - m - 85, 92, h / 2 - m + 85};
        case 1:
            return {d, 24, d + 170, 92};
        case 2:
            return {2 * d + 170, 24, 2 * d + 340, 92};
        case 3:
            return {w - 92, h / 2 - m - 85, w - 24, h / 2 - m + 85};
        case 4:
            // The height of 110 is the 96 of a played pile plus the 14 by which HandSlotOffset
            // lifts a selected card.
            return {w / 2 - e / 2, h - 134, w / 2 - e / 2 + e, h - 24};
        default:
            return {};
    }
}

TableRect PlayedRect(const Layout& l, int position) {
    const int w = l.width, h = l.height, m = l.middleOffset;
    // A pile is 211 wide: ten steps of 14 plus a card of 71, so PlayedSlotOffset fits slots 0..10
    // exactly.
    const int p = (w - 422) / 3;
    switch (position) {
        case 0:
            return {102, h / 2 - m - 48, 313, h / 2 - m + 48};
        case 1:
            return {p, 102, p + 211, 198};
        case 2:
            return {p * 2 + 211, 102, p * 2 + 422, 198};
        case 3:
            return {w - 313, h / 2 - m - 48, w - 102, h / 2 - m + 48};
        case 4:
            return {w / 2 - 105, h - 242, w / 2 + 106, h - 146};
        default:
            return {};
    }
}

TableRect ClockRect(const Layout& l, int position) {
    const int w = l.width, h = l.height, m = l.middleOffset;
    switch (position) {
        case 0:
            return {102, h / 2 - m - 12, 132, h / 2 - m + 12};
        case 1:
        case 2: {
            // Centres the 30-wide clock under the 220-wide plate: 95 + 30 + 95.
            const int left = PlateRect(l, position).left + 95;
            return {left, 102, left + 30, 126};
        }
        case 3:
            return {w - 132, h / 2 - m - 12, w - 102, h / 2 - m + 12};
        case 4: {
            // Right of the own hand, level with its cards, where the eye already is.
            const TableRect hand = HandRect(l, 4);
            return {hand.right + 8, h - 90, hand.right + 38, h - 66};
        }
        default:
            return {};
    }
}

TableRect DeckRect(const Layout& l) {
    const int w = l.width, h = l.height, m = l.middleOffset;
    // Matches DeckSlotOffset: 108 leaves 50 beyond the second stack's offset of 58, and 93 leaves
    // 69 beyond the deepest step of 24.
    return {w / 2 - 54, h / 2 - m - 46, w / 2 + 54, h / 2 - m + 47};
}

TableRect InfoBoxRect(const Layout& l) {
    // As wide as the classic box where the top-left seat leaves room; the banker's name is
    // cut short before it runs under that seat's plate or cards.
    constexpr int kClassicWidth = 163, kMinWidth = 90;
    const int right = std::min(PlateRect(l, 1).left, HandRect(l, 1).left) - 2;
    // At w = 800 the plate starts at 120, so the box ends at 118; at w = 1000 the 184 available is
    // cut to 163.
    return {0, 0, std::clamp(right, kMinWidth, kClassicWidth), 50};
}

TableRect StatusLineRect(const Layout& l) {
    constexpr int kLeft = 2, kTop = 80, kMinWidth = 60, kMinHeight = 48;
    const int right = std::min(HandRect(l, 1).left, PlayedRect(l, 1).left) - 4;
    const int bottom = PlateRect(l, 0).top - 4;
    // The minimums keep the rectangle from turning inside out on a small table, where right or
    // bottom could fall below left or top.
    return {kLeft, kTop, std::max(right, kLeft + kMinWidth), std::max(bottom, kTop + kMinHeight)};
}

SlotOffset HandSlotOffset(const Layout& l, int position, int slot, bool selected) {
    switch (position) {
        case 0:
            return {0, 12 * slot};
        case 1:
        case 2:
            // The top and right seats run backwards: slot 0 lies at 120 and slot 10 at 0.
            return {12 * (10 - slot), 0};
        case 3:
            return {0, 12 * (10 - slot)};
        case 4:
            return {slot * l.cardSpacing, selected ? 0 : 14};
        default:
            return {};
    }
}

SlotOffset PlayedSlotOffset(int position, int slot) {
    // The right seat's pile grows leftwards from its right edge, slot 0 at 140 and slot 10 at 0.
    return {position == 3 ? 140 - 14 * slot : 14 * slot, 0};
}

SlotOffset ReadablePlayedSlotOffset(int position, int slot, int count) {
    if (position != 3)
        return PlayedSlotOffset(position, slot);
    // The last card lands at 140 whatever the count: three cards go to 112, 126 and 140. Eleven
    // start at 0; more would start left of the box.
    return {140 - 14 * (count - 1) + 14 * slot, 0};
}

SlotOffset DeckSlotOffset(int slot) {
    // Two stacks of 26. The halving truncates, so neighbours share a height: slots 0 and 1 at 0, 2
    // and 3 at 2, up to 24 for slot 25; slot 26 starts the second stack at the top.
    return {slot < 26 ? 0 : 58, 2 * ((slot % 26) / 2)};
}

bool ControlRect(const Layout& l, int controlId, ControlPlace* place) {
    const int w = l.width, h = l.height, a = w / 2;
    ControlPlace c;
    switch (controlId) {
        case 1046:
            c = {a - 40, h - 184, 71, 30};
            break;
        case 1049:
            c = {a - 90, h - 184, 71, 30};
            break;
        case 1048:
            c = {a + 10, h - 184, 71, 30};
            break;
        case 1072:
        case 1073:
            c = {0, h - 28, 61, 28};
            break;
        case 1056:
            c = {0, h - 24, 80, 24};
            break;
        case 1068:
        case 1069:
        case 1070:
        case 1071:
            // Four squares in id order, the last one flush with the right edge.
            c = {w - 96 + 24 * (controlId - 1068), h - 24, 24, 24};
            break;
        case 1074:
            c = {a - 90, h - 284, 183, 25};
            break;
        case 1090:  // hint, right of the play button
            c = {a + 90, h - 184, 71, 30};
            break;
        case 1091:  // why the selection cannot be played: above the buttons, centred on them
            c = {a - 110, h - 214, 220, 24};
            break;
        case 1092:  // the black-five decision's countdown, right of its picture
            c = {a + 97, h - 284, 44, 25};
            break;
        case 1093:  // why auto-play came on: left of the own hand, above the card counter
            // Starting at 4 and 16 narrower than the hand's left edge, it stops 12 short of the
            // cards, unless the minimum of 100 applies.
            c = {4, h - 134, std::max(100, HandRect(l, 4).left - 16), 44};
            break;
        default:
            return false;
    }
    *place = c;
    return true;
}

}  // namespace kelt::table
