/*
 * Pins down the byte layout of the protocol's records and how their decoders treat short or
 * inconsistent input. Requests are encoded from sample values and checked integer by integer;
 * notifications and replies are encoded, damaged with StoreI32 or resize, and decoded again. A
 * decoder that returns false may still have filled in the whole entries it could read, and several
 * tests rely on that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "protocol/hall_delivery.h"
#include "protocol/level_names.h"
#include "protocol/records/deal_course.h"
#include "protocol/records/notifications.h"
#include "protocol/records/replies.h"
#include "protocol/records/requests.h"

namespace kelt::protocol {
namespace {

std::int32_t IntAt(const Bytes& b, std::size_t offset) {
    return LoadI32(b, offset);
}

// The values go with the offsets expected in the layout cases below, so changing one here means
// changing those tables as well. The machine id has 31 characters, which with its terminator fill
// 32 bytes.
EventRecord SampleEvent() {
    EventRecord e;
    e.subjectUserId = 1001;
    e.roomId = 3;
    e.tableNo = 5;
    e.value = 2;
    e.flag = 1;
    e.ownTableNo = 5;
    e.ownChairNo = 4;
    e.ownUserId = 1002;
    e.machineId = "0123456789abcdef0123456789abcde";
    return e;
}

SeatAddress SampleSeat() {
    return SeatAddress{1001, 3, 5, 2};
}

// One encoded record and the integers expected at given offsets; every other 4-byte word of
// the record that is not listed (and not inside a listed text) must be zero.
struct LayoutCase {
    const char* name;
    std::function<Bytes()> encode;
    std::size_t size;
    std::vector<std::pair<std::size_t, std::int32_t>> ints;
    std::vector<std::pair<std::size_t, std::string>> texts;
};

class RecordLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RecordLayout, FieldsSitAtTheirOffsetsAndEverythingElseIsZero) {
    const LayoutCase& c = GetParam();
    const Bytes b = c.encode();
    // Stops here on a wrong size, because the reads and marks below use the listed offsets
    // unchecked.
    ASSERT_EQ(b.size(), c.size);
    // Marks the bytes that a listed integer or text accounts for. What stays false has to be zero,
    // so a value written at the wrong place can show up both where it is missing and where it
    // landed.
    std::vector<bool> named(b.size(), false);
    for (const auto& [offset, value] : c.ints) {
        EXPECT_EQ(IntAt(b, offset), value) << "offset " << offset;
        for (std::size_t i = 0; i < 4; ++i) {
            named[offset + i] = true;
        }
    }
    for (const auto& [offset, text] : c.texts) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + offset), text.size()), text)
            << "offset " << offset;
        EXPECT_EQ(b[offset + text.size()], 0) << "terminator after offset " << offset;
        for (std::size_t i = 0; i < text.size(); ++i) {
            named[offset + i] = true;
        }
    }
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (!named[i]) {
            EXPECT_EQ(b[i], 0) << "unnamed byte " << i;
        }
    }
}

const std::string kMachine = "0123456789abcdef0123456789abcde";

INSTANTIATE_TEST_SUITE_P(
    Requests, RecordLayout,
    ::testing::Values(
        LayoutCase{"EventRecord",
                   [] { return SampleEvent().Encode(); },
                   96,
                   {{0, 1001}, {4, 3}, {8, 5}, {12, 2}, {16, 1}, {20, 5}, {24, 4}, {28, 1002}},
                   {{32, kMachine}}},
        LayoutCase{"PlayCardsThreeCards",
                   [] {
                       // Three cards put the count 3 at offset 100 and the codes from 104 on,
                       // which makes 104 + 3 * 4 = 116 bytes.
                       PlayCardsRequest p;
                       p.event = SampleEvent();
                       p.patternCode = 4;
                       p.cards = {7, 20, 33};
                       return p.Encode();
                   },
                   116,
                   {{0, 1001},
                    {4, 3},
                    {8, 5},
                    {12, 2},
                    {16, 1},
                    {20, 5},
                    {24, 4},
                    {28, 1002},
                    {80, 4},
                    {100, 3},
                    {104, 7},
                    {108, 20},
                    {112, 33}},
                   {{32, kMachine}}},
        LayoutCase{"PlayForChairNoCards",
                   [] {
                       // Without cards the record ends at 104, and the pattern code at 80 and the
                       // count at 100 stay zero, which the test's last loop checks because they
                       // are not listed.
                       PlayCardsRequest p;
                       p.event = SampleEvent();
                       return p.Encode();
                   },
                   104,
                   {{0, 1001}, {4, 3}, {8, 5}, {12, 2}, {16, 1}, {20, 5}, {24, 4}, {28, 1002}},
                   {{32, kMachine}}},
        LayoutCase{
            "EnterRecord108",
            [] {
                // withPlayer is not set, so the record ends after its 108 fixed bytes.
                EnterRecord e;
                e.userId = 1001;
                e.statusFlags = 0x1000;
                e.gameId = 7;
                e.roomId = 3;
                e.tableNo = 5;
                e.chairNo = 2;
                e.machineId = "abc";
                e.watcherFlag = 1;
                e.extraEnterValue = 9;
                e.roomEcho = 44;
                return e.Encode();
            },
            108,
            {{0, 1001}, {4, 0x1000}, {8, 7}, {12, 3}, {16, 5}, {20, 2}, {56, 1}, {72, 9}, {88, 44}},
            {{24, "abc"}}},
        LayoutCase{"EnterRecord244",
                   [] {
                       EnterRecord e;
                       e.userId = 1001;
                       // Appends the 136-byte player entry at offset 108; silver lies 84 bytes
                       // into that entry and so at 192 of the record.
                       e.withPlayer = true;
                       e.player.SetUserId(1001);
                       e.player.SetSilver(500);
                       return e.Encode();
                   },
                   244,
                   {{0, 1001}, {108, 1001}, {108 + 84, 500}},
                   {}},
        LayoutCase{"Pulse", [] { return PulseRequest{1001}.Encode(); }, 16, {{0, 1001}}, {}},
        LayoutCase{"SeatRequest",
                   [] { return SeatRequest{SampleSeat()}.Encode(); },
                   32,
                   {{0, 1001}, {4, 3}, {8, 5}, {12, 2}},
                   {}},
        LayoutCase{"CallPlayer",
                   [] {
                       return CallPlayerRecord{SampleSeat(), 1003, 4}.Encode();
                   },
                   40,
                   {{0, 1001}, {4, 3}, {8, 5}, {12, 2}, {16, 1003}, {20, 4}},
                   {}},
        LayoutCase{"ChatCutTo61",
                   [] {
                       ChatRecord c;
                       c.seat = SampleSeat();
                       c.machineId = "m1";
                       c.text = std::string(70, 'x');
                       return c.Encode();
                   },
                   128,
                   {{0, 1001}, {4, 3}, {8, 5}, {12, 2}},
                   {{16, "m1"}, {48, std::string(61, 'x')}}},
        LayoutCase{"AutoPlay",
                   [] {
                       return AutoPlayRecord{SampleSeat(), 1}.Encode();
                   },
                   20,
                   {{0, 1001}, {4, 3}, {8, 5}, {12, 2}, {16, 1}},
                   {}},
        LayoutCase{"AskExit",
                   [] {
                       return AskExitRequest{SampleSeat(), "tired"}.Encode();
                   },
                   276,
                   {{0, 1001}, {4, 3}, {8, 5}, {12, 2}},
                   {{20, "tired"}}},
        LayoutCase{"AnswerExit",
                   [] {
                       AnswerExitRecord a;
                       a.seat = SampleSeat();
                       a.requesterUserId = 1004;
                       a.requesterChairNo = 3;
                       a.value = 12;
                       a.agree = 1;
                       return a.Encode();
                   },
                   48,
                   {{0, 1001}, {4, 3}, {8, 5}, {12, 2}, {16, 1004}, {20, 3}, {24, 12}, {28, 1}},
                   {}},
        LayoutCase{
            "ExitReport",
            [] {
                // Just the first 36 of the 188 bytes carry these nine integers; with nothing else
                // set, the rest must be zero.
                ExitReport r;
                r.window = 777;
                r.userId = 1001;
                r.tableNo = 5;
                r.chairNo = 2;
                r.requiredMajor = 5;
                r.watcher = 1;
                r.wasPlaying = 1;
                r.gameId = 7;
                r.requiredMinor = 2;
                return r.Encode();
            },
            188,
            {{0, 777}, {4, 1001}, {8, 5}, {12, 2}, {16, 5}, {20, 1}, {24, 1}, {28, 7}, {32, 2}},
            {}}),
    [](const ::testing::TestParamInfo<LayoutCase>& c) { return std::string(c.param.name); });

TEST(ChatRecord, TextOf70BytesKeeps61AndItsTerminatorAt109) {
    ChatRecord c;
    c.text = std::string(70, 'y');
    const Bytes b = c.Encode();
    // The text starts at 48, so 48 + 60 is the last of the 61 bytes kept and 109 the first one
    // after them.
    EXPECT_EQ(b[48 + 60], 'y');
    EXPECT_EQ(b[109], 0);
}

TEST(ExitReport, TypeFollowsTheWasPlayingFlag) {
    ExitReport r;
    EXPECT_EQ(r.Type(), 2);
    r.wasPlaying = 1;
    EXPECT_EQ(r.Type(), 5);
}

TEST(PlayerConversion, EntryFieldsLandInTheRecordAndBack) {
    NetPlayerInfo e;
    e.SetUserId(1001);
    e.SetStatusFlags(0x1000);
    // Each Carried value equals the number in its setter's name, so a mix-up is easy to spot: 20
    // must turn up at 68 and 32 at 76.
    e.SetCarried8(8);
    e.SetTableNo(5);
    e.SetChairNo(2);
    e.SetCarried20(20);
    e.SetPortraitId(17);
    e.SetNetworkSpeed(3);
    e.SetCarried32(32);
    e.SetUserName("alice");
    e.SetNickname("al");
    e.SetSilver(900);
    e.SetLevelId(2);
    e.SetPoints(-15);
    e.SetBrokenConnections(1);
    e.SetGamesWon(4);
    e.SetGamesLost(5);
    e.SetGamesDrawn(6);
    e.SetCarried112(112);
    e.SetExperienceSeconds(3599);
    CLevelNames levels;
    // The position in the list is the level id, counted from zero, so id 2 gives the name two.
    levels.LoadList("zero|one|two");

    const PlayerInfo r = ToPlayerInfo(e, levels);
    // The table number and the chair move to the end, at 140 and 144. Offset 108 is derived and
    // not copied: it holds the whole minutes, 3599 / 60 = 59, while the seconds themselves go to
    // 136.
    const std::vector<std::pair<std::size_t, std::int32_t>> expected = {
        {0, 1001}, {4, 0x1000}, {8, 8},      {68, 20}, {72, 17}, {76, 32}, {80, 900},
        {84, 2},   {104, -15},  {108, 59},   {112, 1}, {116, 3}, {120, 4}, {124, 5},
        {128, 6},  {132, 112},  {136, 3599}, {140, 5}, {144, 2}};
    for (const auto& [offset, value] : expected) {
        EXPECT_EQ(LoadI32(r.Bytes(), offset), value) << "offset " << offset;
    }
    EXPECT_EQ(r.UserName(), "alice");
    EXPECT_EQ(r.Nickname(), "al");
    EXPECT_EQ(r.LevelName(), "two");
    // Nothing else is filled.
    for (std::size_t i = 148; i < PlayerInfo::kSize; ++i) {
        // The last integer above sits at 144 and takes 4 bytes, so from 148 to the end there must
        // be zeros.
        ASSERT_EQ(r.Bytes()[i], 0) << "byte " << i;
    }

    const NetPlayerInfo back = ToNetPlayerInfo(r);
    EXPECT_EQ(back.Bytes().size(), NetPlayerInfo::kSize);
    // Just the first 120 bytes are compared with the entry the conversion began with; what follows
    // them is not checked here.
    EXPECT_TRUE(std::equal(back.Bytes().begin(), back.Bytes().begin() + 120, e.Bytes().begin()));
}

TEST(PlayerConversion, ExperienceMinutesRoundDownAndUnknownLevelIsEmpty) {
    struct Case {
        std::int32_t seconds;
        std::int32_t minutes;
    };
    for (const Case c : {Case{59, 0}, Case{60, 1}, Case{119, 1}}) {
        NetPlayerInfo e;
        e.SetExperienceSeconds(c.seconds);
        e.SetLevelId(40);
        // No list was loaded here, so level id 40 has no name, and the conversion must leave the
        // name empty.
        const PlayerInfo r = ToPlayerInfo(e, CLevelNames());
        EXPECT_EQ(r.ExperienceMinutes(), c.minutes) << c.seconds;
        EXPECT_EQ(r.LevelName(), "");
    }
}

TEST(Notifications, ScoresWithACountLargerThanItsDataKeepOnlyWholeEntries) {
    ScoresNote note;
    note.entries.resize(2);
    note.entries[0].userId = 1;
    note.entries[1].userId = 2;
    Bytes b = note.Encode();
    StoreI32(b, 0, 1000);    // claims far more than there is
    // 20 bytes of head, one whole entry of 52 and 35 bytes of the next: the first entry is kept,
    // the cut one is dropped, and the false result reports the damage.
    b.resize(20 + 52 + 35);  // and the second entry ends inside its level name
    ScoresNote out;
    EXPECT_FALSE(ScoresNote::Decode(b, out));
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].userId, 1);
}

TEST(Notifications, ShortRecordsReadZeroAndReportIt) {
    // A 4-byte integer taken from these bytes would read -1, so the 0 expected below shows that
    // the short record was not used for it.
    const Bytes shortData(10, 0xFF);
    PlayerLeftNote left;
    EXPECT_FALSE(PlayerLeftNote::Decode(shortData, left));
    EXPECT_EQ(left.tableNo, 0);
    CardsPlayedNote played;
    EXPECT_FALSE(CardsPlayedNote::Decode(shortData, played));
    EXPECT_TRUE(played.cards.empty());

    CardsPlayedNote full;
    full.chair = 3;
    full.cards = {1, 2, 3};
    Bytes b = full.Encode();
    b.resize(b.size() - 4);  // one code missing
    // A code takes 4 bytes, so 1 and 2 are still complete and stay in cards although Decode
    // returns false.
    EXPECT_FALSE(CardsPlayedNote::Decode(b, played));
    EXPECT_EQ(played.cards.size(), 2u);
}

TEST(Notifications, RandomSeatCapsThePlayerCountAndFindsTheGameStart) {
    RandomSeatNote note;
    note.tableNo = 9;
    for (int i = 0; i < 3; ++i) {
        NetPlayerInfo p;
        p.SetUserId(100 + i);
        note.players.push_back(p);
        note.userIds.push_back(100 + i);
    }
    note.hasGameStart = true;
    note.gameStart.values[0] = 42;
    const Bytes b = note.Encode();
    // 64 bytes of head, three entries of 136 and a game start of 92 make 564.
    EXPECT_EQ(b.size(), 64u + 3 * 136 + 92);
    RandomSeatNote out;
    ASSERT_TRUE(RandomSeatNote::Decode(b, out));
    EXPECT_EQ(out.tableNo, 9);
    ASSERT_EQ(out.players.size(), 3u);
    EXPECT_EQ(out.players[2].UserId(), 102);
    EXPECT_EQ(out.gameStart.values[0], 42);

    Bytes lying = b;
    StoreI32(lying, 8, 50);  // more than 8 players
    EXPECT_FALSE(RandomSeatNote::Decode(lying, out));
    // The count in the record must not decide how many ids are stored; some may be kept, but eight
    // is the limit.
    EXPECT_LE(out.userIds.size(), 8u);
}

TEST(Replies, RejectedPlayTakesOnlyTheCodesPresent) {
    PlayRejectedReply r;
    r.hand = {5, 6, 7};
    Bytes b = r.Encode();
    EXPECT_EQ(IntAt(b, 20), 3);
    EXPECT_EQ(IntAt(b, 24), 5);
    // The record now claims 100 cards but still carries three, so the decoder keeps 5, 6 and 7 and
    // returns false.
    StoreI32(b, 20, 100);
    PlayRejectedReply out;
    EXPECT_FALSE(PlayRejectedReply::Decode(b, out));
    EXPECT_EQ(out.hand, (std::vector<std::int32_t>{5, 6, 7}));
}

}  // namespace
}  // namespace kelt::protocol

namespace kelt::protocol {
namespace {

// Holds one move with cards and one without, so that both lengths go through the round trip.
DealCourseReply SampleCourse() {
    DealCourseReply c;
    c.dealCount = 3;
    c.back = 1;
    c.dealId = 77;
    c.banker = 2;
    c.ownChair = 4;
    c.finishOrder = {2, 0};
    c.units = {1, -1, 2, -1, -1};
    c.names[1] = "\xd5\xc5\xc8\xfd";  // GBK
    c.hands[0] = {0, 40};
    c.moves = {{2, {5, 18}}, {3, {}}};
    return c;
}

TEST(DealCourseReply, RoundTripsAndRefusesWhatDoesNotFit) {
    const Bytes bytes = SampleCourse().Encode();
    // A move takes 8 bytes for its chair and card count plus 4 for each code: two cards give 16,
    // none gives 8.
    EXPECT_EQ(bytes.size(), DealCourseReply::kHeadSize + 16 + 8);
    DealCourseReply back;
    ASSERT_TRUE(DealCourseReply::Decode(bytes, back));
    EXPECT_EQ(back.finishOrder, SampleCourse().finishOrder);
    EXPECT_EQ(back.names[1], SampleCourse().names[1]);
    EXPECT_EQ(back.hands[0], SampleCourse().hands[0]);
    EXPECT_EQ(back.moves, SampleCourse().moves);
    EXPECT_EQ(back.ownChair, 4);

    struct Case {
        const char* what;
        // Because 0 means cutting, the word at the very start of the record cannot be one that a
        // case overwrites.
        std::size_t offset;  // 0: cut the record at `value` bytes instead
        std::int32_t value;
    };
    // Offsets 524, 528 and 532 are the chair, card count and first code of the first move, right
    // behind the move count at 520. Cutting 4 bytes removes the card count of the second move,
    // which ends the record because that move has no cards.
    const Case cases[] = {
        {"short head", 0, static_cast<std::int32_t>(DealCourseReply::kHeadSize - 1)},
        {"last move cut", 0, static_cast<std::int32_t>(bytes.size() - 4)},
        {"finished count", 32, 6},
        {"move count", 520, DealCourseReply::kMaxMoves + 1},
        {"negative move count", 520, -1},
        {"card code in a hand", 296, 54},
        {"chair of a move", 524, 5},
        {"cards of a move", 528, 12},
        {"card code of a move", 532, -1},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so a refusal comes from that one change and not from an
        // earlier one.
        Bytes broken = bytes;
        if (c.offset == 0) {
            broken.resize(static_cast<std::size_t>(c.value));
        } else {
            StoreI32(broken, c.offset, c.value);
        }
        EXPECT_FALSE(DealCourseReply::Decode(broken, back)) << c.what;
    }
}

}  // namespace
}  // namespace kelt::protocol
