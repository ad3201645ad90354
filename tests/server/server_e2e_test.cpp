// kelt-server as a real process on loopback, driven by clients that speak the frames.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/gbk.h"
#include "protocol/codes.h"
#include "protocol/records/notifications.h"
#include "protocol/records/replies.h"
#include "protocol/records/requests.h"
#include "rules/cards.h"
#include "rules/deal_timing.h"
#include "server/user_store.h"
#include "support/status_assert.h"
#include "test_client.h"
#include "test_seat.h"
#include "test_server_process.h"

namespace kelt::server::testing {
namespace {

using namespace kelt::protocol;

class ServerE2E : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.Start(options_, &error)) << error;
    }
    void TearDown() override {
        for (auto& p : players_) {
            p.reset();
        }
        EXPECT_EQ(server_.Stop(), 0) << "the server must end cleanly";
    }

    std::unique_ptr<CTestClient> Enter(int table, int chair, bool watcher = false,
                                       int32_t userId = 0, std::vector<uint8_t>* status = nullptr,
                                       int32_t* codeOut = nullptr) {
        TestEntry entry = EnterAtSeat(server_, {table, chair, watcher, userId});
        EXPECT_TRUE(entry.connected);
        EXPECT_TRUE(entry.answered);
        if (codeOut) {
            *codeOut = entry.code;
        } else {
            EXPECT_EQ(entry.code, GE_ENTER_OK);
        }
        if (status) {
            *status = entry.reply;
        }
        return std::move(entry.client);
    }

    static std::vector<uint8_t> Seat(int table, int chair) {
        SeatRequest r;
        r.seat = {CTestServerProcess::UserAt(table, chair), 1, table, chair};
        return r.Encode();
    }

    static EventRecord Event(int table, int chair) {
        const int32_t user = CTestServerProcess::UserAt(table, chair);
        return {user, 1, table, chair, 0, table, chair, user, "test"};
    }

    // Five players at table 0 ready; returns their clients and each chair's game start.
    void StartDeal() {
        for (int c = 0; c < 5; ++c) {
            players_[static_cast<size_t>(c)] = Enter(0, c);
        }
        for (int c = 0; c < 5; ++c) {
            ASSERT_TRUE(players_[static_cast<size_t>(c)]->Send(GR_START_GAME, Seat(0, c)));
        }
        for (int c = 0; c < 5; ++c) {
            auto note = players_[static_cast<size_t>(c)]->WaitFor(GN_GAME_START);
            ASSERT_TRUE(note);
            ASSERT_TRUE(GameStartNote::Decode(note->data, starts_[static_cast<size_t>(c)]));
        }
        banker_ = starts_[0].values[3];
    }

    std::vector<int32_t> HandOf(int chair) const {
        std::vector<int32_t> hand;
        for (size_t i = 11; i < 22; ++i) {
            const int32_t code = starts_[static_cast<size_t>(chair)].values[i];
            if (code >= 0) {
                hand.push_back(code);
            }
        }
        return hand;
    }

    void WaitForPlayPhase() {
        for (auto& p : players_) {
            ASSERT_TRUE(p->WaitFor(GN_AUTO_PLAY_ALLOWED, 5000));
        }
    }

    CTestServerProcess::Options options_;
    CTestServerProcess server_;
    std::array<std::unique_ptr<CTestClient>, 5> players_;
    std::array<GameStartNote, 5> starts_{};
    int32_t banker_ = -1;
};

