#pragma once

// How large the table is drawn. The classic geometry was made for a table of about
// kReferenceWidth x kReferenceHeight; a larger table is drawn as that geometry of a smaller
// table, magnified, so that cards, plates and gaps grow together. Below kMinimumWidth x
// kMinimumHeight the classic seats, piles and buttons would run into each other, so a smaller
// table is drawn as the minimum layout, shrunk.
namespace kelt::table {

inline constexpr int kReferenceWidth = 800;
inline constexpr int kReferenceHeight = 600;
inline constexpr int kMinimumWidth = 720;
inline constexpr int kMinimumHeight = 560;
// The classic size keeps the table within this area, centred in a larger client.
inline constexpr int kClassicMaxWidth = 1024;
inline constexpr int kClassicMaxHeight = 768;
// The magnification moves in steps of 1/kScaleSteps, so that a window resized by a few
// pixels keeps its card size; it never goes below kMinimumSteps.
inline constexpr int kScaleSteps = 20;
inline constexpr int kMinimumSteps = 8;

enum class CardSizeMode { Auto, Classic };

// Below the minimum size the largest step that fits the minimum layout into the client; 1.0 up
// to the reference size (and always in Classic mode); beyond it the largest step that keeps
// the whole reference layout inside the client.
double TableScale(int clientWidth, int clientHeight, CardSizeMode mode);

// The client size in the classic geometry's units: what the layout formulas are given.
struct ScaledSize {
    int width = 0;
    int height = 0;
};
ScaledSize LayoutSize(int clientWidth, int clientHeight, double scale);

// Where the table lies in the client: the layout's size and its top-left corner in client
// pixels (non-zero only for a classic table centred in a larger client).
struct TableFrame {
    double scale = 1.0;
    ScaledSize layout;
    int originX = 0;
    int originY = 0;
};
TableFrame FrameFor(int clientWidth, int clientHeight, CardSizeMode mode);

}  // namespace kelt::table
