/*
 * These tests assemble the raw bytes of a roster delivery from room, table, player and watcher
 * records, apply them to a roster and check its lookups. The fixture's sample has three players in
 * chairs 0, 2 and 4 and two watchers, one of them a stale duplicate of player 1002. A test alters
 * the sample before Build, which writes the counts and flags just before copying the records. The
 * title thresholds for wealth are checked separately at the end.
 */
#include "protocol/roster.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/sinks/portrait_lists.h"
#include "protocol/wealth_title.h"

namespace kelt::protocol {
namespace {

// The portrait id is the last digit of the user id, so 1001, 1002 and 1003 get the distinct
// portraits 1, 2 and 3.
PlayerInfo Player(std::int32_t userId, const char* name, std::int32_t chair,
                  std::int32_t watcher = 0, const char* nick = "") {
    PlayerInfo p;
    p.SetUserId(userId);
    p.SetUserName(name);
    p.SetNickname(nick);
    p.SetChairNo(chair);
    p.SetWatcherFlag(watcher);
    p.SetPortraitId(userId % 10);
    return p;
}

// Builds a hall roster delivery (already deciphered).
struct RosterBuilder {
    RoomInfo room;
    TableInfo table;
    std::vector<PlayerInfo> players;
    std::vector<PlayerInfo> watchers;
    std::string levels;
    // A negative value announces the true number of records. Zero or more is announced as it
    // stands, which lets a test make the count disagree with the data.
    std::int32_t announcedPlayers = -1;
    std::int32_t announcedWatchers = -1;