TEST_F(ServerE2E, VersionCheckAndSeatTickets) {
    CTestClient c(server_.KeyFor(CTestServerProcess::UserAt(0, 0)));
    ASSERT_TRUE(c.Connect(server_.Port()));
    int32_t code = 0;
    std::vector<uint8_t> reply;
    ASSERT_TRUE(c.Request(GR_CHECK_VERSION, {}, &code, &reply));
    VersionReply version;
    ASSERT_TRUE(VersionReply::Decode(reply, version));
    EXPECT_EQ(reply.size(), VersionReply::kSize);
    EXPECT_EQ(version.major, 4);
    EXPECT_EQ(version.minor, 1);

    // A chair the hall did not give him (users without a ticket are among the hostile
    // peers' cases).
    int32_t enterCode = 0;
    Enter(0, 1, false, CTestServerProcess::UserAt(0, 0), nullptr, &enterCode);
    EXPECT_EQ(enterCode, GE_AUTH_FAILED);
    // Before entering, table requests are refused.
    ASSERT_TRUE(c.Request(GR_GET_TABLE_STATUS, Seat(0, 0), &code, &reply));
    EXPECT_NE(code, GE_OK);
}

TEST_F(ServerE2E, NewcomerHearsWhoIsAlreadyReady) {
    // Two players press start before a third enters; a watcher comes after them.
    auto first = Enter(0, 0);
    auto second = Enter(0, 1);
    ASSERT_TRUE(first->Send(GR_START_GAME, Seat(0, 0)));
    ASSERT_TRUE(second->Send(GR_START_GAME, Seat(0, 1)));
    ASSERT_TRUE(first->WaitFor(GR_START_GAME));  // the second one's, relayed
    auto late = Enter(0, 2);
    ASSERT_TRUE(server_.AddWatcherTicket(5001, 0, 1));
    auto watcher = Enter(0, 1, true, 5001);
    for (CTestClient* c : {late.get(), watcher.get()}) {
        std::vector<int32_t> readyChairs;
        for (int i = 0; i < 2; ++i) {
            const auto note = c->WaitFor(GR_START_GAME, 3000);
            ASSERT_TRUE(note);
            SeatRequest seat;
            ASSERT_TRUE(SeatRequest::Decode(note->data, seat));
            readyChairs.push_back(seat.seat.chairNo);
        }
        EXPECT_EQ(readyChairs, (std::vector<int32_t>{0, 1}));
    }
    // The player who had not pressed start is not reported as ready.
    EXPECT_FALSE(watcher->WaitFor(GR_START_GAME, 300));
}

