#include "loadtest/light_player.h"

#include <algorithm>
#include <cmath>

#include "net/frames.h"
#include "protocol/codes.h"
#include "protocol/records/notifications.h"
#include "protocol/records/replies.h"
#include "protocol/records/requests.h"
#include "rules/cards.h"
#include "table/beating_play.h"
#include "table/card_table.h"
#include "table/play_rules.h"
#include "table/seat_position.h"

namespace kelt::loadtest {

using namespace kelt::protocol;

namespace {

// The auto-play choice: the whole hand when it is a valid play, else the weakest card when
// leading, else the first beating play from the weakest cards up; empty means pass.
std::vector<int32_t> ChoosePlay(const std::vector<int32_t>& hand,
                                const std::vector<int32_t>& lastPlay, bool leading) {
    table::CCardTable cards;
    cards.SetHandCount(table::kOwnPosition, static_cast<int>(hand.size()), hand);
    cards.SortHand(table::kOwnPosition);
    const table::CardList onTable = table::ToCardList(lastPlay);
    // Judges whatever is selected in cards at the moment of the call, so the same check serves the
    // whole hand here and the candidates FindBeatingPlay tries. A leader needs only a valid
    // pattern; lastPlay is then ignored, even if it still holds cards.
    auto isValid = [&] {
        const table::CardList selected = cards.SelectedList();
        if (table::ClassifyCards(selected) == 0) {
            return false;
        }
        return leading || table::CompareCardLists(selected, onTable) > 0;
    };
    cards.SelectAll();
    if (isValid()) {
        return cards.SelectedCodes();
    }
    cards.UnselectAll();
    if (leading) {
        const int slot = cards.LastPresent(table::kOwnPosition);
        if (slot >= 0) {
            cards.SetSelected(slot, true);
        }
        return cards.SelectedCodes();
    }
    std::vector<int32_t> codes;
    if (table::FindBeatingPlay(cards, onTable, isValid, codes)) {
        return codes;
    }
    return {};
}

// The hand must not be empty, since the iterator is dereferenced unchecked.
int32_t Weakest(const std::vector<int32_t>& hand) {
    return *std::min_element(hand.begin(), hand.end(), [](int32_t a, int32_t b) {
        return rules::CardStrength(a) < rules::CardStrength(b);
    });
}

}  // namespace

// Codec and figures are kept by reference and must outlive the player. Seeding with the user id
// gives each user its own sequence of think times, repeated from run to run.
CLightPlayer::CLightPlayer(asio::io_context& io, const net::CNxlCodec& codec, PlayerSetup setup,
                           LoadFigures& figures)
    : socket_(io),
      codec_(codec),
      setup_(setup),
      figures_(figures),
      thinkTimer_(io),
      rng_(static_cast<uint32_t>(setup.userId)) {}

void CLightPlayer::Start(const asio::ip::tcp::endpoint& server) {
    if (!setup_.source.is_unspecified()) {
        asio::error_code ec;
        socket_.open(server.protocol(), ec);
        if (!ec) {
            socket_.bind(asio::ip::tcp::endpoint(setup_.source, 0), ec);
        }
        if (ec) {
            Fail();
            return;
        }
    }
    socket_.async_connect(server, [this](const asio::error_code& ec) {
        if (ec) {
            Fail();
            return;
        }
        asio::error_code ignored;
        socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
        net::CNxlBuffer greeting;
        net::BuildGreeting(reinterpret_cast<const uint8_t*>(net::kNxlGreetingText),
                           net::kNxlGreetingLength, greeting);
        Write(std::move(greeting));
        ReadMore();
        Send(GR_CHECK_VERSION, {}, true);
        EnterRecord enter;
        enter.userId = setup_.userId;
        enter.gameId = setup_.gameId;
        enter.roomId = setup_.roomId;
        enter.tableNo = setup_.tableNo;
        enter.chairNo = setup_.chairNo;
        enter.machineId = "loadtest";
        Send(GR_ENTER_GAME, enter.Encode(), true);
    });
}

void CLightPlayer::Close() {
    // Set before the cancel and the close, so that the handlers these abort see a closed player
    // and neither count a failure nor make a move.
    closed_ = true;
    thinkTimer_.cancel();
    asio::error_code ec;
    socket_.close(ec);
}

// A broken connection can fail both its read and its write; the closed_ check makes that one
// failure.
void CLightPlayer::Fail() {
    if (!closed_) {
        figures_.failures++;
        Close();
    }
}

void CLightPlayer::Send(int32_t id, std::vector<uint8_t> data, bool expectReply) {
    pending_.push_back({id, std::move(data), expectReply});
    SendNext();
}

void CLightPlayer::SendNext() {
    while (!waiting_ && !pending_.empty() && !closed_) {
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        net::MessageRecord record;
        record.header.SetRequestId(p.id);
        record.data = std::move(p.data);
        net::CNxlBuffer frames;
        if (!peer_.BuildMessageFrames(record, codec_, p.expectReply, true, frames)) {
            Fail();
            return;
        }
        if (p.expectReply) {
            waiting_ = true;
            waitingFor_ = p.id;
            sentAt_ = std::chrono::steady_clock::now();
            sentSteady_ = Steady();
        }
        if (p.id != GR_CHECK_VERSION && p.id != GR_ENTER_GAME) {  // a deal's, not entering
            figures_.messages++;
            if (Steady()) {
                figures_.messagesSteady++;
            }
        }
        Write(std::move(frames));
    }
}

void CLightPlayer::Write(net::CNxlBuffer&& bytes) {
    writes_.push_back(std::move(bytes));
    // async_write may send in several pieces, so a second one started meanwhile could mix its
    // bytes into the first. While one runs, new buffers just wait in writes_.
    if (!writing_) {
        WriteNext();
    }
}

void CLightPlayer::WriteNext() {
    if (writes_.empty() || closed_) {
        writing_ = false;
        return;
    }
    writing_ = true;
    asio::async_write(socket_, asio::buffer(writes_.front().Data(), writes_.front().Size()),
                      [this](const asio::error_code& ec, size_t) {
                          if (ec) {
                              writing_ = false;
                              Fail();
                              return;
                          }
                          // Removed only now because asio reads straight from the buffer during
                          // the write. Appending to a deque leaves references to its elements
                          // valid, so Write may add more meanwhile.
                          writes_.pop_front();
                          WriteNext();
                      });
}

void CLightPlayer::ReadMore() {
    socket_.async_read_some(asio::buffer(readBuffer_),
                            [this](const asio::error_code& ec, size_t n) {
                                if (ec) {
                                    if (!closed_) {
                                        Fail();
                                    }
                                    return;
                                }
                                net::CNxlDeliveries deliveries;
                                if (!peer_.Receive(readBuffer_.data(), n, codec_, deliveries)) {
                                    Fail();
                                    return;
                                }
                                for (net::NxlDelivery& d : deliveries) {
                                    if (closed_) {
                                        return;
                                    }
                                    if (d.isReply) {
                                        OnReply(d.record);
                                    } else {
                                        OnNotify(d.record);
                                    }
                                }
                                if (!closed_) {
                                    ReadMore();
                                }
                            });
}

void CLightPlayer::Ready() {
    // A stopping player stays connected but gives no further ready mark; a running deal is not
    // affected, as this is reached only after entering and after a result.
    if (stopping_) {
        return;
    }
    SeatRequest start;
    start.seat = {setup_.userId, setup_.roomId, setup_.tableNo, setup_.chairNo};
    Send(GR_START_GAME, start.Encode(), false);
}

void CLightPlayer::OnReply(const net::MessageRecord& reply) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sentAt_)
            .count();
    if (sentSteady_) {
        figures_.requestMs.push_back(ms);
    }
    const int32_t request = waitingFor_;
    // Cleared before the switch so that a request sent from one of its cases can leave at once
    // instead of waiting for a reply that has already come.
    waiting_ = false;
    peer_.SetExpectedReply(0);
    const int32_t code = reply.RequestId();
    switch (request) {
        case GR_ENTER_GAME:
            if (code != GE_ENTER_OK) {
                Fail();
                return;
            }
            figures_.entered++;
            if (setup_.run != nullptr) {
                setup_.run->entered++;
            }
            Ready();
            break;
        case GR_PLAY_CARDS:
        case GR_PASS: {
            acting_ = false;
            TurnReply turn;
            if (code == GE_OK && TurnReply::Decode(reply.data, turn)) {
                if (request == GR_PLAY_CARDS) {
                    // Cards leave the hand only once the server has accepted them, so after a
                    // refusal the hand is still whole. A pass leaves lastPlay_ alone, since the
                    // same cards remain to be beaten.
                    for (int32_t c : tried_) {
                        hand_.erase(std::remove(hand_.begin(), hand_.end(), c), hand_.end());
                    }
                    lastPlay_ = tried_;
                }
                current_ = turn.nextChair;
                leading_ = turn.flag != 0;
            } else if (code == GE_PLAY_REJECTED) {
                figures_.failures++;
                // Fall back to the plainest move so that the deal goes on.
                if (leading_ && !hand_.empty()) {
                    // A leader has to play something, so it offers a single card; anyone else can
                    // pass.
                    tried_ = {Weakest(hand_)};
                    PlayCardsRequest play;
                    play.event = {setup_.userId,  setup_.roomId,  setup_.tableNo, setup_.chairNo, 0,
                                  setup_.tableNo, setup_.chairNo, setup_.userId,  "loadtest"};
                    play.cards = tried_;
                    acting_ = true;
                    Send(GR_PLAY_CARDS, play.Encode(), true);
                } else {
                    EventRecord pass{
                        setup_.userId,  setup_.roomId,  setup_.tableNo, setup_.chairNo, 0,
                        setup_.tableNo, setup_.chairNo, setup_.userId,  "loadtest"};
                    acting_ = true;
                    Send(GR_PASS, pass.Encode(), true);
                }
                // Send has already run the queue, and acting_ is set again, so neither MaybeAct
                // nor SendNext is needed.
                return;
            } else {
                figures_.failures++;
            }
            MaybeAct();
            break;
        }
        default:
            break;
    }
    // Lets out what queued up behind the answered request.
    SendNext();
}

