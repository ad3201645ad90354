#pragma once

// The clock of a deal as every client shows it. The server keeps the same durations, so that it
// never closes a window earlier than a client does nor acts for a player whose clock still runs.

namespace kelt::rules {

// The deal animation: 52 cards, one every 50 ms.
inline constexpr int kDealCardIntervalMs = 50;
inline constexpr int kDealAnimationMs = 52 * kDealCardIntervalMs;
// After the animation the black-five holder has this long to show it; then the play begins.
inline constexpr int kBlackFiveWaitMs = 10000;
// From the deal start to the end of the black-five window.
inline constexpr int kBlackFiveWindowMs = kDealAnimationMs + kBlackFiveWaitMs;
// The banker's first turn counts from the deal start and is longer by the black-five wait.
inline constexpr int kFirstTurnExtraSeconds = kBlackFiveWaitMs / 1000;

}  // namespace kelt::rules