TEST_F(ServerE2E, RefusedPlayIsRejectedWithTheHand) {
    StartDeal();
    WaitForPlayPhase();
    const std::vector<int32_t> hand = HandOf(banker_);
    ASSERT_EQ(hand.size(), 11u);
    // A card the banker does not hold.
    int32_t foreign = 0;
    while (std::find(hand.begin(), hand.end(), foreign) != hand.end()) {
        ++foreign;
    }
    struct Case {
        const char* what;
        int chair;
        std::vector<int32_t> cards;
    };
    const int other = (banker_ + 1) % 5;
    const Case cases[] = {
        {"card not in hand", banker_, {foreign}},
        {"no pattern", banker_, {hand[0], hand[10]}},
        {"not his turn", other, {HandOf(other)[0]}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.cards.size() == 2 && rules::RankOf(k.cards[0]) == rules::RankOf(k.cards[1])) {
            continue;  // the strongest and weakest happen to pair up: no refusal to test
        }
        PlayCardsRequest play;
        play.event = Event(0, k.chair);
        play.cards = k.cards;
        int32_t code = 0;
        std::vector<uint8_t> reply;
        ASSERT_TRUE(players_[static_cast<size_t>(k.chair)]->Request(GR_PLAY_CARDS, play.Encode(),
                                                                    &code, &reply));
        EXPECT_EQ(code, GE_PLAY_REJECTED);
        PlayRejectedReply rejected;
        ASSERT_TRUE(PlayRejectedReply::Decode(reply, rejected));
        std::vector<int32_t> expected = HandOf(k.chair);
        std::vector<int32_t> got = rejected.hand;
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
    // A valid lead goes through and the others see it.
    PlayCardsRequest play;
    play.event = Event(0, banker_);
    play.cards = {hand.back()};
    int32_t code = 0;
    std::vector<uint8_t> reply;
    ASSERT_TRUE(players_[static_cast<size_t>(banker_)]->Request(GR_PLAY_CARDS, play.Encode(), &code,
                                                                &reply));
    EXPECT_EQ(code, GE_OK);
    TurnReply turn;
    ASSERT_TRUE(TurnReply::Decode(reply, turn));
    EXPECT_EQ(turn.nextChair, (banker_ + 4) % 5);
    auto seen = players_[static_cast<size_t>(other)]->WaitFor(GN_CARDS_PLAYED);
    ASSERT_TRUE(seen);
    CardsPlayedNote note;
    ASSERT_TRUE(CardsPlayedNote::Decode(seen->data, note));
    EXPECT_EQ(note.chair, banker_);
    EXPECT_EQ(note.cardsLeft, 10);
    ASSERT_EQ(note.cards.size(), 1u);
    EXPECT_EQ(note.cards[0], hand.back());
}

TEST_F(ServerE2E, PlayForAnotherUserIsRefused) {
    StartDeal();
    WaitForPlayPhase();
    const int other = (banker_ + 1) % 5;
    PlayCardsRequest play;
    play.event = Event(0, banker_);  // claims to be the banker
    play.cards = {HandOf(banker_).back()};
    int32_t code = 0;
    ASSERT_TRUE(players_[static_cast<size_t>(other)]->Request(GR_PLAY_CARDS, play.Encode(), &code,
                                                              nullptr));
    EXPECT_EQ(code, GE_AUTH_FAILED);
}

TEST_F(ServerE2E, ReturningPlayerResumesTheRunningDeal) {
    StartDeal();
    WaitForPlayPhase();
    const int chair = (banker_ + 2) % 5;  // not on turn
    const std::vector<int32_t> hand = HandOf(chair);
    players_[static_cast<size_t>(chair)]->Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<uint8_t> status;
    players_[static_cast<size_t>(chair)] = Enter(0, chair, false, 0, &status);
    ASSERT_EQ(status.size(), 260u);
    ByteReader r(status);
    EXPECT_NE(r.I32At(16), 0) << "a deal is running";
    EXPECT_EQ(r.I32At(60 * 4), banker_);
    std::vector<int32_t> restored;
    for (int i = 0; i < 11; ++i) {
        const int32_t code = r.I32At(static_cast<size_t>(49 + i) * 4);
        if (code >= 0) {
            restored.push_back(code);
        }
    }
    EXPECT_EQ(restored.size(), hand.size());
    EXPECT_TRUE(std::is_permutation(restored.begin(), restored.end(), hand.begin()));
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(r.I32At(static_cast<size_t>(44 + c) * 4),
                  c == banker_ || c == (banker_ + 4) % 5 ? 11 : 10);
    }
    // The table status request answers the same block.
    int32_t code = 0;
    std::vector<uint8_t> again;
    ASSERT_TRUE(players_[static_cast<size_t>(chair)]->Request(GR_GET_TABLE_STATUS, Seat(0, chair),
                                                              &code, &again));
    EXPECT_EQ(code, GE_OK);
    EXPECT_EQ(again, status);
}

TEST_F(ServerE2E, WatcherJoinsTheRunningDeal) {
    StartDeal();
    ASSERT_TRUE(server_.AddWatcherTicket(5000, 0, 3));
    std::vector<uint8_t> status;
    auto watcher = Enter(0, 3, true, 5000, &status);
    ASSERT_EQ(status.size(), 260u);
    ByteReader r(status);
    EXPECT_NE(r.I32At(16), 0);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(r.I32At(static_cast<size_t>(49 + i) * 4), -1) << "a watcher sees no cards";
    }
    EXPECT_EQ(r.I32At(47 * 4), HandOf(3).size());
    // He follows the deal: the first play reaches him.
    WaitForPlayPhase();
    PlayCardsRequest play;
    play.event = Event(0, banker_);
    play.cards = {HandOf(banker_).back()};
    int32_t code = 0;
    ASSERT_TRUE(players_[static_cast<size_t>(banker_)]->Request(GR_PLAY_CARDS, play.Encode(), &code,
                                                                nullptr));
    EXPECT_TRUE(watcher->WaitFor(GN_CARDS_PLAYED));
    // Watchers cannot play.
    ASSERT_TRUE(
        watcher->Request(GR_START_GAME, SeatRequest{{5000, 1, 0, 3}}.Encode(), &code, nullptr));
    EXPECT_NE(code, GE_OK);
}