void CLightPlayer::OnNotify(const net::MessageRecord& note) {
    switch (note.RequestId()) {
        case GN_GAME_START:
            OnGameStart(note);
            break;
        case GN_AUTO_PLAY_ALLOWED:
        case GR_SHOW_BLACK_FIVE:
            playPhase_ = true;
            MaybeAct();
            break;
        case GN_CARDS_PLAYED:
            OnCardsPlayed(note);
            break;
        case GN_PASSED:
            OnPassed(note);
            break;
        case GN_GAME_RESULT:
            OnGameResult(note);
            break;
        case GN_PLAYER_QUIT:
            figures_.failures++;
            break;
        default:
            break;
    }
}

void CLightPlayer::OnGameStart(const net::MessageRecord& note) {
    GameStartNote start;
    if (!GameStartNote::Decode(note.data, start)) {
        return;
    }
    hand_.clear();
    for (size_t i = 11; i < 22; ++i) {
        if (start.values[i] >= 0) {
            hand_.push_back(start.values[i]);
        }
    }
    lastPlay_.clear();
    current_ = start.values[3];
    leading_ = true;
    playPhase_ = false;
    inDeal_ = true;
    acting_ = false;
    if (setup_.chairNo == 0) {
        figures_.dealsStarted++;
    }
    if (std::find(hand_.begin(), hand_.end(), rules::kBlackFive) != hand_.end()) {
        ShowBlackFiveRecord answer;
        answer.seat = {setup_.userId, setup_.roomId, setup_.tableNo, setup_.chairNo};
        answer.show = setup_.userId % 2;  // half of them double the stakes
        Send(GR_SHOW_BLACK_FIVE, answer.Encode(), false);
        if (answer.show != 0) {
            playPhase_ = true;
            MaybeAct();
        }
    }
}

