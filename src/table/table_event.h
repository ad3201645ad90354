#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelt::table {

// Timer ids the model asks its owner to run. The owner calls CTableModel::OnTimer(id) when one
// expires; every timer but the turn clock is one-shot.
inline constexpr int kTurnClockTimer = 1000;  // 1000 ms, repeating
inline constexpr int kSilentNeighbourTimer = 11;
inline constexpr int kAutoPassTimer = 8;
inline constexpr int kAutoPlayTimer = 20;
inline constexpr int kDecisionWaitTimer = 21;
// PlaySound's value for a sound that plays even with the table's sounds silenced.
inline constexpr int kDirectSound = 1;

// Control ids of the table view.
inline constexpr int kStartButton = 1046;
inline constexpr int kPlayButton = 1048;
inline constexpr int kPassButton = 1049;
inline constexpr int kLookCardsButton = 1056;
inline constexpr int kQuickSelectFirst = 1068;  // 1068..1071
inline constexpr int kAutoPlayOnButton = 1072;
inline constexpr int kAutoPlayOffButton = 1073;
inline constexpr int kDecisionWaitPicture = 1074;
// kelt's own controls beside the play buttons.
inline constexpr int kHintButton = 1090;
inline constexpr int kPlayReasonLabel = 1091;
inline constexpr int kDecisionCountdownLabel = 1092;  // seconds left to show the black five
inline constexpr int kAutoPlayNoticeLabel = 1093;     // why auto-play came on by itself

// Sound ids.
inline constexpr int kSoundDealCard = 2000;
inline constexpr int kSoundPlay = 2001;
inline constexpr int kSoundPlayPhase = 2002;
inline constexpr int kSoundNotYet = 2003;
inline constexpr int kSoundHandShown = 2005;
inline constexpr int kSoundDealt = 2008;
inline constexpr int kSoundLookCards = 2009;
inline constexpr int kSoundPass = 2012;
inline constexpr int kSoundBomb = 2013;
inline constexpr int kSoundWin = 2014;
inline constexpr int kSoundTriple = 2015;
inline constexpr int kSoundBlackFive = 2016;
inline constexpr int kSoundDraw = 2017;
inline constexpr int kSoundLose = 2018;
inline constexpr int kSoundOwnTurn = 2019;     // played by the view beside the others
inline constexpr int kSoundClockBase = 29000;  // + seconds left
inline constexpr int kSoundClick = 29010;
inline constexpr int kSoundAsked = 29015;

enum class RedrawTarget {
    Whole,
    Plate,
    Hand,
    Played,
    ClearPlayed,
    Clock,
    EraseClock,
    InfoBox,
    Deck
};

enum class TableEventKind {
    // For the owner to carry out.
    StartTimer,    // id, value = period in ms
    StopTimer,     // id
    PlaySound,     // id; flag: the caller waits for its end; value kDirectSound: always heard
    Pause,         // value = ms; the view holds the picture this long
    Redraw,        // target, position (deck slot for Deck)
    Control,       // id; flag: shown; value: enabled (1) or not (0)
    DealCard,      // value = deck slot, position, id = hand slot
    AskBlackFive,  // answer with CTableModel::AnswerBlackFive
    ShowResult,    // the result box; call CTableModel::ClearTable when it closes
    AskExitVote,   // chair, id = requester user id, value = the value to return, text = reason
    StartFailed,   // the ready request failed: the owner shows why and closes the table
    // State changes, for the replay trace and any observer.
    DealStarted,     // chair = banker, cards = own hand
    DealLaidOut,     // deal animation finished
    TurnChanged,     // chair, position, flag = leading
    OwnTurn,         // the own turn began (controls shown); flag = leading
    CardsPlayed,     // chair, cards, value = cards left
    Passed,          // chair
    HandShown,       // chair, cards
    HandLaidOut,     // position, cards (hidden cards are 0)
    Selection,       // cards = selected own codes
    Seat,            // chair, id = user id (0: the chair emptied), text = name
    SeatReady,       // chair
    BlackFiveShown,  // chair
    AutoPlayIcon,    // chair, flag
    PlayPhase,       // flag
    AutoPlay,        // flag: the own auto-play switch; value 1: switched on by two timeouts
    OwnPlay,         // cards, flag = leading; value = result (1 sent, 0 rejected, -1 failed)
    OwnPass,         // value = result (1 sent, -1 failed)
    ActForChair,     // chair; flag = play (else pass)
    Resync,          // value = 1 restored, 0 failed (client restarts)
    Restored,        // chair = chair to move
    ResultReceived,  // value = settlement flags, cards = points of chairs 0..4
    TableCleared,
    TableReset,
    NoPartner,
    ExitRequestsLeft,  // value
};

struct TableEvent {
    TableEventKind kind = TableEventKind::Redraw;
    int id = 0;
    int value = 0;
    int position = -1;
    int chair = -1;
    bool flag = false;
    RedrawTarget target = RedrawTarget::Whole;
    std::vector<std::int32_t> cards;
    std::string text;

    static TableEvent Of(TableEventKind k) {
        TableEvent e;
        e.kind = k;
        return e;
    }
    TableEvent& WithId(int v) {
        id = v;
        return *this;
    }
    TableEvent& WithValue(int v) {
        value = v;
        return *this;
    }
    TableEvent& WithPosition(int v) {
        position = v;
        return *this;
    }
    TableEvent& WithChair(int v) {
        chair = v;
        return *this;
    }
    TableEvent& WithFlag(bool v) {
        flag = v;
        return *this;
    }
    TableEvent& WithTarget(RedrawTarget v) {
        target = v;
        return *this;
    }
    TableEvent& WithCards(std::vector<std::int32_t> v) {
        cards = std::move(v);
        return *this;
    }
    TableEvent& WithText(std::string v) {
        text = std::move(v);
        return *this;
    }
};

// One line per event, stable across runs, for logs and replay comparison.
std::string FormatTableEvent(const TableEvent& event);
const char* TableEventName(TableEventKind kind);

// What the model needs from whoever runs it (the widget view or the computer player).
class ITableEventSink {
public:
    virtual ~ITableEventSink() = default;
    virtual void OnTableEvent(const TableEvent& event) = 0;
};

}  // namespace kelt::table
