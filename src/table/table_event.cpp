/*
 * Renders table events as one-line text for traces and logs. The event kind selects both the
 * leading word and the fields that follow, because the same members carry different things from
 * kind to kind: id may be a timer, a sound, a control, a slot or a user. Small helpers supply the
 * redraw target names and the card list. Anything that compares or parses these lines depends on
 * the exact words, field order and spacing.
 */
#include "table/table_event.h"

#include <sstream>

namespace kelt::table {

const char* TableEventName(TableEventKind kind) {
    // There is no default case, so a compiler with switch warnings can point out a kind that has
    // no name here; a value outside the list falls through to "?".
    switch (kind) {
        case TableEventKind::StartTimer:
            return "timer-start";
        case TableEventKind::StopTimer:
            return "timer-stop";
        case TableEventKind::PlaySound:
            return "sound";
        case TableEventKind::Pause:
            return "pause";
        case TableEventKind::Redraw:
            return "redraw";
        case TableEventKind::Control:
            return "control";
        case TableEventKind::DealCard:
            return "deal-card";
        case TableEventKind::AskBlackFive:
            return "ask-black-five";
        case TableEventKind::ShowResult:
            return "show-result";
        case TableEventKind::AskExitVote:
            return "ask-exit-vote";
        case TableEventKind::StartFailed:
            return "start-failed";
        case TableEventKind::DealStarted:
            return "deal";
        case TableEventKind::DealLaidOut:
            return "dealt";
        case TableEventKind::TurnChanged:
            return "turn";
        case TableEventKind::OwnTurn:
            return "own-turn";
        case TableEventKind::CardsPlayed:
            return "play";
        case TableEventKind::Passed:
            return "pass";
        case TableEventKind::HandShown:
            return "hand-shown";
        case TableEventKind::HandLaidOut:
            return "hand";
        case TableEventKind::Selection:
            return "selection";
        case TableEventKind::Seat:
            return "seat";
        case TableEventKind::SeatReady:
            return "ready";
        case TableEventKind::BlackFiveShown:
            return "black-five";
        case TableEventKind::AutoPlayIcon:
            return "auto-play-icon";
        case TableEventKind::PlayPhase:
            return "play-phase";
        case TableEventKind::AutoPlay:
            return "auto-play";
        case TableEventKind::OwnPlay:
            // Kept apart from "play", so an own move and the table's record of it can be told from
            // each other in a trace.
            return "own-play";
        case TableEventKind::OwnPass:
            return "own-pass";
        case TableEventKind::ActForChair:
            return "act-for-chair";
        case TableEventKind::Resync:
            return "resync";
        case TableEventKind::Restored:
            return "restored";
        case TableEventKind::ResultReceived:
            return "result";
        case TableEventKind::TableCleared:
            return "cleared";
        case TableEventKind::TableReset:
            return "reset";
        case TableEventKind::NoPartner:
            return "no-partner";
        case TableEventKind::ExitRequestsLeft:
            return "exit-requests-left";
    }
    return "?";
}

namespace {

// Follows the same scheme as TableEventName, with "?" for a target not listed.
const char* TargetName(RedrawTarget target) {
    switch (target) {
        case RedrawTarget::Whole:
            return "whole";
        case RedrawTarget::Plate:
            return "plate";
        case RedrawTarget::Hand:
            return "hand";
        case RedrawTarget::Played:
            return "played";
        case RedrawTarget::ClearPlayed:
            return "clear-played";
        case RedrawTarget::Clock:
            return "clock";
        case RedrawTarget::EraseClock:
            return "erase-clock";
        case RedrawTarget::InfoBox:
            return "info-box";
        case RedrawTarget::Deck:
            return "deck";
    }
    return "?";
}

void Cards(std::ostringstream& out, const std::vector<std::int32_t>& cards) {
    // The key is written even for an empty list, so " cards=" with nothing after it means no
    // cards, while its absence means the kind has no such field. Codes 5 and 18 give "
    // cards=5,18".
    out << " cards=";
    for (std::size_t i = 0; i < cards.size(); ++i) out << (i ? "," : "") << cards[i];
}

}  // namespace

std::string FormatTableEvent(const TableEvent& e) {
    std::ostringstream out;
    out << TableEventName(e.kind);
    // Fields are added after the name, each with its own leading space, so a kind without fields
    // leaves no trailing blank. A timer with id 3 and value 500 reads "timer-start id=3 ms=500".
    switch (e.kind) {
        case TableEventKind::StartTimer:
            out << " id=" << e.id << " ms=" << e.value;
            break;
        case TableEventKind::StopTimer:
            out << " id=" << e.id;
            break;
        case TableEventKind::PlaySound:
            // The flag adds a bare word instead of a key, and nothing when it is unset.
            out << " id=" << e.id << (e.flag ? " wait" : "");
            break;
        case TableEventKind::Pause:
            out << " ms=" << e.value;
            break;
        case TableEventKind::Redraw:
            out << " " << TargetName(e.target) << " pos=" << e.position;
            break;
        case TableEventKind::Control:
            // Visibility and enabling are separate: the flag chooses shown or hidden, and a value
            // of 0 adds " disabled". Id 7 with the flag set and value 0 gives "control id=7 shown
            // disabled".
            out << " id=" << e.id << (e.flag ? " shown" : " hidden")
                << (e.value ? "" : " disabled");
            break;
        case TableEventKind::DealCard:
            // This kind uses value for the deck number and id for the slot.
            out << " deck=" << e.value << " pos=" << e.position << " slot=" << e.id;
            break;
        case TableEventKind::AskExitVote:
            out << " chair=" << e.chair << " user=" << e.id << " value=" << e.value;
            break;
        case TableEventKind::Seat:
            out << " chair=" << e.chair << " user=" << e.id;
            break;
        case TableEventKind::DealStarted:
            // The chair member names the banker here, not a seat that acted.
            out << " banker=" << e.chair;
            Cards(out, e.cards);
            break;
        case TableEventKind::TurnChanged:
            // The stream has no boolalpha set, so a bool flag prints as 1 or 0.
            out << " chair=" << e.chair << " lead=" << e.flag;
            break;
        case TableEventKind::OwnTurn:
            out << " lead=" << e.flag;
            break;
        case TableEventKind::CardsPlayed:
            // The value is the number of cards the seat still holds after the play, not the number
            // played.
            out << " chair=" << e.chair << " left=" << e.value;
            Cards(out, e.cards);
            break;
        case TableEventKind::Passed:
        case TableEventKind::SeatReady:
        case TableEventKind::BlackFiveShown:
            out << " chair=" << e.chair;
            break;
        case TableEventKind::HandShown:
            out << " chair=" << e.chair;
            Cards(out, e.cards);
            break;
        case TableEventKind::HandLaidOut:
            // Identified by screen position, whereas HandShown above uses the chair; the two
            // numbers differ for the same player in general.
            out << " pos=" << e.position;
            Cards(out, e.cards);
            break;
        case TableEventKind::Selection:
            Cards(out, e.cards);
            break;
        case TableEventKind::AutoPlayIcon:
            out << " chair=" << e.chair << " on=" << e.flag;
            break;
        case TableEventKind::PlayPhase:
        case TableEventKind::AutoPlay:
            out << " on=" << e.flag;
            break;
        case TableEventKind::OwnPlay:
            // The value is the outcome of the attempt, so attempts that did not go through are
            // written too; CReplayTrace::Moves counts just those with 1.
            out << " result=" << e.value << " lead=" << e.flag;
            Cards(out, e.cards);
            break;
        case TableEventKind::OwnPass:
        case TableEventKind::Resync:
        case TableEventKind::ExitRequestsLeft:
            out << " value=" << e.value;
            break;
        case TableEventKind::ActForChair:
            // One kind covers both actions taken on behalf of a seat, and the flag tells a play
            // from a pass.
            out << " chair=" << e.chair << (e.flag ? " play" : " pass");
            break;
        case TableEventKind::Restored:
            out << " flags=" << e.value << " chair=" << e.chair;
            break;
        case TableEventKind::ResultReceived:
            // The chair is the one that went out first, and the cards member carries point changes
            // by chair instead of card codes. They are written out here because Cards would label
            // them " cards=".
            out << " flags=" << e.value << " first=" << e.chair << " points=";
            for (std::size_t i = 0; i < e.cards.size(); ++i) out << (i ? "," : "") << e.cards[i];
            break;
        // Kinds that need no detail print their name alone, such as "cleared" or "reset". A new
        // kind with fields also ends up here, and its fields stay out of the text until it gets a
        // case of its own.
        default:
            break;
    }
    return out.str();
}

}  // namespace kelt::table
