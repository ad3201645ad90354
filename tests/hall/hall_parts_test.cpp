/*
 * Checks two parts of the hall inside the test process, with no hall started. The first test
 * starts the web server over the built web folder and fetches pages from it with an HTTP client.
 * The second builds a roster delivery from seats and feeds the bytes to the roster class the
 * client uses, so both ends of that format are held to each other. The tests share no state.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>

#include "hall/hall_roster.h"
#include "hall/hall_web.h"
#include "platform/gbk.h"
#include "protocol/roster.h"
#include "standing/levels.h"

namespace kelt::hall {
namespace {

// Without KELT_BIN_DIR the pages are looked for in ./web, so the working directory then matters.
std::string WebRoot() {
    const char* bin = std::getenv("KELT_BIN_DIR");
    return std::string(bin ? bin : ".") + "/web";
}

TEST(HallWebServer, ServesThePlatformPagesOnLoopbackOnly) {
    CHallWebServer web;
    std::string error;
    // Port 0 leaves the choice to the system, so the client below can only be made after Start,
    // from web.Port().
    ASSERT_TRUE(web.Start(WebRoot(), 0, &error)) << error;
    httplib::Client client("127.0.0.1", web.Port());
    struct Case {
        const char* path;
        int status;
        const char* starts;
    };
    const Case cases[] = {
        // The client joins host and path with '/', and the path has its own.
        {"//notify/game/21.txt", 200, "<notify>"},
        {"/notify/game/21.txt", 200, "<notify>"},
        {"/notify/game/99.txt", 404, nullptr},
        {"/rules/kelt.html", 200, "<!DOCTYPE html>"},
        {"/advert/window/21/mk.htm", 200, "<!DOCTYPE html>"},
        {"/skin/kelt/", 200, "<!DOCTYPE html>"},
        {"/../CMakeCache.txt", 404, nullptr},
        {"/%2e%2e/CMakeCache.txt", 404, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = client.Get(c.path);
        ASSERT_TRUE(res);
        // Any status from 400 up passes for a 404 case: a path with dots in it may be turned down
        // as a bad request just as well as not found.
        if (c.status == 404) {
            EXPECT_GE(res->status, 400);
        } else {
            EXPECT_EQ(res->status, c.status);
        }
        if (c.starts) {
            EXPECT_EQ(res->body.rfind(c.starts, 0), 0u);
        }
    }
    // The notice is UTF-8, which the client takes before GBK.
    auto notice = client.Get("/notify/game/21.txt");
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->body.find("公告"), std::string::npos);
    // It sends players to the 规则 button the window has, not to a menu it lacks.
    EXPECT_EQ(notice->body.find("菜单"), std::string::npos) << notice->body;
    EXPECT_NE(notice->body.find("“规则”按钮"), std::string::npos) << notice->body;
    EXPECT_EQ(web.BaseAddress(), "http://127.0.0.1:" + std::to_string(web.Port()));
}

// What the hall delivers is what the client's roster accepts.
TEST(HallRoster, ClientAcceptsTheDelivery) {
    std::vector<HallSeat> seats;
    for (int c = 0; c < 4; ++c) {
        HallSeat s;
        s.user.user_id = 2001 + c;
        s.user.name = "电脑" + std::to_string(c);
        s.user.points = 30 * c;
        s.user.silver = 1000 + c;
        s.user.level = standing::LevelForPoints(30 * c);
        s.chair = c;
        seats.push_back(s);
    }
    // The watcher shares chair 2 with player 2003, so the chair number alone does not tell the two
    // apart; chair 4 stays empty.
    HallSeat me;
    me.user.user_id = 1001;
    me.user.name = "玩家";
    me.chair = 2;
    me.watcher = true;
    seats.push_back(me);
    protocol::RoomInfo room;
    room.SetHasLevelNames(1);
    room.SetNoticeHost("http://127.0.0.1:1");
    const protocol::Bytes plain = BuildRosterDelivery(room, 3, seats);

    protocol::CRoster roster;
    EXPECT_TRUE(roster.ApplyRosterDelivery(plain, 1001, 2, 1));
    // A fresh roster takes the refused delivery, which leaves the one examined below untouched.
    EXPECT_FALSE(protocol::CRoster().ApplyRosterDelivery(plain, 1001, 2, 0))
        << "he is a watcher, not a player";
    // User 2003 was made with c = 2, hence 30 * 2 = 60 points and 1000 + 2 = 1002 silver.
    const protocol::PlayerInfo* p = roster.FindUser(2003);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ChairNo(), 2);
    EXPECT_EQ(p->Points(), 60);
    EXPECT_EQ(p->Silver(), 1002);
    // Names go in as UTF-8 and are held by the roster as GBK, so they are converted before
    // comparing.
    EXPECT_EQ(platform::GbkToUtf8(p->UserName()), "电脑2");
    EXPECT_EQ(platform::GbkToUtf8(p->LevelName()), standing::LevelName(p->LevelId()));
    EXPECT_EQ(platform::GbkToUtf8(roster.GetChairName(0)), "电脑0");
}

}  // namespace
}  // namespace kelt::hall
