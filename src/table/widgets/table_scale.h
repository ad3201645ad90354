#pragma once

// How much larger than the classic layout the table is drawn. The classic geometry was made
// for a table of about kReferenceWidth x kReferenceHeight; a larger table is drawn as that
// geometry of a smaller table, magnified, so that cards, plates and gaps grow together.
namespace kelt::table {

inline constexpr int kReferenceWidth = 800;
inline constexpr int kReferenceHeight = 600;
// The magnification moves in steps of 1/kScaleSteps, so that a window resized by a few
// pixels keeps its card size.
inline constexpr int kScaleSteps = 20;

enum class CardSizeMode { Auto, Classic };

// 1.0 up to the reference size (and always in Classic mode); beyond it the largest step
// that keeps the whole reference layout inside the client.
double TableScale(int clientWidth, int clientHeight, CardSizeMode mode);

// The client size in the classic geometry's units: what the layout formulas are given.
struct ScaledSize {
    int width = 0;
    int height = 0;
};
ScaledSize LayoutSize(int clientWidth, int clientHeight, double scale);

}  // namespace kelt::table
