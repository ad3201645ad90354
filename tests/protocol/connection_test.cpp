/*
 * These tests drive the game connection's request methods against a scripted peer that records
 * what is sent and answers from replyCode, replyData and outcome. A test sets those fields, calls
 * one method, then checks the recorded bytes through Last() and the decoded result, or the roster,
 * round and session result that the connection shares with the fixture. The script fields keep
 * their values until a test changes them, so a later step in the same test inherits the earlier
 * reply unless it replaces it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/gbk.h"
#include "protocol/card_game_connection.h"
#include "protocol/codes.h"
#include "protocol/records/replies.h"
#include "protocol/records/requests.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "scripted_connection.h"
#include "support/status_assert.h"

namespace kelt::protocol {
namespace {

using test::ScriptedConnection;

class ConnectionTest : public ::testing::Test {
protected:
    // The connection is constructed before the identity is filled in, so it has to read the
    // identity when a request is made. PassForChair later sends "feedface", which is assigned only
    // in this body.
    ConnectionTest() : connection(identity, roster, round, result) {
        identity.gameId = 7;
        identity.roomId = 3;
        identity.userId = 1001;
        identity.tableNo = 5;
        identity.chairNo = 2;
        identity.machineId = "feedface";
        PlayerInfo own;
        own.SetUserId(1001);
        own.SetStatusFlags(0x30);
        own.SetChairNo(2);
        own.SetUserName("me");
        *roster.PlayerSlot(2) = own;
        PlayerInfo other;
        other.SetUserId(1003);
        other.SetChairNo(3);
        *roster.PlayerSlot(3) = other;
    }
    // Calling this before anything was sent is undefined, since back() needs a non-empty vector.
    // Tests that can't be sure check the size first.
    const ScriptedConnection::Sent& Last() { return connection.sent.back(); }

    // The four objects handed to the connection are declared before it, so they are constructed
    // first and destroyed last.
    ClientIdentity identity;
    CRoster roster;
    CRoundStatus round;
    SessionResult result;
    ScriptedConnection connection;
};

TEST_F(ConnectionTest, SendRequestFailureTexts) {
    connection.connected = false;
    // A request made while disconnected is refused before it reaches the record of sent requests,
    // so sent stays empty.
    RequestResult sent = connection.SendRequest(GR_PULSE, {}, false);
    EXPECT_FALSE(sent);
    EXPECT_EQ(sent.code, GE_NOT_CONNECTED);
    EXPECT_EQ(sent.text, "与服务器连接断开。");
    EXPECT_TRUE(connection.sent.empty());

    connection.connected = true;
    connection.outcome = ScriptedConnection::Outcome::Timeout;
    sent = connection.SendRequest(GR_ASK_LEAVE, {}, true);
    EXPECT_FALSE(sent);
    EXPECT_EQ(sent.code, GE_TIMEOUT);
    EXPECT_EQ(sent.text, "请求处理超时。");

    connection.outcome = ScriptedConnection::Outcome::SendFailure;
    sent = connection.SendRequest(GR_ASK_LEAVE, {}, true);
    EXPECT_FALSE(sent);
    // A send failure carries code 0, the same code as a successful request without a reply.
    // Callers have to test the result itself, not the code, to tell the two apart.
    EXPECT_EQ(sent.code, 0);
    EXPECT_EQ(sent.text, "请求发送失败。");
}

// A true result means that a reply arrived, not that the server agreed: 210008 is a failed login
// and still converts to true. An unknown code such as 123456 is passed on with an empty text.
TEST_F(ConnectionTest, SendRequestSetsTheResultTextOnlyForKnownCodes) {
    connection.replyCode = 210008;
    RequestResult sent = connection.SendRequest(GR_ENTER_GAME, {}, true);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent.code, 210008);
    EXPECT_EQ(sent.text, "用户认证失败。");
    connection.replyCode = 123456;
    sent = connection.SendRequest(GR_ENTER_GAME, {}, true);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent.code, 123456);
    EXPECT_EQ(sent.text, "");
    // Sent without a reply: sent 0, no data.
    connection.replyData = {1, 2, 3};
    // The script still holds code 123456 and three bytes here, but a request that expects no reply
    // must take neither of them.
    sent = connection.SendRequest(GR_PULSE, {}, false);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent.code, 0);
    EXPECT_TRUE(sent.reply.empty());
}

// The timeout is chosen by request id and handed on in milliseconds, so 30 seconds for
// GR_ENTER_GAME is recorded as 30000.
TEST_F(ConnectionTest, TimeoutsPerRequest) {
    struct Case {
        std::int32_t id;
        int seconds;
    };
    for (const Case c : {Case{GR_ENTER_GAME, 30}, Case{GR_CHECK_VERSION, 15}, Case{GR_ASK_LEAVE, 5},
                         Case{GR_QUERY_PLAYING, 5}, Case{GR_PASS, 10}}) {
        (void)connection.SendRequest(c.id, {}, true);
        EXPECT_EQ(Last().timeoutMs, c.seconds * 1000) << c.id;
    }
}

TEST_F(ConnectionTest, RequestLengthsAndReplyExpectations) {
    struct Case {
        const char* name;
        std::function<void(ScriptedConnection&)> call;
        std::int32_t id;
        std::size_t length;
        bool expectReply;
    };
    std::vector<std::int32_t> hand;
    // Pass is given these by reference through the lambda's capture, so they must outlive the
    // table below.
    std::int32_t next = 0, flag = 0;
    // The lengths are whole request bodies. Playing cards takes 104 bytes plus 4 for each card, so
    // three cards give 104 + 12 = 116, while PlayForChair sends no cards and stays at 104.
    // StartGame is called with its class name so that exactly that version runs, whatever the
    // scripted class declares.
    const Case cases[] = {
        {"pulse", [](auto& c) { c.SendPulse(); }, GR_PULSE, 16, false},
        {"leave", [](auto& c) { c.LeaveGame(1001, 2); }, GR_LEAVE_GAME, 96, false},
        {"query", [](auto& c) { c.QueryPlaying(); }, GR_QUERY_PLAYING, 32, true},
        {"start", [](auto& c) { c.CGameConnection::StartGame(); }, GR_START_GAME, 32, false},
        {"call", [](auto& c) { c.CallPlayer(1003); }, GR_CALL_PLAYER, 40, false},
        {"chat", [](auto& c) { c.SendChat("hello"); }, GR_CHAT, 128, false},
        {"look", [](auto& c) { c.AskLookCards(); }, GR_ASK_LOOK_CARDS, 32, false},
        {"answerLook", [](auto& c) { c.AnswerLookCards(2001, true); }, GR_ANSWER_LOOK_CARDS, 40,
         false},
        {"play3",
         [&](auto& c) {
             c.PlayCards({1, 14, 27});
         },
         GR_PLAY_CARDS, 116, true},
        {"playForChair", [](auto& c) { c.PlayForChair(3); }, GR_PLAY_CARDS, 104, false},
        {"pass", [&](auto& c) { c.Pass(next, flag); }, GR_PASS, 96, true},
        {"passForChair", [](auto& c) { c.PassForChair(3); }, GR_PASS, 96, false},
        {"blackFive", [](auto& c) { c.ShowBlackFive(true); }, GR_SHOW_BLACK_FIVE, 32, false},
        {"autoPlay", [](auto& c) { c.SetAutoPlay(true); }, GR_AUTO_PLAY, 20, false},
        {"askExit", [](auto& c) { c.AskExit("why"); }, GR_ASK_EXIT, 276, true},
        {"answerExit", [](auto& c) { c.AnswerExit(1003, 9, 1); }, GR_ANSWER_EXIT, 48, false},
        {"status", [](auto& c) { c.FetchTableStatus(); }, GR_GET_TABLE_STATUS, 32, true},
        {"version", [](auto& c) { (void)c.CheckVersion(); }, GR_CHECK_VERSION, 0, true},
    };
    for (const Case& c : cases) {
        // Clearing the record for each case lets the size check below prove that one call sends
        // exactly one request.
        connection.sent.clear();
        c.call(connection);
        ASSERT_EQ(connection.sent.size(), 1u) << c.name;
        EXPECT_EQ(Last().id, c.id) << c.name;
        EXPECT_EQ(Last().data.size(), c.length) << c.name;
        EXPECT_EQ(Last().expectReply, c.expectReply) << c.name;
    }
}

// The subject is looked up in the roster: chair 3 holds user 1003. The sender's own fields still
// name user 1001 in chair 2, so the two identities must not be mixed up when the record is filled.
TEST_F(ConnectionTest, ForChairRequestsNameThatChairsUserAndSucceedWithCodeZero) {
    const RequestResult sent = connection.PassForChair(3);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent.code, 0);
    EventRecord e;
    ASSERT_TRUE(EventRecord::Decode(Last().data, e));
    EXPECT_EQ(e.subjectUserId, 1003);
    EXPECT_EQ(e.value, 3);
    EXPECT_EQ(e.flag, 1);
    EXPECT_EQ(e.ownUserId, 1001);
    EXPECT_EQ(e.ownChairNo, 2);
    EXPECT_EQ(e.machineId, "feedface");
}

TEST_F(ConnectionTest, EnterGameSends108Or244BytesByTheRandomSeatFlag) {
    roster.Room().SetEnterEcho(44);
    connection.replyCode = GE_ENTER_OK;
    ASSERT_TRUE(kelt::test::Ok(connection.EnterGame()));
    ASSERT_EQ(Last().data.size(), 108u);
    EnterRecord sent;
    ASSERT_TRUE(EnterRecord::Decode(Last().data, sent));
    EXPECT_EQ(sent.userId, 1001);
    EXPECT_EQ(sent.statusFlags, 0x30);
    EXPECT_EQ(sent.gameId, 7);
    EXPECT_EQ(sent.roomEcho, 44);
    EXPECT_EQ(result.resumed, 0);

    // Bit 6 of the room flags (64) switches to the long form, which adds 244 - 108 = 136 bytes.
    roster.Room().SetRoomFlags(1 << 6);
    Bytes status(260, 0);
    // A reply with a 260 byte status block marks the session as resumed and is loaded into the
    // round, whose StatusFlags come from offset 16. The first entry had no such block and left
    // resumed at 0.
    StoreI32(status, 16, 1);
    connection.replyData = status;
    ASSERT_TRUE(kelt::test::Ok(connection.EnterGame()));
    ASSERT_EQ(Last().data.size(), 244u);
    EXPECT_EQ(LoadI32(Last().data, 108), 1001);  // the own entry follows
    EXPECT_EQ(result.resumed, 1);
    EXPECT_EQ(round.StatusFlags(), 1);
}

TEST_F(ConnectionTest, EnterGameFailures) {
    connection.replyCode = 210020;
    platform::Status entered = connection.EnterGame();
    EXPECT_FALSE(entered);
    EXPECT_EQ(entered.Reason(), "没有空余的旁观位置。");
    // The reply code is still 210020, yet the reason changes, so an empty own seat decides the
    // outcome rather than the server's answer.
    roster.PlayerSlot(2)->Clear();
    entered = connection.EnterGame();
    EXPECT_FALSE(entered);
    EXPECT_EQ(entered.Reason(), "对象不存在。");
}

// major and minor are what the server reports; requiredMajor and requiredMinor are what the check
// should hand back. They stay 0 unless the server is newer: 4.2 yields 0 and 2, and 5.0 yields 5
// and 0.
struct VersionCase {
    std::int32_t major, minor;
    bool ok;
    const char* text;
    std::int32_t requiredMajor, requiredMinor;
};

class CheckVersionTest : public ConnectionTest,
                         public ::testing::WithParamInterface<VersionCase> {};

// The major number decides first, so 3.9 counts as older than 4.1 although 9 is greater than 1. An
// older server gives the "being updated" text, a newer one asks for an update or a new download.
TEST_P(CheckVersionTest, ComparesWithFourOne) {
    const VersionCase& c = GetParam();
    connection.replyData = VersionReply{c.major, c.minor}.Encode();
    const CGameConnection::VersionCheck check = connection.CheckVersion();
    EXPECT_EQ(check.matches, c.ok);
    EXPECT_EQ(check.text, c.text);
    EXPECT_EQ(check.requiredMajor, c.requiredMajor);
    EXPECT_EQ(check.requiredMinor, c.requiredMinor);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CheckVersionTest,
    ::testing::Values(VersionCase{4, 1, true, "", 0, 0},
                      VersionCase{4, 2, false, "您的游戏程序需要更新。", 0, 2},
                      VersionCase{5, 0, false, "您的游戏程序太旧了,必须下载新的程序才能玩游戏。", 5,
                                  0},
                      VersionCase{3, 9, false, "服务正在更新中，请稍候再试。", 0, 0},
                      VersionCase{4, 0, false, "服务正在更新中，请稍候再试。", 0, 0}));

// With no version to compare, the text is the busy one, distinct from that of an older server.
TEST_F(ConnectionTest, CheckVersionWithoutReplyDataIsBusy) {
    const CGameConnection::VersionCheck check = connection.CheckVersion();
    EXPECT_FALSE(check.matches);
    EXPECT_EQ(check.text, "服务器繁忙，请稍候再试。");
}

TEST_F(ConnectionTest, PlayCardsRepliesAndRejection) {
    connection.replyData = TurnReply{3, 1}.Encode();
    // Cards 7 and 20 are 13 apart, which makes them the same rank. The type is stored at offset 80
    // and the card count at offset 100, just ahead of the cards.
    const PlayAnswer played = connection.PlayCards({7, 20});
    ASSERT_TRUE(played.accepted);
    EXPECT_EQ(played.nextChair, 3);
    EXPECT_TRUE(played.nextLeads);
    EXPECT_EQ(LoadI32(Last().data, 80), 2);  // two cards of one rank: PT_PAIR
    EXPECT_EQ(LoadI32(Last().data, 100), 2);

    // A rejection carries the hand as the server knows it, and the answer passes it on in
    // serverHand.
    connection.replyCode = GE_PLAY_REJECTED;
    connection.replyData = PlayRejectedReply{{1, 2, 3, 4}}.Encode();
    const PlayAnswer refused = connection.PlayCards({7});
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.serverHand, (std::vector<std::int32_t>{1, 2, 3, 4}));

    connection.replyCode = GE_OK;
    // Without this the rejection's data would still be served along with GE_OK.
    connection.replyData.clear();  // GE_OK without the turn data
    EXPECT_FALSE(connection.PlayCards({7}).accepted);
}

// AskLeave returns true when there is something to tell the user before leaving, and false when he
// may go. The text is overwritten either way, so "old" must never survive. The flag is 0 when the
// own user 1001 is named and 1 for somebody else, as with 1003.
TEST_F(ConnectionTest, AskLeaveTexts) {
    std::string text = "old";
    connection.replyCode = GE_SEAT_LOCKED;
    connection.replyData = ValueReply{45}.Encode();
    ASSERT_TRUE(connection.AskLeave(text, 1001, 2));
    EXPECT_EQ(text, "系统已经为您分配了随机桌位，\r\n\r\n必须再等 45 秒钟才能离开。");
    EventRecord e;
    ASSERT_TRUE(EventRecord::Decode(Last().data, e));
    EXPECT_EQ(e.flag, 0);

    connection.replyCode = GE_KEEP_PLAYING;
    ASSERT_TRUE(connection.AskLeave(text, 1003, 3));
    EXPECT_EQ(
        text,
        "生命不息，战斗不止，请继续游戏。\r\n(如果有玩家长时间不活动，请您等待2分钟后再退出)");
    ASSERT_TRUE(EventRecord::Decode(Last().data, e));
    EXPECT_EQ(e.flag, 1);

    connection.replyCode = GE_OK;
    EXPECT_FALSE(connection.AskLeave(text, 1001, 2));
    EXPECT_EQ(text, "");
}

// With GE_PLAYING the reply's value replaces the room options, here 1 << 14 = 16384.
TEST_F(ConnectionTest, QueryPlayingRefreshesTheRoomOptions) {
    connection.replyCode = GE_PLAYING;
    connection.replyData = ValueReply{1 << 14}.Encode();
    EXPECT_TRUE(connection.QueryPlaying());
    EXPECT_EQ(roster.Room().RoomOptions(), 1 << 14);
    connection.replyCode = GE_OK;
    EXPECT_FALSE(connection.QueryPlaying());
}

TEST_F(ConnectionTest, TableStatusMustBeExactly260Bytes) {
    connection.replyData = Bytes(259, 1);
    EXPECT_FALSE(connection.FetchTableStatus());
    Bytes block(260, 0);
    StoreI32(block, 240, 4);
    connection.replyData = block;
    EXPECT_TRUE(connection.FetchTableStatus());
    EXPECT_EQ(round.BankerChair(), 4);
}

// The reason is counted in GBK bytes: 63 of them at most, never half a character.
TEST_F(ConnectionTest, AskExitSendsAtMost63GbkBytesOfTheReason) {
    struct Case {
        std::string reason;
        std::size_t bytes;
    };
    std::string thirty, forty, ascii;
    for (int i = 0; i < 30; ++i) thirty += "走";
    for (int i = 0; i < 40; ++i) forty += "走";
    for (int i = 0; i < 70; ++i) ascii += "a";
    // Each 走 takes two bytes. Thirty fit in 60; forty would need 80 and stop at 31 characters, 62
    // bytes, because byte 63 would be half of the next one. A leading "a" shifts the pairs, so 1 +
    // 62 fills all 63.
    const Case cases[] = {{thirty, 60}, {forty, 62}, {ascii, 63}, {"a" + forty, 63}};
    for (const Case& c : cases) {
        connection.sent.clear();
        connection.AskExit(c.reason);
        ASSERT_EQ(connection.sent.size(), 1u);
        AskExitRequest sent;
        ASSERT_TRUE(AskExitRequest::Decode(connection.sent[0].data, sent));
        EXPECT_EQ(sent.reason.size(), c.bytes) << c.reason;
        // rfind with position 0 tests for a prefix: the reason may be shortened but not altered.
        EXPECT_EQ(platform::Utf8ToGbk(c.reason).rfind(sent.reason, 0), 0u) << c.reason;
    }
}

// Every request that waits for its reply, and only those, is run by the request wait (the
// window's keeps itself alive meanwhile), and its result is the request's.
TEST_F(ConnectionTest, TheRequestWaitRunsEveryRequestThatWaitsForItsReply) {
    // The recorder notes how many requests were sent before and after running the callback. A
    // growing number proves that the sending happens inside Run, not before or after it.
    struct CRecordingWait : IRequestWait {
        std::vector<std::string> seen;
        ScriptedConnection* connection = nullptr;
        bool Run(const std::function<bool()>& request) override {
            seen.push_back("begin " + std::to_string(connection->sent.size()));
            const bool result = request();
            seen.push_back("end " + std::to_string(connection->sent.size()));
            return result;
        }
    } wait;
    wait.connection = &connection;
    connection.SetRequestWait(&wait);
    EXPECT_TRUE(connection.AskExit("r"));  // waits for its reply
    EXPECT_EQ(wait.seen, (std::vector<std::string>{"begin 0", "end 1"}));
    wait.seen.clear();
    connection.SendChat("hi");  // goes out without a reply
    EXPECT_TRUE(wait.seen.empty());
    connection.replyCode = GE_REQUEST_FAILED;
    EXPECT_FALSE(connection.AskExit("r"));
    // Two requests, the first AskExit and the chat, are already on record, so this one counts from
    // 2 to 3.
    EXPECT_EQ(wait.seen, (std::vector<std::string>{"begin 2", "end 3"})) << "also when it fails";
    // The wait is local to this test while the connection belongs to the fixture, so the pointer
    // is taken back before the wait is destroyed.
    connection.SetRequestWait(nullptr);
}

// Unlike SendRequest, where any reply counts as success, AskExit turns the server's refusal into
// false.
TEST_F(ConnectionTest, AskExitIsTrueOnlyWithGeOk) {
    EXPECT_TRUE(connection.AskExit("r"));
    connection.replyCode = GE_REQUEST_FAILED;
    EXPECT_FALSE(connection.AskExit("r"));
}

}  // namespace
}  // namespace kelt::protocol
