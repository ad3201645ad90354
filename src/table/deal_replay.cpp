/*
 * Rebuilds a recorded five-chair deal move by move and words its state for display. Load copies
 * the record, fills in missing hands and plays every move once as a check; the same Apply then
 * drives Next, Seek and, through Seek, Previous. Apply builds on the state left by the moves
 * before it, so a jump starts from Reset. Load has to succeed before stepping, because the
 * steppers ignore Apply's errors.
 */
#include "table/deal_replay.h"

#include <algorithm>

#include "platform/gbk.h"
#include "rules/cards.h"
#include "table/card_names.h"
#include "table/trick_marks.h"

namespace kelt::table {

namespace {

constexpr int kChairCount = 5;

// Cards of equal strength fall back to the higher code first, so the order doesn't depend on how
// the record listed them.
void SortStrongestFirst(std::vector<std::int32_t>& cards) {
    std::stable_sort(cards.begin(), cards.end(), [](std::int32_t a, std::int32_t b) {
        return rules::CardStrength(a) != rules::CardStrength(b)
                   ? rules::CardStrength(a) > rules::CardStrength(b)
                   : a > b;
    });
}

std::string Signed(std::int32_t v) {
    return (v > 0 ? "+" : "") + std::to_string(v);
}

}  // namespace

bool CDealReplay::Load(const protocol::DealCourseReply& course, std::string* error) {
    course_ = course;
    for (int c = 0; c < kChairCount; ++c) {
        auto& dealt = dealt_[static_cast<std::size_t>(c)];
        dealt = course.hands[static_cast<std::size_t>(c)];
        const bool finished = std::find(course.finishOrder.begin(), course.finishOrder.end(), c) !=
                              course.finishOrder.end();
        // Has to be worked out before the fallback below fills dealt. A chair marked here counts
        // as holding cards even when its known ones run out, so it gets no place and still owes
        // replies.
        unknownRest_[static_cast<std::size_t>(c)] = dealt.empty() && !finished;
        if (dealt.empty()) {
            // A record kept before the deal's hands were stored: what the chair played is what
            // can be shown of its hand, and a chair that did not go out held more.
            for (const protocol::DealMove& m : course.moves) {
                if (m.chair == c) {
                    dealt.insert(dealt.end(), m.cards.begin(), m.cards.end());
                }
            }
        }
        SortStrongestFirst(dealt);
    }
    Reset();
    for (int i = 0; i < MoveCount(); ++i) {
        if (!Apply(i, error)) {
            Reset();
            return false;
        }
    }
    Reset();
    return true;
}

void CDealReplay::Reset() {
    for (int c = 0; c < kChairCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        seats_[k] = ReplaySeat{};
        seats_[k].name = platform::GbkToUtf8(course_.names[k]);
        seats_[k].hand = dealt_[k];
    }
    step_ = 0;
    leads_ = true;
    pendingReplies_ = 0;
    placesTaken_ = 0;
    partnerShown_ = -1;
}

// Expects the state after exactly `index` moves and an index inside the record; neither is checked
// here. A failure can come after some cards have left the hand, which is why Load resets before
// returning false.
bool CDealReplay::Apply(int index, std::string* error) {
    const protocol::DealMove& move = course_.moves[static_cast<std::size_t>(index)];
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = "move " + std::to_string(index + 1) + ": " + why;
        }
        return false;
    };
    if (move.chair < 0 || move.chair >= kChairCount) {
        return fail("no such chair");
    }
    ReplaySeat& seat = seats_[static_cast<std::size_t>(move.chair)];
    // Clearing waits for the next lead, so a finished trick's piles stay in view until then.
    if (leads_) {
        // A new trick: the piles and pass marks of the last one go.
        for (ReplaySeat& s : seats_) {
            s.pile.clear();
            s.passed = false;
        }
    }
    if (move.IsPass()) {
        if (leads_) {
            return fail("a pass where the chair leads");
        }
        seat.passed = true;
        // With five chairs holding cards a play sets the count to 4, and the fourth pass brings it
        // to 0, so the next move leads.
        leads_ = --pendingReplies_ <= 0;
    } else {
        for (std::int32_t code : move.cards) {
            auto it = std::find(seat.hand.begin(), seat.hand.end(), code);
            if (it == seat.hand.end()) {
                return fail("card " + std::to_string(code) + " not held");
            }
            // One copy goes per listed code, so a code listed twice has to be held twice.
            seat.hand.erase(it);
            if (code == rules::kBlackFive) {
                partnerShown_ = move.chair;
            }
        }
        seat.pile = move.cards;
        seat.passed = false;
        // Runs after the cards are gone: the first chair to empty its hand gets place 1, the next
        // 2.
        if (!Holding(move.chair) && placesTaken_ < kChairCount) {
            seat.place = ++placesTaken_;
        }
        // Each play restarts the count of replies owed, and chairs that are out owe none. If no
        // other chair holds cards, the next move leads at once.
        pendingReplies_ = 0;
        for (int c = 0; c < kChairCount; ++c) {
            pendingReplies_ += c != move.chair && Holding(c);
        }
        leads_ = pendingReplies_ == 0;
    }
    step_ = index + 1;
    return true;
}

