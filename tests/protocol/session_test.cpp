/*
 * Feeds a CTableSession notifications and hall deliveries directly and checks what it sends, shows
 * and changes. The SessionTest fixture seats three users, uses a scripted connection whose reply
 * code a test sets beforehand, and points the session's panes at one recorder, so the order of
 * events across panes can be read from a single list. Notify and Deliver bring in the server's and
 * the hall's records; timers, entering and closing are called on the session itself. State set on
 * identity, context, roster or round after construction is seen by the session, and many tests
 * rely on that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "protocol/codes.h"
#include "protocol/event_texts.h"
#include "protocol/hall_delivery.h"
#include "protocol/records/notifications.h"
#include "protocol/records/replies.h"
#include "protocol/records/requests.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/table_session.h"
#include "recording_panes.h"
#include "scripted_connection.h"

namespace kelt::protocol {
namespace {

using test::RecordingPanes;
using test::ScriptedConnection;

// The session is built with this key and Deliver enciphers with it, so a delivery made with
// another key is turned away.
const Bytes kHallKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A nonzero watcher makes the user a watcher of that chair instead of the player in it. Table 5 is
// the fixture's table.
PlayerInfo Player(std::int32_t userId, const char* name, std::int32_t chair,
                  std::int32_t watcher = 0) {
    PlayerInfo p;
    p.SetUserId(userId);
    p.SetUserName(name);
    p.SetChairNo(chair);
    p.SetTableNo(5);
    p.SetWatcherFlag(watcher);
    return p;
}

// Seats bob (1002) at chair 0, me (1001) at chair 2 and carol (1003) at chair 4, all at table 5.
// Tests lean on these ids and names, and on chair 3 being free for dave.
class SessionTest : public ::testing::Test {
protected:
    SessionTest()
        : connection(identity, roster, round, result),
          context{identity, roster, round, result, connection, Panes()},
          session(context, kHallKey) {
        identity.gameId = 7;
        identity.roomId = 3;
        identity.userId = 1001;
        identity.tableNo = 5;
        identity.chairNo = 2;
        // Hall records that carry a window are compared with this one; the tests use 1111 as some
        // other hall's.
        identity.hallWindow = 4321;
        *roster.PlayerSlot(2) = Player(1001, "me", 2);
        *roster.PlayerSlot(0) = Player(1002, "bob", 0);
        *roster.PlayerSlot(4) = Player(1003, "carol", 4);
        roster.Room().SetAreaName("east");
        roster.Room().SetRoomName("hall1");
    }

    // Runs while context is being initialised and takes the address of panes, which is declared
    // earlier and so already exists.
    SessionPanes Panes() {
        SessionPanes p;
        p.chat = &panes;
        p.table = &panes;
        p.players = &panes;
        p.advert = &panes;
        p.boxes = &panes;
        p.wait = &panes;
        p.app = &panes;
        return p;
    }

    // Stamps the current connection's id, without which OnNotify would drop the record, and runs
    // the session's handler to its end before returning.
    void Notify(std::int32_t id, const Bytes& data) {
        net::NxlNotification n;
        n.origin.SetConnectionId(connection.GetConnectionId());
        n.record.header.SetRequestId(id);
        n.record.data = data;
        session.OnNotify(n);
    }

    // Must return void, as ASSERT_TRUE does a plain return on failure; a failed encipherment
    // therefore ends this helper but not the calling test.
    void Deliver(std::int32_t type, const Bytes& plain) {
        Bytes data;
        ASSERT_TRUE(EncipherHallData(kHallKey, plain, data));
        session.OnHallDelivery(type, data);
    }

    // Members are built in this order. The connection and the context take the four objects
    // declared first, and the session takes the context, so moving session or context up would
    // hand out objects not yet built.
    ClientIdentity identity;
    CRoster roster;
    CRoundStatus round;
    SessionResult result;
    ScriptedConnection connection;
    RecordingPanes panes;
    SessionContext context;
    CTableSession session;
};

// The checked slots show where the sent values land: 0 to 3 stay in place, 4 to 8 move up by one
// to 5 to 9, 9 and 10 go to 11 and 10, 11 to 21 go to 49 to 59, and 22 goes to 60. Each value
// except the last is 100 plus its index, so 109 in slot 11 names its source, value 9.
TEST_F(SessionTest, GameStartFillsTheBlockWithNineAndTenCrossed) {
    // Nonzero, so that a start which wrote over slot 4 would be noticed.
    round.SetStatusFlags(256);
    GameStartNote note;
    for (std::size_t i = 0; i < note.values.size(); ++i) {
        note.values[i] = 100 + static_cast<std::int32_t>(i);
    }
    note.values[22] = 4;  // the banker's chair
    Notify(GN_GAME_START, note.Encode());

    const auto& v = round.Values();
    EXPECT_EQ(v[0], 100);
    EXPECT_EQ(v[3], 103);
    EXPECT_EQ(v[4], 256);  // status flags untouched
    EXPECT_EQ(v[5], 104);
    EXPECT_EQ(v[9], 108);
    EXPECT_EQ(v[11], 109);  // byte 44
    EXPECT_EQ(v[10], 110);  // byte 40
    EXPECT_EQ(v[49], 111);
    EXPECT_EQ(v[59], 121);
    EXPECT_EQ(v[60], 4);
    EXPECT_EQ(v[12], 0);
    EXPECT_TRUE(round.BannerVisible());
    ASSERT_FALSE(panes.chat.empty());
    EXPECT_EQ(panes.chat.back(), "【第100局】基础分<c=255>102<>分\r\n 庄家：<c=255>carol<>\r\n");
    EXPECT_TRUE(panes.Has("table.deal"));
}

// One notification with the box it must produce. extraHeight is nonzero only for the case that
// lists opening times.
struct LimitCase {
    std::int32_t id;
    LimitNote note;
    const char* text;
    int seconds;
    int extraHeight;
};

class LimitTest : public SessionTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, ShowsItsTextModeless) {
    const LimitCase& c = GetParam();
    Notify(c.id, c.note.Encode(c.id));
    ASSERT_EQ(panes.boxes.size(), 1u);
    EXPECT_EQ(panes.boxes[0].text, c.text);
    EXPECT_EQ(panes.boxes[0].seconds, c.seconds);
    EXPECT_EQ(panes.boxes[0].style, 65);
    EXPECT_EQ(panes.boxes[0].extraHeight, c.extraHeight);
    EXPECT_TRUE(panes.Has("box.modeless"));
}

// user is 0 for the limit of a whole table, whose text names nobody; limit stays 0 where the text
// has no number.
LimitNote UserLimit(std::int32_t user, std::int32_t limit = 0) {
    LimitNote n;
    n.userId = user;
    n.limit = limit;
    return n;
}

// Each pair is a start and an end written as hour times 100 plus minutes: 930 is 9点30分 and 1630 is
// 16点30分.
LimitNote Periods(std::vector<std::pair<std::int32_t, std::int32_t>> p) {
    LimitNote n;
    n.periods = std::move(p);
    return n;
}

LimitNote Text(std::string t) {
    LimitNote n;
    n.text = std::move(t);
    return n;
}

// The user ids turn into bob and carol through the fixture's roster. With no periods the time text
// drops its closing sentence about the opening hours, and the box needs no extra height.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitTest,
    ::testing::Values(
        LimitCase{GN_SILVER_SHORT, UserLimit(1002), "bob的银子不够了，这一桌游戏结束。", 30, 0},
        LimitCase{GN_POINTS_SHORT, UserLimit(1002), "bob的积分不够了，这一桌游戏结束。", 30, 0},
        LimitCase{GN_POINTS_OVER, UserLimit(1003), "carol的积分超出限制，这一桌游戏结束。", 30, 0},
        LimitCase{GN_PLAYER_ROUNDS_OVER, UserLimit(1003, 50),
                  "carol的总局数超出限制(50局)，这一桌游戏结束。", 30, 0},
        LimitCase{GN_TABLE_ROUNDS_OVER, UserLimit(0, 80), "这一桌的局数超出限制(80局)，游戏结束。",
                  30, 0},
        LimitCase{GN_TIME_WINDOW, Periods({{930, 1130}, {1400, 1630}}),
                  "已超出限定时间，不能继续游戏。下列时间段开放：\r\n\r\n"
                  "9点30分 ~ 11点30分\r\n14点00分 ~ 16点30分\r\n",
                  60, 24},
        LimitCase{GN_TIME_WINDOW, Periods({}), "已超出限定时间，不能继续游戏。", 60, 0},
        LimitCase{GN_SERVER_TEXT, Text("maintenance"), "maintenance", 60, 0}));

TEST_F(SessionTest, LimitsNeedTheMainWindow) {
    panes.windowExists = false;
    Notify(GN_SILVER_SHORT, UserLimit(1002).Encode(GN_SILVER_SHORT));
    EXPECT_TRUE(panes.boxes.empty());
}

TEST_F(SessionTest, PlayerQuitForcedEndsTheTable) {
    PlayerQuitNote quit;
    quit.chairNo = 0;
    quit.forced = 1;
    // The changes are sent as negative numbers and shown as amounts taken: -200 and -10 become
    // 扣除200两,10分.
    quit.silverChange = -200;
    quit.pointsChange = -10;
    Notify(GN_PLAYER_QUIT, quit.Encode());
    EXPECT_FALSE(context.acceptFlag);
    ASSERT_EQ(panes.boxes.size(), 1u);
    EXPECT_EQ(panes.boxes[0].text, "bob 已经强行退出，游戏结束。(扣除200两,10分)");
    EXPECT_EQ(panes.boxes[0].seconds, 10);
    EXPECT_EQ(panes.boxes[0].style, 65);
    // The order matters: the table is reset and the wait hidden before the modal box, and the
    // close is posted only after the box has been answered.
    const std::vector<std::string> expected = {"table.reset", "wait.hide", "app.foreground",
                                               "box.modal", "app.postCloseConfirm"};
    EXPECT_EQ(panes.events, expected);

    // Once quit, the hall's delivery 6 and the close timer do nothing.
    session.OnCloseTimer();
    EXPECT_FALSE(panes.Has("app.postClose"));
}

TEST_F(SessionTest, PlayerQuitPlainText) {
    PlayerQuitNote quit;
    quit.chairNo = 4;
    Notify(GN_PLAYER_QUIT, quit.Encode());
    ASSERT_EQ(panes.boxes.size(), 1u);
    EXPECT_EQ(panes.boxes[0].text, "carol 已经离开，游戏结束。");
}

// An id one above the current one stands for another connection. The table flag is sent again at
// the end with the right id, which shows that the id alone got it dropped.
TEST_F(SessionTest, NotificationsOfAnEarlierConnectionAreDropped) {
    net::NxlNotification n;
    n.origin.SetConnectionId(connection.GetConnectionId() + 1);
    n.record.header.SetRequestId(kNotifyConnectionClosed);
    session.OnNotify(n);
    n.record.header.SetRequestId(GN_TABLE_FLAG);
    session.OnNotify(n);
    EXPECT_TRUE(panes.events.empty());
    Notify(GN_TABLE_FLAG, {});
    EXPECT_TRUE(panes.Has("table.flag"));
}

TEST_F(SessionTest, PlayersComeAndGoOnlyBetweenGames) {
    NetPlayerInfo entry;
    entry.SetUserId(1004);
    entry.SetUserName("dave");
    entry.SetChairNo(3);
    entry.SetTableNo(5);
    panes.gameRunning = true;
    Notify(GN_PLAYER_ENTERED, Bytes(entry.Bytes().begin(), entry.Bytes().end()));
    EXPECT_EQ(roster.GetChairUser(3), 0);
    EXPECT_TRUE(panes.events.empty());

    panes.gameRunning = false;
    Notify(GN_PLAYER_ENTERED, Bytes(entry.Bytes().begin(), entry.Bytes().end()));
    EXPECT_EQ(roster.GetChairUser(3), 1004);
    // Tables are numbered from 0 in records and from 1 on the screen, so table 5 reads 第6桌.
    EXPECT_EQ(panes.chat.back(), " <c=255>dave进入第6桌 \r\n");
    EXPECT_TRUE(panes.Has("list.add 1004"));
    EXPECT_TRUE(panes.Has("table.playerEntered 3"));

    // A leave naming the wrong chair changes nothing; the right one clears the slot.
    Notify(GN_PLAYER_LEFT, PlayerLeftNote{1004, 2, 5}.Encode());
    EXPECT_EQ(roster.GetChairUser(3), 1004);
    Notify(GN_PLAYER_LEFT, PlayerLeftNote{1004, 3, 5}.Encode());
    EXPECT_EQ(roster.GetChairUser(3), 0);
    EXPECT_EQ(panes.chat.back(), " <c=255>dave离开第6桌 \r\n");
    EXPECT_TRUE(panes.Has("list.remove 1004"));
}

// Covers a chair out of range, records too short to hold their fields, a watcher nobody knows and
// an unknown id. User 1005 must not get into the roster, and chair 2 must keep its user.
TEST_F(SessionTest, BadNotificationsAreHarmless) {
    NetPlayerInfo outOfRange;
    outOfRange.SetUserId(1005);
    outOfRange.SetChairNo(8);
    Notify(GN_PLAYER_ENTERED, Bytes(outOfRange.Bytes().begin(), outOfRange.Bytes().end()));
    Notify(GN_PLAYER_ENTERED, Bytes(10, 1));
    Notify(GN_WATCHER_LEFT, UserValueNote{9999}.Encode());
    Notify(GN_CARDS_PLAYED, Bytes(3, 0));
    Notify(GN_GAME_RESULT, Bytes(5, 0xFF));
    Notify(GN_RANDOM_SEAT, Bytes(7, 0));
    Notify(GN_SCORES, Bytes(2, 0));
    Notify(GR_CHAT, Bytes(4, 0));
    Notify(123456789, Bytes(64, 0));
    EXPECT_EQ(roster.FindUser(1005), nullptr);
    EXPECT_EQ(roster.GetChairUser(2), 1001);
}

TEST_F(SessionTest, ScoresUpdateTheUsersFoundAndUseOnlyWholeEntries) {
    ScoresNote scores;
    ScoresNote::Entry e;
    e.userId = 1002;
    e.points = 77;
    e.silver = 900;
    e.levelId = 3;
    e.levelName = {'p', 'r', 'o'};
    scores.entries.push_back(e);
    e.userId = 9999;  // not at the table
    scores.entries.push_back(e);
    Bytes data = scores.Encode();
    // Overwrites the leading entry count with 50 while only two entries follow. The session has to
    // go by the bytes present, not by the count.
    StoreI32(data, 0, 50);
    Notify(GN_SCORES, data);
    const PlayerInfo* bob = roster.FindUser(1002);
    EXPECT_EQ(bob->Points(), 77);
    EXPECT_EQ(bob->Silver(), 900);
    EXPECT_EQ(bob->LevelName(), "pro");
    // The 2 counts the entries read, including the one for 9999, whom the roster does not hold.
    EXPECT_TRUE(panes.Has("list.scores 2"));
}

// Index 0 is bob's chair. New totals are before plus change: 100 - 20 = 80 points and 1000 + 300 =
// 1300 silver.
TEST_F(SessionTest, GameResultUpdatesPointsSilverAndLevels) {
    GameResultNote r;
    r.chairCount = 5;
    r.pointsBefore[0] = 100;
    r.pointsChange[0] = -20;
    r.silverBefore[0] = 1000;
    r.silverChange[0] = 300;
    r.levelId[0] = 2;
    r.levelName[0] = {'l', '2'};
    round.SetBannerVisible(true);
    Notify(GN_GAME_RESULT, r.Encode());
    const PlayerInfo* bob = roster.PlayerSlot(0);
    EXPECT_EQ(bob->Points(), 80);
    EXPECT_EQ(bob->Silver(), 1300);
    EXPECT_EQ(bob->LevelName(), "l2");
    EXPECT_FALSE(round.BannerVisible());
    const std::vector<std::string> expected = {"list.result", "table.result", "table.banner"};
    EXPECT_EQ(panes.events, expected);
}

// The five users replace everyone in the roster, so user 1001 is gone and chair 2 now belongs to
// 3002, while identity keeps its own chair 2 because 1001 is not in userIds.
TEST_F(SessionTest, RandomSeatWithoutUsKeepsTheChairButTakesTheTable) {
    RandomSeatNote seat;
    seat.tableNo = 11;
    for (int i = 0; i < 5; ++i) {
        NetPlayerInfo p;
        p.SetUserId(3000 + i);
        p.SetChairNo(i);
        seat.players.push_back(p);
        seat.userIds.push_back(3000 + i);
    }
    seat.hasGameStart = true;
    seat.gameStart.values[0] = 9;
    Notify(GN_RANDOM_SEAT, seat.Encode());
    EXPECT_EQ(identity.chairNo, 2);
    EXPECT_EQ(identity.tableNo, 11);
    EXPECT_EQ(roster.Table().TableNo(), 11);
    EXPECT_EQ(roster.GetChairUser(2), 3002);
    EXPECT_EQ(roster.FindUser(1001), nullptr);
    EXPECT_EQ(round.GameNumber(), 9);
    EXPECT_NE(
        std::find(panes.chat.begin(), panes.chat.end(), " <c=255>您已经被随机分配到第12桌\r\n"),
        panes.chat.end());

    // The own chair is the position in userIds, so index 4 gives chair 4. players[4] still holds
    // user 3004 and is not what decides it.
    seat.userIds[4] = 1001;
    Notify(GN_RANDOM_SEAT, seat.Encode());
    EXPECT_EQ(identity.chairNo, 4);
}

TEST_F(SessionTest, RelayedRequestsReachTheirPanes) {
    Notify(GR_START_GAME, SeatRequest{{1002, 3, 5, 0}}.Encode());
    EXPECT_EQ(panes.chat.back(), "<c=8421504> bob 已经开始\r\n");
    Notify(GR_SHOW_BLACK_FIVE, ShowBlackFiveRecord{{1003, 3, 5, 4}, 1}.Encode());
    EXPECT_EQ(panes.chat.back(), " 亮黑５：<c=255>carol<>\r\n");
    Notify(GN_LOOK_CARDS_ANSWER, AnswerLookCardsRecord{{1002, 3, 5, 0}, 1001, 0}.Encode());
    EXPECT_EQ(panes.chat.back(), " <c=2906200>bob禁止me看牌 \r\n");
    Notify(GR_CALL_PLAYER, CallPlayerRecord{{1002, 3, 5, 0}, 1001, 2}.Encode());
    EXPECT_EQ(panes.chat.back(), " bob呼叫 <c=32768>me\r\n");
    EXPECT_TRUE(panes.Has("app.sound 29012"));
    ChatRecord chat;
    chat.seat = {1003, 3, 5, 4};
    chat.text = "<c=255>hi";
    Notify(GR_CHAT, chat.Encode());
    // The sender's markup is his, rewritten to a readable size.
    EXPECT_EQ(panes.chat.back(), " carol说: <c=8421440><s=180,c=255>hi\r\n");
    Notify(GN_HALL_MESSAGE, UserValueNote{55}.Encode());
    EXPECT_TRUE(panes.Has("hall " + std::to_string(WM_HALL_RELAY) + " 777 55"));
    Notify(GR_AUTO_PLAY, AutoPlayRecord{{1002, 3, 5, 0}, 1}.Encode());
    EXPECT_TRUE(panes.Has("table.autoOn 0"));
    Notify(GN_LEAVE_NOW, {});
    EXPECT_TRUE(panes.Has("app.postLeaveNow"));
}

// Three requests arrive and one gets through: wendy is marked unwelcome, will is let through, and
// his second request comes after rejectLook is set.
TEST_F(SessionTest, LookRequestsFromUnwelcomeWatchersOrWithTheSettingOnAreDropped) {
    PlayerInfo w = Player(2001, "wendy", 2, 1);
    // AddWatcher returns a pointer to the entry in the roster, so the flag is set there and not on
    // the local w.
    roster.AddWatcher(w)->SetUnwelcomeFlag(1);
    roster.AddWatcher(Player(2002, "will", 2, 1));
    Notify(GR_ASK_LOOK_CARDS, UserValueNote{2001}.Encode());
    Notify(GR_ASK_LOOK_CARDS, UserValueNote{2002}.Encode());
    panes.rejectLook = true;
    Notify(GR_ASK_LOOK_CARDS, UserValueNote{2002}.Encode());
    const std::vector<std::string> expected = {"list.askLook 2002"};
    EXPECT_EQ(panes.events, expected);
}

// OnHallWatch returns whether to go on watching. The first call leaves no event; the one that
// finds the hall gone asks the application to quit.
TEST_F(SessionTest, HallWatchEndsAtOnceWhenTheHallIsGone) {
    EXPECT_TRUE(session.OnHallWatch());
    panes.hallAlive = false;
    EXPECT_FALSE(session.OnHallWatch());
    const std::vector<std::string> expected = {"app.quit"};
    EXPECT_EQ(panes.events, expected);
}

TEST_F(SessionTest, HallRosterIsAcceptedOnlyWithTheRightKey) {
    RoomInfo room;
    room.SetNoticeInterval(600);
    TableInfo table;
    table.SetTableNo(5);
    table.SetPlayerCount(1);
    Bytes plain(room.Bytes().begin(), room.Bytes().end());
    plain.insert(plain.end(), table.Bytes().begin(), table.Bytes().end());
    const PlayerInfo me = Player(1001, "me", 2);
    plain.insert(plain.end(), me.Bytes().begin(), me.Bytes().end());

    Bytes wrong;
    Bytes otherKey(16, 0x5A);
    ASSERT_TRUE(EncipherHallData(otherKey, plain, wrong));
    session.OnHallDelivery(kHallRoster, wrong);
    EXPECT_TRUE(panes.events.empty());
    EXPECT_EQ(roster.GetChairUser(0), 1002);  // untouched

    Deliver(kHallRoster, plain);
    const std::vector<std::string> expected = {"app.noticeTimer 600", "app.postEnter"};
    EXPECT_EQ(panes.events, expected);
    // An accepted roster replaces the old one: bob was not in it, so his chair is now empty.
    EXPECT_EQ(roster.GetChairUser(0), 0);
}

TEST_F(SessionTest, HallDeliveriesOfWatchersAndDetails) {
    Deliver(kHallWatcherArrived, Bytes(PlayerInfo::kSize, 0));  // nobody in it
    const PlayerInfo wendy = Player(2001, "wendy", 2, 1);
    Deliver(kHallWatcherArrived, Bytes(wendy.Bytes().begin(), wendy.Bytes().end()));
    EXPECT_EQ(panes.chat.back(), " <c=2906200>wendy进入旁观 \r\n");
    EXPECT_TRUE(panes.Has("list.add 2001"));
    EXPECT_TRUE(roster.IsWatcherOnly(2001));

    PlayerInfo details = Player(2002, "will", 2, 1);
    Bytes plain(details.Bytes().begin(), details.Bytes().end());
    Deliver(kHallShowPlayer, plain);
    EXPECT_TRUE(panes.Has("app.details 2002"));
    Deliver(99, plain);  // unknown type: nothing
    Deliver(kHallIgnored13, plain);
}

// The record carries the hall window, the user and the table, and both window and table must match
// before anything happens. Then the session tells the server it leaves, says why and sets a timer
// to close after 3 seconds.
TEST_F(SessionTest, HallPlayerLeftEndsTheGameForThisTableOnly) {
    Deliver(kHallPlayerLeft, HallPlayerLeft{4321, 1002, 6, 0}.Encode());  // another table
    Deliver(kHallPlayerLeft, HallPlayerLeft{1111, 1002, 5, 0}.Encode());  // another hall
    EXPECT_TRUE(panes.events.empty());
    Deliver(kHallPlayerLeft, HallPlayerLeft{4321, 1002, 5, 0}.Encode());
    ASSERT_FALSE(connection.sent.empty());
    EXPECT_EQ(connection.sent.back().id, GR_LEAVE_GAME);
    const std::vector<std::string> expected = {"table.reset", "wait.show 3 bob已经退出,游戏结束。",
                                               "app.closeTimer 3000"};
    EXPECT_EQ(panes.events, expected);
    session.OnCloseTimer();
    EXPECT_TRUE(panes.Has("app.postClose"));
}

TEST_F(SessionTest, EnteringTellsEveryPaneAndStartsThePulse) {
    connection.replyCode = GE_ENTER_OK;
    session.OnEnterTable();
    // "entered" appears three times because several panes receive it and share one recorder. The
    // pulse timer comes last, when everything else has been told.
    const std::vector<std::string> expected = {"entered", "app.noticeDownload",
                                               "entered", "table.entered",
                                               "entered", "app.pulseTimer 60"};
    EXPECT_EQ(panes.events, expected);
    EXPECT_EQ(panes.chat.back(),
              " 欢迎来到<s=180,c=10715996,e=b>east\r\n<> 您的位置：hall1 第6桌\r\n");
    session.OnPulseTimer();
    EXPECT_EQ(connection.sent.back().id, GR_PULSE);
}

TEST_F(SessionTest, EnterFailureShowsTheTextThenCloses) {
    // A refused enter: the reply code picks the text, no pulse timer is started, and the close is
    // posted with a delay of 3000 so that the text stays up for a while.
    connection.replyCode = 210008;
    session.OnEnterTable();
    const std::vector<std::string> expected = {"wait.show 0 用户认证失败。",
                                               "app.postCloseAfter 3000"};
    EXPECT_EQ(panes.events, expected);
}

// Of the three cases only the player in a running game gets the text about returning and report
// type 5; a watcher of a running game is treated like someone not playing and gets type 2.
TEST_F(SessionTest, ConnectionLossTextsAndExitReportType) {
    struct Case {
        bool running;
        std::int32_t watcher;
        const char* text;
        std::int32_t type;
    };
    const Case cases[] = {
        {false, 0, "与服务器连接断开。", 2},
        {true, 1, "与服务器连接断开。", 2},
        {true, 0, "断线了！请尽快重入房间续玩。\r\n\r\n您的位置【east_hall1】。", 5},
    };
    for (const Case& c : cases) {
        panes.boxes.clear();
        panes.exitReports.clear();
        panes.gameRunning = c.running;
        identity.watcher = c.watcher;
        Notify(kNotifyConnectionError, {});
        ASSERT_EQ(panes.boxes.size(), 1u);
        EXPECT_EQ(panes.boxes[0].text, c.text);
        EXPECT_EQ(panes.boxes[0].seconds, 30);
        session.LeaveNow();
        ASSERT_EQ(panes.exitReports.size(), 1u);
        EXPECT_EQ(panes.exitReports[0].Type(), c.type);
        EXPECT_EQ(panes.exitReports[0].window, 777);
    }
}

// The local game starts a lost server again and brings the seat back: the window says that it
// reconnects by itself and that the broken deal does not count, on the table and in the box;
// the window that comes back says so in its chat.
TEST_F(SessionTest, LostServerOfTheLocalGameIsWaitedOutInWords) {
    context.localGame = true;
    struct Case {
        bool running;
        const char* banner;
    } cases[] = {{true, "服务器断开，正在等待恢复…本局不计"}, {false, "服务器断开，正在等待恢复…"}};
    for (const Case& c : cases) {
        panes.boxes.clear();
        panes.events.clear();
        panes.gameRunning = c.running;
        Notify(kNotifyConnectionError, {});
        ASSERT_EQ(panes.boxes.size(), 1u);
        EXPECT_EQ(panes.boxes[0].text, AutoReconnectText(c.running));
        EXPECT_NE(panes.boxes[0].text.find("正在自动重连"), std::string::npos);
        // Both sides are bools: the phrase must be there when a deal was running and must be
        // absent otherwise.
        EXPECT_EQ(panes.boxes[0].text.find("不计输赢") != std::string::npos, c.running);
        EXPECT_TRUE(panes.Has(std::string("table.serverLost ") + c.banner)) << c.banner;
    }
}

// A networked table whose server went away: the hall says so, before or after the connection
// broke, and the window waits on the table instead of boxing a lost connection (a box would close
// it when it ends). When the hall says the server is back the window connects there, and the
// roster that follows enters the seat; the chat then says the broken deal did not count. Words
// for another window or user are not acted on, nor are they in the local game.
TEST_F(SessionTest, AWindowWaitsForItsGoneServerAndConnectsAgainWhenItIsBack) {
    const auto state = [](std::int32_t which, std::int32_t window, std::int32_t user) {
        HallServerState s;
        s.hallWindow = window;
        s.state = which;
        s.userId = user;
        s.tableNo = 5;
        s.serverPort = 4242;
        s.serverHost = "10.0.0.9";
        return s.Encode();
    };
    panes.gameRunning = true;
    // The loss comes first here, so the box is already open and the hall's word has to dismiss it.
    Notify(kNotifyConnectionError, {});
    ASSERT_EQ(panes.boxes.size(), 1u) << "before the hall's word it is a lost connection";
    panes.events.clear();
    Deliver(kHallServerState, state(HallServerState::kGone, 1111, 1001));  // another hall
    Deliver(kHallServerState, state(HallServerState::kGone, 4321, 1002));  // another user
    EXPECT_TRUE(panes.events.empty());
    Deliver(kHallServerState, state(HallServerState::kGone, 4321, 1001));
    const std::vector<std::string> waiting = {
        "box.dismiss", std::string("table.serverLost ") + kWaitingForServerBanner};
    EXPECT_EQ(panes.events, waiting);

    panes.events.clear();
    Deliver(kHallServerState, state(HallServerState::kBack, 4321, 1001));
    // Connecting comes first, then the banner is set again with no text.
    const std::vector<std::string> back = {"app.connectAgain 10.0.0.9:4242", "table.serverLost "};
    EXPECT_EQ(panes.events, back);
    EXPECT_EQ(identity.serverPort, 4242);
    connection.replyCode = GE_ENTER_OK;
    session.OnEnterTable();
    EXPECT_EQ(panes.chat.back(), kServerBackChatLine);
    // The first word ended the wait, so a repeated one does not connect a second time.
    panes.events.clear();
    Deliver(kHallServerState, state(HallServerState::kBack, 4321, 1001));
    EXPECT_TRUE(panes.events.empty()) << "connected already";

    // The hall first, with a server that cannot be reached; the local game's window and a
    // computer player do not wait (their halls start them anew).
    struct Case {
        const char* name;
        bool local;
        bool waits;
    } cases[] = {
        {"networked", false, true}, {"local game", true, true}, {"computer", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the networked case acts: the local game fails the first condition and the computer
        // player the second.
        const bool acts = !c.local && c.waits;
        RecordingPanes other;
        other.connectOk = false;
        other.waitsForServer = c.waits;
        // A fresh session that has not seen a loss, sharing the fixture's identity and connection.
        // Its table, boxes and app go to other, so what it does is kept apart from the panes used
        // above.
        SessionContext again{identity, roster, round, result, connection, Panes()};
        again.panes.table = &other;
        again.panes.boxes = &other;
        again.panes.app = &other;
        again.localGame = c.local;
        CTableSession fresh(again, kHallKey);
        Bytes data;
        ASSERT_TRUE(EncipherHallData(kHallKey, state(HallServerState::kGone, 4321, 1001), data));
        fresh.OnHallDelivery(kHallServerState, data);
        EXPECT_EQ(other.boxes.size(), 0u);
        EXPECT_EQ(other.Has(std::string("table.serverLost ") + kWaitingForServerText), acts);
        ASSERT_TRUE(EncipherHallData(kHallKey, state(HallServerState::kBack, 4321, 1001), data));
        fresh.OnHallDelivery(kHallServerState, data);
        // connectOk is false, so the word that the server is back leads to a failure text on the
        // table.
        EXPECT_EQ(other.Has("table.serverLost 服务器恢复了，但是连不上：连不上"), acts);
    }
}

TEST_F(SessionTest, WindowBackAfterALostServerSaysTheDealDidNotCount) {
    // Set on the context as for a window opened anew after the loss. The first enter uses it up,
    // which the second enter below shows.
    context.afterLostServer = true;
    connection.replyCode = GE_ENTER_OK;
    session.OnEnterTable();
    ASSERT_GE(panes.chat.size(), 2u);
    EXPECT_EQ(panes.chat.back(), kServerBackChatLine);
    panes.chat.clear();
    session.OnEnterTable();  // said once
    EXPECT_TRUE(std::find(panes.chat.begin(), panes.chat.end(), kServerBackChatLine) ==
                panes.chat.end());
}

TEST_F(SessionTest, LeavingInARandomSeatRoomWhenTheSeatIsLocked) {
    roster.Room().SetRoomFlags(kRoomFlagRandomSeat);
    connection.replyCode = GE_SEAT_LOCKED;
    // The seconds to wait come from the reply's data and end up in the text as 45.
    connection.replyData = ValueReply{45}.Encode();
    session.ConfirmAndLeave();
    ASSERT_EQ(panes.boxes.size(), 1u);
    EXPECT_EQ(panes.boxes[0].text,
              "系统已经为您分配了随机桌位，\r\n\r\n必须再等 45 秒钟才能离开。");
    EXPECT_FALSE(panes.Has("app.close"));
    EXPECT_TRUE(panes.exitReports.empty());
}

// ConfirmAndLeave goes by the server's answer: GE_PLAYING leads to a question, and only OK sends
// GR_LEAVE_GAME, stops the communication, closes the window and reports.
TEST_F(SessionTest, ConfirmationDuringAGame) {
    connection.replyCode = GE_PLAYING;
    panes.boxAnswer = kAnswerCancel;  // also what the countdown chooses
    session.ConfirmAndLeave();
    ASSERT_EQ(panes.boxes.size(), 1u);
    EXPECT_EQ(panes.boxes[0].style, 33);
    EXPECT_FALSE(panes.Has("app.close"));

    panes.boxAnswer = kAnswerOk;
    session.ConfirmAndLeave();
    EXPECT_EQ(connection.sent.back().id, GR_LEAVE_GAME);
    EXPECT_TRUE(panes.Has("app.stopComm"));
    EXPECT_TRUE(panes.Has("app.close"));
    EXPECT_EQ(panes.exitReports.size(), 1u);

    // The no-leave flag refuses without asking.
    panes.events.clear();
    // Slot 10 holds the no-leave flag, the slot that value 10 of a game start is copied to. Events
    // are cleared first because the earlier app.close would still be found.
    round.SetValue(10, 1);
    session.ConfirmAndLeave();
    EXPECT_EQ(panes.boxes.back().style, 0);
    EXPECT_FALSE(panes.Has("app.close"));
}

TEST_F(SessionTest, RequestCloseDuringADealOffersTheExitDialog) {
    // With 256 in the status flags RequestClose opens the exit dialog first. Its answer decides:
    // the window stays until the dialog returns kExitDialogForce.
    round.SetStatusFlags(256);
    session.RequestClose();
    EXPECT_TRUE(panes.Has("table.exitDialog"));
    EXPECT_FALSE(panes.Has("app.close"));
    panes.exitDialogAnswer = kExitDialogForce;
    session.RequestClose();
    EXPECT_TRUE(panes.Has("app.close"));
}

// Against the local game's computer players 离开 neither asks for a reason nor warns of a
// penalty: a plain question, then the request they agree to (which lets him go without one).
TEST_F(SessionTest, LeavingAComputerTableAsksPlainlyAndRequestsTheExit) {
    context.localGame = true;
    round.SetStatusFlags(256);
    panes.boxAnswer = kAnswerCancel;
    session.RequestClose();
    EXPECT_FALSE(panes.Has("table.exitDialog"));
    ASSERT_EQ(panes.boxes.size(), 1u);
    EXPECT_EQ(panes.boxes[0].text, kTextLeaveComputerTable);
    EXPECT_EQ(panes.boxes[0].text.find("扣除"), std::string::npos);
    const bool askedBefore = std::any_of(connection.sent.begin(), connection.sent.end(),
                                         [](const auto& s) { return s.id == GR_ASK_EXIT; });
    EXPECT_FALSE(askedBefore) << "cancelled: nothing asked";
    panes.boxAnswer = kAnswerOk;
    session.RequestClose();
    ASSERT_FALSE(connection.sent.empty());
    EXPECT_EQ(connection.sent.back().id, GR_ASK_EXIT);
    EXPECT_FALSE(panes.Has("app.close")) << "he goes when the server lets him";
}

// Lost in the middle of a deal: closing never offers the exit request or the forced-exit
// warning (the server is gone); the report says the deal was broken off.
TEST_F(SessionTest, ClosingAfterTheConnectionWasLostDuringADealLeavesWithoutAsking) {
    round.SetStatusFlags(256);
    panes.gameRunning = true;
    // The status flags still hold 256 here, so it is the recorded loss that keeps the dialog away.
    session.OnConnectionLost();
    session.RequestClose();
    EXPECT_FALSE(panes.Has("table.exitDialog"));
    EXPECT_TRUE(panes.Has("app.close"));
    ASSERT_EQ(panes.exitReports.size(), 1u);
    EXPECT_EQ(panes.exitReports[0].wasPlaying, 1);
}

// Restarting and a missing hall each stop the report on their own. The last call shows that a
// window of 0 does not: it is passed on as it is.
TEST_F(SessionTest, NoExitReportWhileRestartingOrWithoutHall) {
    panes.restartOnExit = true;
    session.SendExitReport(777);
    panes.restartOnExit = false;
    panes.hallAlive = false;
    session.SendExitReport(777);
    EXPECT_TRUE(panes.exitReports.empty());
    panes.hallAlive = true;
    session.SendExitReport(0);
    ASSERT_EQ(panes.exitReports.size(), 1u);
    EXPECT_EQ(panes.exitReports[0].window, 0);
}

TEST_F(SessionTest, StartGameMarksTheOwnSeatReady) {
    std::string error;
    ASSERT_TRUE(session.StartGame(error));
    EXPECT_EQ(connection.sent.back().id, GR_START_GAME);
    EXPECT_TRUE(panes.Has("table.ready 2"));
    EXPECT_EQ(panes.chat.back(), "<c=8421504> me 已经开始\r\n");
    connection.connected = false;
    EXPECT_FALSE(session.StartGame(error));
    EXPECT_EQ(error, "与服务器连接断开。");
}

TEST_F(SessionTest, GarbageOfAnyLengthNeverCrashes) {
    // Runs under the sanitizers in the asan preset: any read past a record's end shows there.
    std::mt19937 random(12345);
    for (int round_ = 0; round_ < 40; ++round_) {
        for (std::int32_t id : kTableNotifications) {
            Bytes data(random() % 1400);
            for (auto& b : data) {
                b = static_cast<std::uint8_t>(random());
            }
            // Small counts are the dangerous ones: make some of them plausible.
            if (data.size() >= 12 && random() % 2 == 0) {
                StoreI32(data, 0, static_cast<std::int32_t>(random() % 12));
                // Writes bytes 8 to 11, which is why the block asks for a size of 12 or more. Both
                // numbers are 0 to 11, so they can name more entries than the data holds.
                StoreI32(data, 8, static_cast<std::int32_t>(random() % 12));
            }
            Notify(id, data);
        }
        for (std::int32_t type : kHallDeliveryTypes) {
            Bytes data(random() % 2000);
            for (auto& b : data) {
                b = static_cast<std::uint8_t>(random());
            }
            session.OnHallDelivery(type, data);
            // Random bytes are unlikely to pass the deciphering, so the same data is also handed
            // to the step behind it to reach the parsers.
            session.OnHallDeliveryDeciphered(type, data);
        }
    }
    // Whatever was taken in, the roster still answers consistently.
    for (int chair = 0; chair < kMaxPlayers; ++chair) {
        const std::int32_t user = roster.GetChairUser(chair);
        if (user != 0) {
            EXPECT_NE(roster.FindUser(user), nullptr) << chair;
        }
    }
}

}  // namespace
}  // namespace kelt::protocol