void CLightPlayer::OnCardsPlayed(const net::MessageRecord& note) {
    CardsPlayedNote played;
    if (CardsPlayedNote::Decode(note.data, played)) {
        lastPlay_ = played.cards;
        current_ = played.nextChair;
        leading_ = played.nextLeads != 0;
        if (played.chair == setup_.chairNo) {
            // The server played for us (time-out).
            for (int32_t c : played.cards) {
                hand_.erase(std::remove(hand_.begin(), hand_.end(), c), hand_.end());
            }
        }
        MaybeAct();
    }
}

void CLightPlayer::OnPassed(const net::MessageRecord& note) {
    PassedNote passed;
    if (PassedNote::Decode(note.data, passed)) {
        current_ = passed.nextChair;
        leading_ = passed.nextLeads != 0;
        MaybeAct();
    }
}

void CLightPlayer::OnGameResult(const net::MessageRecord& note) {
    GameResultNote result;
    if (!GameResultNote::Decode(note.data, result)) {
        return;
    }
    int64_t sum = 0;
    for (size_t k = 0; k < 5; ++k) {
        pointsSeen_[k] += result.pointsChange[k];
        sum += result.pointsChange[k];
    }
    if (setup_.chairNo == 0) {
        figures_.dealsSettled++;
        if (Steady()) {
            figures_.dealsSettledSteady++;
        }
        if (sum != 0) {
            figures_.zeroSumViolations++;
        }
    }
    inDeal_ = false;
    current_ = -1;
    Ready();
}