TEST_F(ServerE2E, GarbageAndSilentClientsDoNotStallOthers) {
    // One sends garbage frames, one never reads, one never greets.
    CTestClient garbage(server_.Key());
    ASSERT_TRUE(garbage.Connect(server_.Port()));
    std::vector<uint8_t> junk(5000, 0xA5);
    garbage.SendRaw(junk.data(), junk.size());
    CTestClient mute(server_.Key());
    ASSERT_TRUE(mute.Connect(server_.Port(), false));
    auto silent = Enter(1, 0);
    for (int i = 0; i < 200; ++i) {
        silent->Send(GR_CHAT,
                     ChatRecord{{CTestServerProcess::UserAt(1, 0), 1, 1, 0}, "m", "hi"}.Encode());
    }
    auto other = Enter(1, 1);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        int32_t code = 0;
        ASSERT_TRUE(other->Request(GR_QUERY_PLAYING, Seat(1, 1), &code, nullptr, 2000));
        EXPECT_EQ(code, GE_OK);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The garbage sender was dropped.
    EXPECT_FALSE(garbage.Pump(500));
}

// A client that reads late gets what piled up for it as its socket takes it: every note,
// whole and in order, though more was queued behind buffers the socket took only in part.
TEST(ServerWrites, LateReaderGetsEveryNoteWholeAndInOrder) {
    CTestServerProcess server;
    CTestServerProcess::Options options;
    // Room for more than the kernel buffers hold (up to 4 MB), so that writes stop and resume.
    options.extra = {{"MaxQueuedBytes", std::to_string(64 << 20)}};
    std::string error;
    ASSERT_TRUE(server.Start(options, &error)) << error;
    TestEntry talker = EnterAtSeat(server, {1, 0});
    TestEntry late = EnterAtSeat(server, {.table = 1, .chair = 1, .receiveBuffer = 4096});
    ASSERT_EQ(talker.code, GE_ENTER_OK);
    ASSERT_EQ(late.code, GE_ENTER_OK);
    constexpr int kChats = 40000;  // some 8 MB of notes
    for (int i = 0; i < kChats; ++i) {
        ASSERT_TRUE(talker.client->Send(
            GR_CHAT, ChatRecord{{CTestServerProcess::UserAt(1, 0), 1, 1, 0}, "m", std::to_string(i)}
                         .Encode()));
    }
    for (int i = 0; i < kChats; ++i) {
        auto note = late.client->WaitFor(GR_CHAT, 10000);
        ASSERT_TRUE(note) << "chat " << i << " did not arrive";
        ChatRecord chat;
        ASSERT_TRUE(ChatRecord::Decode(note->data, chat));
        ASSERT_EQ(chat.text, std::to_string(i));
    }
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(ServerE2E, ForcedLeaveEndsTheDealWithAPenalty) {
    StartDeal();
    const int leaver = (banker_ + 1) % 5;
    EventRecord leave = Event(0, leaver);
    ASSERT_TRUE(players_[static_cast<size_t>(leaver)]->Send(GR_LEAVE_GAME, leave.Encode()));
    auto quit = players_[static_cast<size_t>(banker_)]->WaitFor(GN_PLAYER_QUIT);
    ASSERT_TRUE(quit);
    PlayerQuitNote note;
    ASSERT_TRUE(PlayerQuitNote::Decode(quit->data, note));
    EXPECT_EQ(note.chairNo, leaver);
    EXPECT_EQ(note.forced, 1);
    EXPECT_LT(note.pointsChange, 0);
    EXPECT_LT(note.silverChange, 0);
    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(server_.Database())));
    // The table writes the penalty without waiting for the store: it comes soon after.
    UserRecord u;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (store.FindUser(CTestServerProcess::UserAt(0, leaver), &u) && u.points == 0 &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(u.points, note.pointsChange);
    EXPECT_EQ(u.silver, 10000 + note.silverChange);
}

