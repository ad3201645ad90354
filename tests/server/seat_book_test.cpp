// The room's seats in memory against a real SQLite store: which first messages open under which
// seat's key, and what a restarted server knows.
#include "server/seat_book.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"
#include "platform/temp_folder.h"
#include "protocol/codes.h"
#include "protocol/records/requests.h"
#include "server/user_store.h"
#include "support/status_assert.h"

namespace kelt::server {
namespace {

SeatSecret Secret(uint8_t fill) {
    SeatSecret s;
    s.fill(fill);
    s[0] = 0x5a;
    return s;
}

// A message as a client encodes it under the key.
net::CNxlBuffer Encoded(const SeatSecret& key, int32_t id, std::vector<uint8_t> data) {
    const net::CNxlCodec codec(key, 128, net::NXL_CIPHER_AES, 0);
    net::MessageRecord record;
    record.header.SetRequestId(id);
    record.data = std::move(data);
    net::CNxlBuffer out;
    EXPECT_TRUE(codec.EncodeRecord(record, out));
    return out;
}

std::vector<uint8_t> Enter(bool withPlayer) {
    protocol::EnterRecord enter;
    enter.userId = 100;
    enter.withPlayer = withPlayer;
    return enter.Encode();
}

class SeatBookTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::Ok(store_.Open(dir_.File("users.db")))); }
    // The user whose seat the message opens under; 0: none.
    static int32_t Opener(const CSeatBook& book, const net::CNxlBuffer& message) {
        const auto match = book.Open(message.Data(), message.Size());
        return match ? match->userId : 0;
    }

    test::TempFolder dir_;
    CUserStore store_;
};

TEST_F(SeatBookTest, AFirstMessageOpensOnlyUnderALiveSeatsKey) {
    CSeatBook book(store_, 1);
    ASSERT_TRUE(test::Ok(book.Load(false)));
    ASSERT_TRUE(book.Place({100, 1, 0, 0, 0, Secret(1)}));
    ASSERT_TRUE(book.Place({101, 1, 0, 1, 0, Secret(2)}));
    struct Case {
        const char* name;
        SeatSecret key;
        int32_t id;
        std::vector<uint8_t> data;
        int32_t opener;
    };
    const Case cases[] = {
        {"version check", Secret(1), protocol::GR_CHECK_VERSION, {}, 100},
        {"enter", Secret(2), protocol::GR_ENTER_GAME, Enter(false), 101},
        {"enter with the player", Secret(1), protocol::GR_ENTER_GAME, Enter(true), 100},
        {"unknown key", Secret(3), protocol::GR_CHECK_VERSION, {}, 0},
        {"no first message", Secret(1), protocol::GR_PULSE, std::vector<uint8_t>(16), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Opener(book, Encoded(c.key, c.id, c.data)), c.opener);
    }
    // A ticket issued again shuts the old secret out; one taken back opens nothing.
    ASSERT_TRUE(book.Place({100, 1, 2, 3, 0, Secret(4)}));
    EXPECT_EQ(Opener(book, Encoded(Secret(1), protocol::GR_CHECK_VERSION, {})), 0);
    EXPECT_EQ(Opener(book, Encoded(Secret(4), protocol::GR_CHECK_VERSION, {})), 100);
    EXPECT_EQ(book.Find(100)->table_no, 2);
    book.RemoveLater(101);
    EXPECT_EQ(Opener(book, Encoded(Secret(2), protocol::GR_CHECK_VERSION, {})), 0);
    EXPECT_FALSE(book.Find(101));
    // A message cut short or without the cipher layer opens nothing either.
    const net::CNxlBuffer whole = Encoded(Secret(4), protocol::GR_CHECK_VERSION, {});
    EXPECT_FALSE(book.Open(whole.Data(), 30));
    const net::CNxlCodec plain(Secret(4), 128, 0, 0);
    net::MessageRecord record;
    record.header.SetRequestId(protocol::GR_CHECK_VERSION);
    net::CNxlBuffer clear;
    ASSERT_TRUE(plain.EncodeRecord(record, clear));
    EXPECT_FALSE(book.Open(clear.Data(), clear.Size()));
}

// The store keeps the seats for a restarted server, which reads them once; told to forget
// them (the local game's first start), it drops them from the store too.
TEST_F(SeatBookTest, ARestartedServerKnowsItsSeatsUnlessToldToForgetThem) {
    {
        CSeatBook before(store_, 1);
        ASSERT_TRUE(test::Ok(before.Load(false)));
        ASSERT_TRUE(before.Place({100, 1, 0, 4, 0, Secret(7)}));
        ASSERT_TRUE(before.Place({200, 2, 0, 4, 0, Secret(8)}));  // another room's
        std::promise<bool> stored;
        ASSERT_TRUE(before.MoveLater(100, 1, 2, [&](bool ok) { stored.set_value(ok); }));
        EXPECT_EQ(before.Find(100)->chair_no, 2) << "moved at once";
        ASSERT_TRUE(stored.get_future().get()) << "and in the store";
    }
    const net::CNxlBuffer hello = Encoded(Secret(7), protocol::GR_CHECK_VERSION, {});
    CSeatBook again(store_, 1);
    ASSERT_TRUE(test::Ok(again.Load(false)));
    EXPECT_EQ(Opener(again, hello), 100);
    ASSERT_EQ(again.Tickets().size(), 1u);
    EXPECT_EQ(again.Tickets()[0].table_no, 1);
    EXPECT_EQ(again.TableHolders(1)[2], 100);
    CSeatBook forgetting(store_, 1);
    ASSERT_TRUE(test::Ok(forgetting.Load(true)));
    EXPECT_EQ(Opener(forgetting, hello), 0);
    CSeatBook after(store_, 1);
    ASSERT_TRUE(test::Ok(after.Load(false)));
    EXPECT_EQ(after.Size(), 0u);
    CSeatBook otherRoom(store_, 2);
    ASSERT_TRUE(test::Ok(otherRoom.Load(false)));
    EXPECT_EQ(otherRoom.Size(), 1u);
}

}  // namespace
}  // namespace kelt::server
