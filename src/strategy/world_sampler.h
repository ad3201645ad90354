#pragma once

// Deals the cards a chair has not seen to the other chairs, in agreement with what it saw: each
// chair gets as many cards as it holds, cards already played stay out, and the black five goes
// to the chair that showed it. Every such deal is equally likely.

#include <optional>
#include <random>

#include "strategy/deal_state.h"
#include "strategy/deal_view.h"

namespace kelt::strategy {

// Nothing when the view does not add up (a hand count that the unseen cards cannot fill).
std::optional<CDealState> SampleWorld(const DealView& view, std::mt19937_64& random);

// The sides as a world settles them: the black five's holder at the deal's start.
int PartnerInWorld(const DealView& view, int blackFiveHolder);

}  // namespace kelt::strategy