// Nobody plays: the server acts for every chair after the turn limit, and the deal settles.
class ServerTimeoutE2E : public ServerE2E {
protected:
    void SetUp() override {
        options_.turnSeconds = 0;
        options_.actDelaySeconds = 0;
        options_.decisionMs = 0;
        ServerE2E::SetUp();
    }
};

// The clock of a deal is the clients': the black-five window and the banker's first turn.
class ServerClockE2E : public ServerE2E {
protected:
    void SetUp() override {
        options_.turnSeconds = kTurnSeconds;
        options_.actDelaySeconds = 1;
        options_.decisionMs = rules::kDealAnimationMs + kWaitSeconds * 1000;
        ServerE2E::SetUp();
    }
    int HolderChair() const {
        for (int c = 0; c < 5; ++c) {
            const std::vector<int32_t> hand = HandOf(c);
            if (std::find(hand.begin(), hand.end(), rules::kBlackFive) != hand.end()) {
                return c;
            }
        }
        return -1;
    }
    int32_t ShowBlackFive(int chair, bool show) {
        ShowBlackFiveRecord rec;
        rec.seat = {CTestServerProcess::UserAt(0, chair), 1, 0, chair};
        rec.show = show ? 1 : 0;
        int32_t code = 0;
        EXPECT_TRUE(players_[static_cast<size_t>(chair)]->Request(GR_SHOW_BLACK_FIVE, rec.Encode(),
                                                                  &code, nullptr));
        return code;
    }
    static constexpr int kTurnSeconds = 2;
    static constexpr int kWaitSeconds = 2;
};

// The holder answers at once: the clients still count the banker's first turn from the deal
// start with the wait added, and the server does not act for him before that.
TEST_F(ServerClockE2E, BankersFirstTurnCountsFromTheDealStartWithTheWait) {
    StartDeal();
    const auto dealt = std::chrono::steady_clock::now();
    const int holder = HolderChair();
    ASSERT_GE(holder, 0);
    ASSERT_EQ(ShowBlackFive(holder, false), GE_OK);
    const int other = (banker_ + 1) % 5;
    auto played = players_[static_cast<size_t>(other)]->WaitFor(GN_CARDS_PLAYED, 15000);
    ASSERT_TRUE(played) << "the server acts for a silent banker";
    CardsPlayedNote note;
    ASSERT_TRUE(CardsPlayedNote::Decode(played->data, note));
    EXPECT_EQ(note.chair, banker_);
    EXPECT_GE(std::chrono::steady_clock::now() - dealt,
              std::chrono::seconds(kTurnSeconds + kWaitSeconds));
}

