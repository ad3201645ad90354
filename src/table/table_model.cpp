#include "table/table_model.h"

#include <utility>

#include "table/play_rules.h"

namespace kelt::table {

CTableModel::CTableModel(ITableEventSink& sink, ITableRequests& requests, IRoundStatus& status)
    : sink_(sink), requests_(requests), status_(status) {}

void CTableModel::Emit(TableEvent event) {
    sink_.OnTableEvent(event);
}

void CTableModel::Sound(int id, bool wait) {
    Emit(TableEvent::Of(TableEventKind::PlaySound).WithId(id).WithFlag(wait));
}

void CTableModel::Redraw(RedrawTarget target, int position) {
    // A chair outside 0..4 has no position: nothing of it is on the screen.
    const bool needsPosition = target != RedrawTarget::Whole && target != RedrawTarget::InfoBox &&
                               target != RedrawTarget::Deck;
    if (needsPosition && (position < 0 || position >= kSeatCount))
        return;
    Emit(TableEvent::Of(TableEventKind::Redraw).WithPosition(position).WithTarget(target));
}

void CTableModel::StartTimer(int id, int ms) {
    Emit(TableEvent::Of(TableEventKind::StartTimer).WithId(id).WithValue(ms));
}

void CTableModel::StopTimer(int id) {
    Emit(TableEvent::Of(TableEventKind::StopTimer).WithId(id));
}

void CTableModel::SetControl(bool TableControls::*field, int id, bool shown, bool enabled) {
    if (controls_.*field == shown)
        return;
    controls_.*field = shown;
    Emit(TableEvent::Of(TableEventKind::Control)
             .WithId(id)
             .WithValue(enabled ? 1 : 0)
             .WithFlag(shown));
}

void CTableModel::SetPlayButtonEnabled(bool enabled) {
    if (controls_.playEnabled == enabled)
        return;
    controls_.playEnabled = enabled;
    if (controls_.playShown) {
        Emit(TableEvent::Of(TableEventKind::Control)
                 .WithId(kPlayButton)
                 .WithValue(enabled)
                 .WithFlag(true));
    }
}

void CTableModel::SetIdentity(int ownChair, bool watching) {
    ownChair_ = ownChair;
    watching_ = watching;
}

int CTableModel::PositionOf(int chair) const {
    return ChairToPosition(ownChair_, chair);
}

int CTableModel::ChairAt(int position) const {
    return PositionToChair(ownChair_, position);
}

void CTableModel::SetExitRequestsLeft(int left) {
    exitRequestsLeft_ = left;
    Emit(TableEvent::Of(TableEventKind::ExitRequestsLeft).WithValue(left));
}

void CTableModel::FillSeat(int chair, std::int32_t userId, const std::string& name) {
    SeatRecord* seat = seats_.MutableSeat(PositionOf(chair));
    if (seat == nullptr)
        return;
    seat->chair = chair;
    seat->userId = userId;
    seat->name = name;
    Emit(TableEvent::Of(TableEventKind::Seat).WithChair(chair).WithId(userId).WithText(name));
}

void CTableModel::OnSeatTaken(int chair, std::int32_t userId, const std::string& name) {
    const int position = PositionOf(chair);
    SeatRecord* seat = seats_.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->chair = chair;
    seat->userId = userId;
    seat->name = name;
    if (noStartButton_)
        seat->ready = true;
    Emit(TableEvent::Of(TableEventKind::Seat).WithChair(chair).WithId(userId).WithText(name));
    Redraw(RedrawTarget::Plate, position);
}

void CTableModel::OnSeatLeft(int chair) {
    const int position = PositionOf(chair);
    SeatRecord* seat = seats_.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->userId = 0;
    seat->name.clear();
    // Whoever sits down next has not pressed start.
    readySinceDealEnd_[position] = false;
    if (!dealRunning_) {
        seat->ready = false;
        seat->readyMark = false;
    }
    Emit(TableEvent::Of(TableEventKind::Seat).WithChair(chair).WithId(0));
    Redraw(RedrawTarget::Plate, position);
}

void CTableModel::OnTableEntered(bool restore) {
    for (int p = 0; p < kSeatCount; ++p) {
        if (SeatRecord* seat = seats_.MutableSeat(p))
            seat->chair = ChairAt(p);
    }
    if (restore)
        RestoreTable();
    if (!watching_ && !restore) {
        cards_.PutDeckBack();
        if (noStartButton_) {
            showWait_ = true;
        } else {
            SetControl(&TableControls::startShown, kStartButton, true);
        }
    }
    if (watching_)
        SetControl(&TableControls::lookCardsShown, kLookCardsButton, true);
    Redraw(RedrawTarget::Whole);
}

void CTableModel::OnPlayerReady(int chair) {
    const int position = PositionOf(chair);
    SeatRecord* seat = seats_.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->ready = true;
    seat->readyMark = true;
    if (!dealRunning_)
        readySinceDealEnd_[position] = true;
    Emit(TableEvent::Of(TableEventKind::SeatReady).WithChair(chair));
    Redraw(RedrawTarget::Plate, position);
}

void CTableModel::OnStart() {
    if (watching_ || !controls_.startShown)
        return;
    std::string error;
    if (!requests_.StartGame(error)) {
        Emit(TableEvent::Of(TableEventKind::StartFailed).WithText(std::move(error)));
        return;
    }
    if (SeatRecord* seat = seats_.MutableSeat(kOwnPosition))
        seat->readyMark = true;
    Sound(kSoundClick);
    SetControl(&TableControls::startShown, kStartButton, false);
    // The request's owner may already have run the ready handling of the own chair.
    if (!seats_.Seat(kOwnPosition).ready)
        OnPlayerReady(ownChair_);
    Redraw(RedrawTarget::Whole);
}

void CTableModel::ShowPlayControls(bool show) {
    const bool shown = show && !watching_;
    controls_.playShown = shown;
    controls_.playEnabled = shown && IsValidPlayQuiet();
    controls_.passEnabled = shown && CanPass();
    Emit(TableEvent::Of(TableEventKind::Control)
             .WithId(kPlayButton)
             .WithValue(controls_.playEnabled ? 1 : 0)
             .WithFlag(shown));
    Emit(TableEvent::Of(TableEventKind::Control)
             .WithId(kPassButton)
             .WithValue(controls_.passEnabled ? 1 : 0)
             .WithFlag(shown));
    if (shown && autoPlayOn_)
        StartTimer(kAutoPlayTimer, 1000);
}

void CTableModel::ShowQuickSelect(bool show) {
    if (controls_.quickSelectShown == show)
        return;
    controls_.quickSelectShown = show;
    for (int i = 0; i < 4; ++i) {
        Emit(TableEvent::Of(TableEventKind::Control).WithId(kQuickSelectFirst + i).WithFlag(show));
    }
}

void CTableModel::HideAutoPlayButtons() {
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, false);
    SetControl(&TableControls::autoPlayOffShown, kAutoPlayOffButton, false);
}

