#pragma once

// Where everything sits on the painted table, as pure functions of the client size. Rectangles
// run left, top, right, bottom with the right and bottom edges outside, and every division
// truncates, so that the picture lines up pixel for pixel at every size.
namespace kelt::table {

struct TableRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Intersects(const TableRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    friend bool operator==(const TableRect&, const TableRect&) = default;
};

// The client size and the two values that shift the layout.
struct Layout {
    int width = 0;
    int height = 0;
    int middleOffset = 20;  // MiddleRowOffset()
    int cardSpacing = 15;   // own-hand step, 15 or 20
};

// The rows centred on the left and right edges are raised by this much; on a screen at most
// 600 pixels high they drop instead, to leave room for the own hand.
inline int MiddleRowOffset(bool smallScreen) {
    return smallScreen ? -10 : 20;
}
inline int CardSpacing(int widthFlag) {
    return widthFlag == 1 ? 20 : 15;
}

// Positions 0..4 (left, top-left, top-right, right, bottom); any other position gives an
// empty rectangle.
TableRect PlateRect(const Layout& l, int position);
TableRect HandRect(const Layout& l, int position);
TableRect PlayedRect(const Layout& l, int position);
TableRect ClockRect(const Layout& l, int position);
TableRect DeckRect(const Layout& l);
TableRect InfoBoxRect(const Layout& l);
// The status line below the deal box and the replay button: left of the top-left seat's hand
// and pile, above the left seat's plate, so that a long line wraps instead of running under
// the cards.
TableRect StatusLineRect(const Layout& l);

// Offsets of the cards inside their areas.
struct SlotOffset {
    int x = 0, y = 0;
};
SlotOffset HandSlotOffset(const Layout& l, int position, int slot, bool selected);
SlotOffset PlayedSlotOffset(int position, int slot);
SlotOffset DeckSlotOffset(int slot);
// The right-hand pile fanned the other way round: `count` cards from slot 0, right-aligned in
// the same box, each later card on the right of the one before, so every index shows.
SlotOffset ReadablePlayedSlotOffset(int position, int slot, int count);

// The view's buttons: x, y, width, height for a control id; false for an id it does not place.
struct ControlPlace {
    int x = 0, y = 0, width = 0, height = 0;
};
bool ControlRect(const Layout& l, int controlId, ControlPlace* place);

}  // namespace kelt::table