// Another client may play or pass for the chair on turn only once its time is up: requests on
// its behalf before that, for a chair not on turn or for the asker's own chair change nothing,
// and the banker's first card still comes when his clock runs out.
TEST_F(ServerClockE2E, ActingForAnotherChairWaitsForItsTime) {
    StartDeal();
    const auto dealt = std::chrono::steady_clock::now();
    const int holder = HolderChair();
    ASSERT_GE(holder, 0);
    ASSERT_EQ(ShowBlackFive(holder, false), GE_OK);
    const int asker = (banker_ + 1) % 5;
    auto& client = *players_[static_cast<size_t>(asker)];
    for (const int chair : {banker_, asker, (banker_ + 2) % 5}) {
        PlayCardsRequest play;
        play.event = Event(0, asker);
        play.event.flag = 1;
        play.event.value = chair;
        play.cards = {HandOf(chair).back()};
        int32_t code = 0;
        ASSERT_TRUE(client.Request(GR_PLAY_CARDS, play.Encode(), &code, nullptr));
        EXPECT_EQ(code, GE_OK) << chair;  // no reply of its own: the table tells what happened
        ASSERT_TRUE(client.Request(GR_PASS, play.event.Encode(), &code, nullptr));
        EXPECT_EQ(code, GE_OK) << chair;
    }
    const int watcher = (banker_ + 3) % 5;
    auto played = players_[static_cast<size_t>(watcher)]->WaitFor(GN_CARDS_PLAYED, 15000);
    ASSERT_TRUE(played);
    CardsPlayedNote note;
    ASSERT_TRUE(CardsPlayedNote::Decode(played->data, note));
    EXPECT_EQ(note.chair, banker_);
    EXPECT_GE(std::chrono::steady_clock::now() - dealt,
              std::chrono::seconds(kTurnSeconds + kWaitSeconds));
}

// Nobody answers: the window closes, and the holder's answer that was on its way still counts.
TEST_F(ServerClockE2E, AnAnswerJustAfterTheWindowStillShowsTheBlackFive) {
    StartDeal();
    WaitForPlayPhase();
    const int holder = HolderChair();
    ASSERT_GE(holder, 0);
    ASSERT_EQ(ShowBlackFive(holder, true), GE_OK);
    const int other = (holder + 1) % 5;
    auto shown = players_[static_cast<size_t>(other)]->WaitFor(GR_SHOW_BLACK_FIVE);
    ASSERT_TRUE(shown);
    ShowBlackFiveRecord rec;
    ASSERT_TRUE(ShowBlackFiveRecord::Decode(shown->data, rec));
    EXPECT_EQ(rec.seat.chairNo, holder);
}

class ShippedClockE2E : public ServerE2E {
protected:
    void SetUp() override {
        options_.decisionMs = -1;
        ServerE2E::SetUp();
    }
};

// With the shipped window, the banker who leads the moment his client's window closes
// (animation + wait after the deal start reached it) is taken.
TEST_F(ShippedClockE2E, LeadWhenTheClientsWindowClosesIsTaken) {
    StartDeal();
    std::this_thread::sleep_for(std::chrono::milliseconds(rules::kBlackFiveWindowMs));
    PlayCardsRequest play;
    play.event = Event(0, banker_);
    play.cards = {HandOf(banker_).back()};
    int32_t code = 0;
    std::vector<uint8_t> reply;
    ASSERT_TRUE(players_[static_cast<size_t>(banker_)]->Request(GR_PLAY_CARDS, play.Encode(), &code,
                                                                &reply));
    EXPECT_EQ(code, GE_OK);
}

TEST_F(ServerTimeoutE2E, SilentTableStillSettles) {
    StartDeal();
    auto result = players_[0]->WaitFor(GN_GAME_RESULT, 20000);
    ASSERT_TRUE(result);
    GameResultNote note;
    ASSERT_TRUE(GameResultNote::Decode(result->data, note));
    int32_t sum = 0;
    for (int c = 0; c < 5; ++c) {
        sum += note.pointsChange[static_cast<size_t>(c)];
    }
    EXPECT_EQ(sum, 0);
    EXPECT_NE(note.flags, 0);
    EXPECT_GE(note.firstOutChair, 0);
    ASSERT_TRUE(players_[0]->WaitFor(GN_SCORES));
    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(server_.Database())));
    EXPECT_EQ(store.CountDeals(), 1);
    for (int c = 0; c < 5; ++c) {
        UserRecord u;
        ASSERT_TRUE(store.FindUser(CTestServerProcess::UserAt(0, c), &u));
        EXPECT_EQ(u.points, note.pointsChange[static_cast<size_t>(c)]);
        EXPECT_EQ(u.points, note.pointsBefore[static_cast<size_t>(c)] +
                                note.pointsChange[static_cast<size_t>(c)]);
    }
}