void CTableModel::ResetTable() {
    SwitchAutoPlayOff(true);
    for (int p = 0; p < kSeatCount; ++p) {
        SeatRecord* seat = seats_.MutableSeat(p);
        if (seat->autoPlay) {
            seat->autoPlay = false;
            Emit(
                TableEvent::Of(TableEventKind::AutoPlayIcon).WithChair(ChairAt(p)).WithFlag(false));
        }
    }
    if (dealRunning_)
        StopTimer(kTurnClockTimer);
    dealRunning_ = false;
    seats_.MutableClock().running = false;
    cardsOnTable_ = false;
    StopTimer(kSilentNeighbourTimer);
    StopTimer(kAutoPassTimer);
    autoPassPending_ = false;
    ShowPlayControls(false);
    ShowQuickSelect(false);
    HideAutoPlayButtons();
    quickToggles_.fill(false);
    status_.SetValue(IRoundStatus::kStateFlags,
                     status_.Value(IRoundStatus::kStateFlags) & ~IRoundStatus::kPlayBit);
    Emit(TableEvent::Of(TableEventKind::TableReset));
}

void CTableModel::ClearTable() {
    if (dealRunning_)
        return;
    cards_.LayoutEmpty();
    marks_.NewDeal();
    seats_.ClearClock();
    seats_.ClearFlags();
    for (int p = 0; p < kSeatCount; ++p) {
        if (readySinceDealEnd_[p]) {
            SeatRecord* seat = seats_.MutableSeat(p);
            seat->ready = true;
            seat->readyMark = true;
        }
    }
    if (!watching_) {
        if (noStartButton_) {
            showWait_ = true;
        } else {
            SetControl(&TableControls::startShown, kStartButton, true);
        }
    }
    Emit(TableEvent::Of(TableEventKind::TableCleared));
    Redraw(RedrawTarget::Whole);
}

}  // namespace kelt::table
