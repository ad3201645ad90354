// kelt-lobby with its accounts in PostgreSQL: a real lobby process on a real database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lobby/wire/lobby_codes.h"
#include "lobby_platform.h"
#include "lobby_test_client.h"
#include "pg/pg_cluster.h"
#include "server/user_store.h"
#include "support/status_assert.h"

namespace kelt::lobby::testing {
namespace {

// Accounts made through the lobby are kept in the database across a restart of the lobby, and
// the game servers' store shares that database without touching them.
TEST(LobbyOnPostgres, AccountsLiveInTheSharedDatabase) {
    const auto db = kelt::testing::NewProcessDatabase("platform");
    if (!db.skip.empty()) {
        GTEST_SKIP() << db.skip;
    }
    ASSERT_FALSE(db.target.empty()) << db.error;
    CLobbyPlatform platform;
    platform.SetLobbyDatabase(db.target);
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;

    CTestLobbyClient ann(platform.LobbyPort(), platform.Fingerprint());
    ASSERT_TRUE(ann.Connect(&error)) << error;
    ASSERT_EQ(ann.Register("ann", "ann-password"), 0);
    const int32_t annId = ann.userId;
    {
        CTestLobbyClient other(platform.LobbyPort(), platform.Fingerprint());
        ASSERT_TRUE(other.Connect(&error)) << error;
        EXPECT_EQ(other.Register("ANN", "other-password"), kReplyNameTaken);
    }

    server::CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(db.target)));
    store.Close();

    ASSERT_EQ(platform.StopLobby(), 0);
    ASSERT_TRUE(platform.StartLobbyAgain(&error)) << error;
    CTestLobbyClient again(platform.LobbyPort(), platform.Fingerprint());
    ASSERT_TRUE(again.Connect(&error)) << error;
    EXPECT_EQ(again.Login("Ann", "ann-password"), 0);
    EXPECT_EQ(again.userId, annId);
    struct stat st {};
    EXPECT_NE(::stat((platform.Dir() + "lobby.db").c_str(), &st), 0) << "no accounts file made";
}

// A database that refuses connections stops the lobby at start, with an error that says which
// database and never its password.
TEST(LobbyOnPostgres, ARefusingDatabaseStopsTheStart) {
    kelt::test::TempFolder dir;
    const std::string settings = dir.File("lobby.ini");
    kelt::test::TempFolder::Write(
        settings,
        "[LOBBY]\n"
        "ServerSecret=6b656c742d746573742d7365637265742d6f6e6c79\n"
        "Port=0\n"
        "Database=postgresql://kelt:hunter2secret@127.0.0.1:1/keltlobby\n");
    ::chmod(settings.c_str(), 0600);
    const std::string output = dir.File("output.txt");
    const int status = kelt::testing::RunProgram(
        {CLobbyPlatform::BinDir() + "kelt-lobby", "--settings", settings}, output, 10000);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "the lobby ended by itself";
    const std::string text = kelt::test::TempFolder::Read(output);
    for (const char* part : {"127.0.0.1", "port 1", "keltlobby"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
    EXPECT_EQ(text.find("hunter2secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("listening"), std::string::npos) << text;
}

// With its database down the lobby says so: registrations and log-ins are answered "service
// unavailable" (never "name taken" or "wrong password"), the throttle does not count them, and
// a hall tells its user in those words. Back up, the same log-in goes through.
TEST(LobbyOnPostgres, AnOutageIsSaidAsSuchAndNotCounted) {
    const auto db = kelt::testing::NewProcessDatabase("outage");
    if (!db.skip.empty()) {
        GTEST_SKIP() << db.skip;
    }
    ASSERT_FALSE(db.target.empty()) << db.error;
    CLobbyPlatform platform;
    platform.SetLobbyDatabase(db.target);
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    CTestLobbyClient ann(platform.LobbyPort(), platform.Fingerprint());
    ASSERT_TRUE(ann.Connect(&error)) << error;
    ASSERT_EQ(ann.Register("ann", "ann-password"), 0);
    ASSERT_TRUE(db.cluster->Stop());
    struct Restart {
        kelt::testing::CPgCluster* cluster;
        ~Restart() { cluster->StartAgain(); }
    } restart{db.cluster};
    CTestLobbyClient c(platform.LobbyPort(), platform.Fingerprint());
    ASSERT_TRUE(c.Connect(&error)) << error;
    EXPECT_EQ(c.Register("ann", "ann-password"), kReplyUnavailable) << "not \"name taken\"";
    EXPECT_EQ(c.Register("bob", "bob-password"), kReplyUnavailable);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c.Login("ann", "ann-password"), kReplyUnavailable) << i;
    }
    auto& hall = platform.StartHall("carl", {"--chair", "1"});
    EXPECT_TRUE(hall.process.Wait(10000)) << "a first log-in that cannot be done ends the hall";
    EXPECT_NE(hall.Output().find("service unavailable, try again later"), std::string::npos)
        << hall.Output();
    ASSERT_TRUE(db.cluster->StartAgain());
    EXPECT_EQ(c.Login("ann", "ann-password"), 0) << "none of the attempts counted";
}

}  // namespace
}  // namespace kelt::lobby::testing