// Moves can't be undone, so going back from step 10 to 9 means a reset and nine moves. Steps
// outside the record are clamped to its ends.
void CDealReplay::Seek(int step) {
    step = std::clamp(step, 0, MoveCount());
    Reset();
    for (int i = 0; i < step; ++i) {
        Apply(i, nullptr);  // checked when loaded
    }
}

bool CDealReplay::Next() {
    if (AtEnd()) {
        return false;
    }
    Apply(step_, nullptr);
    return true;
}

bool CDealReplay::Previous() {
    if (step_ == 0) {
        return false;
    }
    Seek(step_ - 1);
    return true;
}

bool CDealReplay::Holding(int chair) const {
    const auto k = static_cast<std::size_t>(chair);
    return !seats_[k].hand.empty() || unknownRest_[k];
}

const ReplaySeat& CDealReplay::Seat(int chair) const {
    static const ReplaySeat kNone;
    return chair >= 0 && chair < kChairCount ? seats_[static_cast<std::size_t>(chair)] : kNone;
}

int CDealReplay::ToMove() const {
    return AtEnd() ? -1 : course_.moves[static_cast<std::size_t>(step_)].chair;
}

std::string CDealReplay::NameOf(int chair) const {
    const std::string& name = Seat(chair).name;
    // Chairs count from 0 but are shown from 1: nameless chair 2 reads "3号".
    return name.empty() ? std::to_string(chair + 1) + "号" : name;
}

std::string CDealReplay::MoveText(int index) const {
    if (index < 0 || index >= MoveCount()) {
        return {};
    }
    const protocol::DealMove& m = course_.moves[static_cast<std::size_t>(index)];
    return NameOf(m.chair) + (m.IsPass() ? " 不出" : " 出 " + CardNames(m.cards));
}

std::string CDealReplay::StatusText() const {
    std::string text = "第 " + std::to_string(step_) + "/" + std::to_string(MoveCount()) + " 步";
    if (step_ == 0) {
        text += "：发牌完毕，" + NameOf(course_.banker) + " 坐庄";
    } else {
        text += "：" + MoveText(step_ - 1);
    }
    if (AtEnd()) {
        text += "。牌局结束";
    } else {
        text += "。轮到 " + NameOf(ToMove()) + (leads_ ? " 首出" : " 出牌");
    }
    return text;
}

std::vector<std::string> CDealReplay::ResultLines() const {
    std::vector<int> order;
    for (int chair : course_.finishOrder) {
        if (chair >= 0 && chair < kChairCount) {
            order.push_back(chair);
        }
    }
    // Chairs missing from the finishing order follow by number: with finishOrder {3, 0} the lines
    // run 3, 0, 1, 2, 4.
    for (int c = 0; c < kChairCount; ++c) {
        if (std::find(order.begin(), order.end(), c) == order.end()) {
            order.push_back(c);
        }
    }
    std::vector<std::string> lines;
    const int finished = static_cast<int>(course_.finishOrder.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto k = static_cast<std::size_t>(order[i]);
        std::string line = static_cast<int>(i) < finished
                               ? CTrickMarks::PlaceName(static_cast<int>(i) + 1)
                               : "未出完";
        line += "  " + NameOf(order[i]);
        // The banker's mark takes precedence. dealt_ is searched as well as partnerShown_, so the
        // other mark can appear before the card has been played.
        if (order[i] == course_.banker) {
            line += "（庄）";
        } else if (order[i] == partnerShown_ || std::find(dealt_[k].begin(), dealt_[k].end(),
                                                          rules::kBlackFive) != dealt_[k].end()) {
            line += "（黑五）";
        }
        line += "  积分 " + Signed(course_.points[k]) + "  银子 " + Signed(course_.silver[k]);
        lines.push_back(line);
    }
    return lines;
}

// Chairs stay numbered from 0 here: chair 2 playing codes 5 and 18 gives "play 2 5,18".
std::vector<std::string> CDealReplay::MoveLines() const {
    std::vector<std::string> lines;
    for (const protocol::DealMove& m : course_.moves) {
        std::string line = (m.IsPass() ? "pass " : "play ") + std::to_string(m.chair);
        for (std::size_t i = 0; i < m.cards.size(); ++i) {
            line += (i == 0 ? " " : ",") + std::to_string(m.cards[i]);
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace kelt::table