    // The order is room, table, players, watchers, then the level names if there are any. The
    // counts and the level flag must be set before the room and table bytes are copied, or the
    // delivery would carry old values.
    Bytes Build() {
        table.SetPlayerCount(announcedPlayers >= 0 ? announcedPlayers
                                                   : static_cast<std::int32_t>(players.size()));
        table.SetWatcherCount(announcedWatchers >= 0 ? announcedWatchers
                                                     : static_cast<std::int32_t>(watchers.size()));
        room.SetHasLevelNames(levels.empty() ? 0 : 1);
        Bytes b(room.Bytes().begin(), room.Bytes().end());
        b.insert(b.end(), table.Bytes().begin(), table.Bytes().end());
        for (const auto& p : players) {
            b.insert(b.end(), p.Bytes().begin(), p.Bytes().end());
        }
        for (const auto& w : watchers) {
            b.insert(b.end(), w.Bytes().begin(), w.Bytes().end());
        }
        if (!levels.empty()) {
            // The names occupy a fixed field of 360 bytes padded with zeros. The copy is
            // unbounded, so levels must not be longer than that.
            Bytes field(360, 0);
            std::copy(levels.begin(), levels.end(), field.begin());
            b.insert(b.end(), field.begin(), field.end());
        }
        return b;
    }
};

class RosterTest : public ::testing::Test {
protected:
    RosterTest() {
        b.players = {Player(1001, "alice", 0), Player(1002, "bob", 2, 0, "x"),
                     Player(1003, "carol", 4)};
        b.watchers = {Player(2001, "wendy", 2, 1), Player(1002, "bob-stale", 2, 1)};
    }
    RosterBuilder b;
    CRoster roster;
};

// A player's place in the list does not matter, only his chair number: bob comes second but sits
// in chair 2. A chair past the last, 8, gives an empty name.
TEST_F(RosterTest, PlayersFillTheirOwnChairsOnly) {
    ASSERT_TRUE(roster.ApplyRosterDelivery(b.Build(), 1002, 2, 0));
    EXPECT_EQ(roster.GetChairUser(0), 1001);
    EXPECT_EQ(roster.GetChairUser(2), 1002);
    EXPECT_EQ(roster.GetChairUser(4), 1003);
    for (int chair : {1, 3, 5, 6, 7}) {
        EXPECT_EQ(roster.GetChairUser(chair), 0) << chair;
        EXPECT_EQ(roster.GetChairName(chair), "") << chair;
    }
    EXPECT_EQ(roster.GetChairName(8), "");
}

TEST_F(RosterTest, LookupsPreferPlayersAndFormatNicknames) {
    ASSERT_TRUE(roster.ApplyRosterDelivery(b.Build(), 1002, 2, 0));
    EXPECT_EQ(roster.GetUserName(1002), "bob");  // the stale watcher entry loses
    EXPECT_FALSE(roster.IsWatcherOnly(1002));
    EXPECT_TRUE(roster.IsWatcherOnly(2001));
    // The nickname is added in brackets only if there is one, so alice stays plain.
    EXPECT_EQ(roster.GetUserDisplayName(1002), "bob[x]");
    EXPECT_EQ(roster.GetUserDisplayName(1001), "alice");
    EXPECT_EQ(roster.GetChairDisplayName(2), "bob[x]");
    EXPECT_EQ(roster.GetUserChair(2001), 2);
    EXPECT_EQ(roster.GetUserChair(9999), -1);
    EXPECT_EQ(roster.GetUserName(9999), "");
    EXPECT_EQ(roster.GetUserDisplayName(9999), "");
    EXPECT_EQ(roster.GetUserPortrait(9999), 0);
    EXPECT_EQ(roster.IsFriend(9999), 0);
    // An empty chair reports user 0, so looking up 0 must not find an empty slot.
    EXPECT_EQ(roster.FindUser(0), nullptr);
}

TEST_F(RosterTest, FlagsComeFromTheRecord) {
    b.players[0].SetFriendFlag(1);
    b.players[0].SetUnwelcomeFlag(1);
    b.players[0].SetAcquaintanceFlag(1);
    // Bit 12 of the status flags (4096) is what HasChatEmphasis reports.
    b.players[0].SetStatusFlags(1 << 12);
    ASSERT_TRUE(roster.ApplyRosterDelivery(b.Build(), 1002, 2, 0));
    EXPECT_EQ(roster.IsFriend(1001), 1);
    EXPECT_EQ(roster.IsUnwelcome(1001), 1);
    EXPECT_EQ(roster.IsAcquaintance(1001), 1);
    EXPECT_TRUE(roster.HasChatEmphasis(1001));
    EXPECT_FALSE(roster.HasChatEmphasis(1003));
}

TEST_F(RosterTest, RefusedWhenTheOwnSeatDoesNotMatchAndLeavesTheRosterAlone) {
    struct Case {
        std::int32_t user, chair, watcher;
    };
    // The cases are an unknown user, a wrong chair, and a player claiming to watch. The last is
    // refused although the stale watcher entry has exactly that user, chair and flag.
    for (const Case c : {Case{9999, 0, 0}, Case{1002, 3, 0}, Case{1002, 2, 1}}) {
        // A new roster for each case, so an empty chair 0 proves that the refused delivery stored
        // nothing.
        CRoster r;
        EXPECT_FALSE(r.ApplyRosterDelivery(b.Build(), c.user, c.chair, c.watcher));
        EXPECT_EQ(r.GetChairUser(0), 0);
    }
    // A watcher is accepted with the chair he watches.
    EXPECT_TRUE(roster.ApplyRosterDelivery(b.Build(), 2001, 2, 1));
}

TEST_F(RosterTest, RecordsThatDoNotFitAreIgnored) {
    b.players.push_back(Player(1009, "outside", 9));
    b.announcedWatchers = 70;  // more than sent and more than the slots
    // Together with the fixture's two this makes 70 watchers for 64 slots, numbered 0 to 63.
    for (int i = 0; i < 68; ++i) {
        b.watchers.push_back(Player(3000 + i, "w", 0, 1));
    }
    Bytes data = b.Build();
    // Cutting the end hits a watcher because this sample has no level names after the records. The
    // 69 whole ones still overfill the slots.
    data.resize(data.size() - 100);  // the last watcher is cut short
    ASSERT_TRUE(roster.ApplyRosterDelivery(data, 1001, 0, 0));
    EXPECT_EQ(roster.FindUser(1009), nullptr);
    EXPECT_NE(roster.WatcherSlot(63), nullptr);
    EXPECT_FALSE(roster.WatcherSlot(63)->IsEmpty());
    EXPECT_EQ(roster.WatcherSlot(64), nullptr);
}

TEST_F(RosterTest, ShortDeliveriesChangeNothing) {
    ASSERT_TRUE(roster.ApplyRosterDelivery(b.Build(), 1002, 2, 0));
    const Bytes data = b.Build();
    // The cuts at 0, 100 and 544 bytes must all be refused, and the roster from the first delivery
    // must survive them.
    for (std::size_t n : {std::size_t{0}, std::size_t{100}, std::size_t{444 + 100}}) {
        EXPECT_FALSE(roster.ApplyRosterDelivery(ByteView(data).first(n), 1002, 2, 0));
    }
    EXPECT_EQ(roster.GetChairUser(4), 1003);
}

// The names are separated by a bar. The empty third one ends the list, so 高手 is dropped and two
// remain.
TEST_F(RosterTest, LevelNamesFollowTheRosterUpToTheFirstEmptyName) {
    b.levels = "新手|入门||高手";
    ASSERT_TRUE(roster.ApplyRosterDelivery(b.Build(), 1002, 2, 0));
    EXPECT_EQ(roster.LevelNames().Get(0), "新手");
    EXPECT_EQ(roster.LevelNames().Get(1), "入门");
    EXPECT_EQ(roster.LevelNames().Get(2), "");
    EXPECT_EQ(roster.LevelNames().Get(3), "");
    EXPECT_EQ(roster.LevelNames().Size(), 2u);
}

TEST_F(RosterTest, WatchersTakeTheFirstFreeSlot) {
    ASSERT_TRUE(roster.ApplyRosterDelivery(b.Build(), 1002, 2, 0));
    roster.WatcherSlot(0)->Clear();
    PlayerInfo* w = roster.AddWatcher(Player(2002, "new", 1, 1));
    EXPECT_EQ(w, roster.WatcherSlot(0));
    // Slot 0 is taken again, so at most 63 are free and these 64 additions fill them all. Those
    // that find no room are refused, as is the one after.
    for (int i = 0; i < 64; ++i) {
        roster.AddWatcher(Player(4000 + i, "fill", 0, 1));
    }
    EXPECT_EQ(roster.AddWatcher(Player(5000, "late", 0, 1)), nullptr);
}

class CountingImages : public IPortraitLists {
public:
    // Returns the index before counting up, so the first image gets 0.
    int AddPortraitImage(std::int32_t) override { return added++; }
    int added = 0;
};

TEST_F(RosterTest, PortraitsLoadOncePerId) {
    ASSERT_TRUE(roster.ApplyRosterDelivery(b.Build(), 1002, 2, 0));
    CountingImages images;
    roster.SetPortraitImages(&images);
    EXPECT_EQ(roster.GetPortraitImage(1), -1);
    roster.ReloadPlayerPortraits();  // portraits 1, 2, 3
    roster.ReloadPlayerPortraits();
    // The second reload adds nothing, because images are remembered by portrait id. Portrait 3 of
    // user 1003 was loaded third and so has index 2.
    EXPECT_EQ(images.added, 3);
    EXPECT_EQ(roster.GetPortraitImage(roster.GetUserPortrait(1003)), 2);
}

TEST(WealthTitle, Thresholds) {
    struct Case {
        std::int64_t silver;
        const char* title;
    };
    // A threshold belongs to the higher title: 99 is still 待业 and 100 is 临时工. The bounds tested
    // from both sides at 100, 200, 819200 and 26214400 are 100 times 1, 2, 8192 and 262144. Any
    // debt, even -1, has its own title.
    const Case cases[] = {{-1, "负债"},          {0, "待业"},
                          {99, "待业"},          {100, "临时工"},
                          {199, "临时工"},       {200, "合同工"},
                          {3200, "副经理"},      {819199, "副董事长"},
                          {819200, "董事长"},    {26214399, "超级大富豪"},
                          {26214400, "世界首富"}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetWealthTitle(c.silver), c.title) << c.silver;
    }
}

}  // namespace
}  // namespace kelt::protocol