bool CLightPlayer::MyMove() const {
    return inDeal_ && playPhase_ && current_ == setup_.chairNo && !hand_.empty();
}

// Log-normal around the median, as reaction times are, within a quarter and four times it.
std::chrono::milliseconds CLightPlayer::ThinkTime() {
    const double median = setup_.thinkMs;
    // The median of a log-normal is e to its first parameter, hence the logarithm. The median must
    // be above 0, which MaybeAct ensures by asking only when thinkMs is positive.
    std::lognormal_distribution<double> spread(std::log(median), 0.5);
    // With thinkMs 2000 the result lies between 500 and 8000 ms.
    return std::chrono::milliseconds(
        static_cast<int64_t>(std::clamp(spread(rng_), median / 4, median * 4)));
}

void CLightPlayer::MaybeAct() {
    // Called after any change that may bring the turn, so it can come several times for one move.
    // acting_ bars a second request before the reply, thinking_ a second timer.
    if (acting_ || thinking_ || !MyMove()) {
        return;
    }
    if (setup_.thinkMs <= 0) {
        Act();
        return;
    }
    thinking_ = true;
    thinkTimer_.expires_after(ThinkTime());
    thinkTimer_.async_wait([this](const asio::error_code& ec) {
        // Cleared even when the wait was cancelled or the move has gone; otherwise no later move
        // could start a timer.
        thinking_ = false;
        // The server may have moved for us meanwhile (its turn clock), or the deal ended.
        if (!ec && !closed_ && !acting_ && MyMove()) {
            // The cards are chosen now and not when the timer was set, so plays seen while
            // thinking are taken into account.
            Act();
        }
    });
}

void CLightPlayer::Act() {
    // Set before sending and cleared by the reply or by a new deal. tried_ keeps the choice until
    // then, for OnReply to take out of the hand.
    acting_ = true;
    tried_ = ChoosePlay(hand_, lastPlay_, leading_);
    if (tried_.empty()) {
        EventRecord pass{setup_.userId,  setup_.roomId,  setup_.tableNo, setup_.chairNo, 0,
                         setup_.tableNo, setup_.chairNo, setup_.userId,  "loadtest"};
        Send(GR_PASS, pass.Encode(), true);
        return;
    }
    PlayCardsRequest play;
    play.event = {setup_.userId,  setup_.roomId,  setup_.tableNo, setup_.chairNo, 0,
                  setup_.tableNo, setup_.chairNo, setup_.userId,  "loadtest"};
    play.patternCode = table::ClassifyCards(table::ToCardList(tried_));
    play.cards = tried_;
    Send(GR_PLAY_CARDS, play.Encode(), true);
}

}  // namespace kelt::loadtest
