/*
 * Keeps the model's events in arrival order and renders them as text in two ways. Lines formats
 * the events one by one and can leave out the owner's chores, while Moves reduces them to plays
 * and passes. Both read the stored list without changing it, so they can be called at any point in
 * a deal.
 */
#include "table/replay_trace.h"

#include <string>

namespace kelt::table {

namespace {

// Chair 2 with codes 5 and 18 gives "play 2 5,18"; with no cards it is just "play 2".
std::string PlayLine(int chair, const std::vector<std::int32_t>& cards) {
    std::string line = "play " + std::to_string(chair);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        line += (i == 0 ? " " : ",") + std::to_string(cards[i]);
    }
    return line;
}

}  // namespace

void CReplayTrace::OnTableEvent(const TableEvent& event) {
    // Stored before being passed on, so events that the next sink might trigger in turn are listed
    // after this one.
    events_.push_back(event);
    if (next_ != nullptr)
        next_->OnTableEvent(event);
}

bool CReplayTrace::IsStateChange(TableEventKind kind) {
    switch (kind) {
        case TableEventKind::StartTimer:
        case TableEventKind::StopTimer:
        case TableEventKind::PlaySound:
        case TableEventKind::Pause:
        case TableEventKind::Redraw:
        case TableEventKind::Control:
        case TableEventKind::DealCard:
            return false;
        // Kinds not listed count as state, so a new chore kind must be added above or it shows up
        // in state-only lines.
        default:
            return true;
    }
}

std::vector<std::string> CReplayTrace::Lines(bool stateOnly) const {
    std::vector<std::string> lines;
    for (const TableEvent& event : events_) {
        if (!stateOnly || IsStateChange(event.kind))
            lines.push_back(FormatTableEvent(event));
    }
    return lines;
}

std::vector<std::string> CReplayTrace::Moves() const {
    std::vector<std::string> moves;
    auto add = [&moves](std::string line, bool maybeEcho) {
        // The server may relay the own move back; it is one move, not two.
        if (maybeEcho && !moves.empty() && moves.back() == line)
            return;
        moves.push_back(std::move(line));
    };
    // Unknown until an own move with value 1 is seen; before that no relayed move is taken for an
    // echo.
    int ownChair = -1;
    for (const TableEvent& e : events_) {
        switch (e.kind) {
            case TableEventKind::OwnPlay:
                if (e.value == 1) {
                    ownChair = e.chair;
                    add(PlayLine(e.chair, e.cards), false);
                }
                break;
            case TableEventKind::OwnPass:
                if (e.value == 1) {
                    ownChair = e.chair;
                    add("pass " + std::to_string(e.chair), false);
                }
                break;
            case TableEventKind::CardsPlayed:
                add(PlayLine(e.chair, e.cards), e.chair == ownChair);
                break;
            case TableEventKind::Passed:
                add("pass " + std::to_string(e.chair), e.chair == ownChair);
                break;
            default:
                break;
        }
    }
    return moves;
}

}  // namespace kelt::table