// A store that cannot take the deal: the deal is void, the table sees no changes and is told
// so, and the standings stay what the store holds.
TEST_F(ServerTimeoutE2E, DealTheStoreCannotTakeIsVoid) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(server_.Database().c_str(), &db), SQLITE_OK);
        const int rc = sqlite3_exec(db,
                                    "CREATE TRIGGER refuse_deals BEFORE INSERT ON deals"
                                    " BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                                    nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
    }
    StartDeal();
    auto result = players_[0]->WaitFor(GN_GAME_RESULT, 20000);
    ASSERT_TRUE(result);
    GameResultNote note;
    ASSERT_TRUE(GameResultNote::Decode(result->data, note));
    EXPECT_EQ(note.pointsChange, (std::array<int32_t, 8>{}));
    EXPECT_EQ(note.silverChange, (std::array<int32_t, 8>{}));
    auto text = players_[0]->WaitFor(GN_SERVER_TEXT, 5000);
    ASSERT_TRUE(text);
    LimitNote said;
    ASSERT_TRUE(LimitNote::Decode(GN_SERVER_TEXT, text->data, said));
    EXPECT_EQ(platform::GbkToUtf8(said.text), "本局结果未能记录，本局作废。");
    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(server_.Database())));
    EXPECT_EQ(store.CountDeals(), 0);
    for (int c = 0; c < 5; ++c) {
        UserRecord u;
        ASSERT_TRUE(store.FindUser(CTestServerProcess::UserAt(0, c), &u));
        EXPECT_EQ(u.points, 0);
        EXPECT_EQ(u.wins + u.losses + u.draws, 0);
    }
}

}  // namespace
}  // namespace kelt::server::testing

namespace kelt::server::testing {
namespace {

// Without the hall's tickets, anyone may sit down; a new user is created on entering.
class OpenSeatingE2E : public ServerE2E {
protected:
    void SetUp() override {
        options_.extra = {{"CheckSeatTickets", "0"}, {"StartSilver", "777"}};
        ServerE2E::SetUp();
    }
};

TEST_F(OpenSeatingE2E, UnknownUserIsCreatedOnEntering) {
    int32_t code = 0;
    auto c = Enter(1, 2, false, 7777, nullptr, &code);
    EXPECT_EQ(code, protocol::GE_ENTER_OK);
    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(server_.Database())));
    UserRecord u;
    ASSERT_TRUE(store.FindUser(7777, &u));
    EXPECT_EQ(u.silver, 777);
    // A chair already taken by another user stays refused.
    Enter(1, 2, false, 7778, nullptr, &code);
    EXPECT_NE(code, protocol::GE_ENTER_OK);
}

}  // namespace
}  // namespace kelt::server::testing

namespace kelt::server::testing {
namespace {

// A table limit ends the table's game before a deal starts, naming the player.
class LimitE2E : public ServerE2E {
protected:
    void SetUp() override {
        options_.extra = {{"MinSilver", "20000"}};
        ServerE2E::SetUp();
    }
};

TEST_F(LimitE2E, SilverShortStopsTheTable) {
    for (int c = 0; c < 5; ++c) {
        players_[static_cast<size_t>(c)] = Enter(0, c);
    }
    for (int c = 0; c < 5; ++c) {
        ASSERT_TRUE(players_[static_cast<size_t>(c)]->Send(protocol::GR_START_GAME, Seat(0, c)));
    }
    auto note = players_[3]->WaitFor(protocol::GN_SILVER_SHORT);
    ASSERT_TRUE(note);
    protocol::LimitNote limit;
    ASSERT_TRUE(protocol::LimitNote::Decode(protocol::GN_SILVER_SHORT, note->data, limit));
    EXPECT_GE(limit.userId, CTestServerProcess::UserAt(0, 0));
    EXPECT_LE(limit.userId, CTestServerProcess::UserAt(0, 4));
    EXPECT_FALSE(players_[3]->WaitFor(protocol::GN_GAME_START, 500)) << "no deal starts";
}

}  // namespace
}  // namespace kelt::server::testing

namespace kelt::server::testing {
namespace {

// A random-seat room: the deal starts with the new seating; a player who comes back enters at
// the chair he was given, not at the one he first took.
class RandomSeatE2E : public ServerE2E {
protected:
    void SetUp() override {
        options_.extra = {{"RandomSeats", "1"}, {"Seed", "7"}};
        ServerE2E::SetUp();
    }
};

TEST_F(RandomSeatE2E, DealStartsWithTheNewSeatingAndTicketsFollow) {
    for (int c = 0; c < 5; ++c) {
        players_[static_cast<size_t>(c)] = Enter(0, c);
    }
    for (int c = 0; c < 5; ++c) {
        ASSERT_TRUE(players_[static_cast<size_t>(c)]->Send(GR_START_GAME, Seat(0, c)));
    }
    std::array<RandomSeatNote, 5> notes{};
    std::array<int, 5> newChair{};
    std::vector<int32_t> cards;
    for (int c = 0; c < 5; ++c) {
        auto note = players_[static_cast<size_t>(c)]->WaitFor(GN_RANDOM_SEAT);
        ASSERT_TRUE(note);
        RandomSeatNote& n = notes[static_cast<size_t>(c)];
        ASSERT_TRUE(RandomSeatNote::Decode(note->data, n));
        ASSERT_TRUE(n.hasGameStart);
        EXPECT_EQ(n.tableNo, 0);
        ASSERT_EQ(n.userIds.size(), 5u);
        EXPECT_EQ(n.userIds, notes[0].userIds) << "everyone is told the same seating";
        const auto at =
            std::find(n.userIds.begin(), n.userIds.end(), CTestServerProcess::UserAt(0, c));
        ASSERT_NE(at, n.userIds.end())
            << "user " << CTestServerProcess::UserAt(0, c) << " lost his seat";
        newChair[static_cast<size_t>(c)] = static_cast<int>(at - n.userIds.begin());
        EXPECT_EQ(n.players[static_cast<size_t>(newChair[static_cast<size_t>(c)])].UserId(),
                  CTestServerProcess::UserAt(0, c));
        for (size_t i = 11; i < 22; ++i) {
            if (n.gameStart.values[i] >= 0) {
                cards.push_back(n.gameStart.values[i]);
            }
        }
        EXPECT_FALSE(players_[static_cast<size_t>(c)]->WaitFor(GN_GAME_START, 0));
    }
    std::sort(cards.begin(), cards.end());
    EXPECT_EQ(std::adjacent_find(cards.begin(), cards.end()), cards.end()) << "hands overlap";
    EXPECT_EQ(cards.size(), static_cast<size_t>(rules::kDeckSize));
    int who = -1;
    for (int c = 0; c < 5 && who < 0; ++c) {
        who = newChair[static_cast<size_t>(c)] != c ? c : -1;
    }
    ASSERT_GE(who, 0) << "this seed seats everyone where he was; pick another";
    const int32_t user = CTestServerProcess::UserAt(0, who);
    const int chair = newChair[static_cast<size_t>(who)];
    players_[static_cast<size_t>(who)]->Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int32_t code = 0;
    auto stale = Enter(0, who, false, user, nullptr, &code);
    EXPECT_NE(code, GE_ENTER_OK) << "his first chair is no longer his";
    std::vector<uint8_t> status;
    players_[static_cast<size_t>(who)] = Enter(0, chair, false, user, &status);
    ASSERT_EQ(status.size(), 260u);
    ByteReader r(status);
    const GameStartNote& start = notes[static_cast<size_t>(who)].gameStart;
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(r.I32At(static_cast<size_t>(49 + i) * 4),
                  start.values[static_cast<size_t>(11 + i)])
            << "card " << i << " of his hand at chair " << chair;
    }
}

}  // namespace
}  // namespace kelt::server::testing
