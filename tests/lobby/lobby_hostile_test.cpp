// Strangers against a real kelt-lobby on loopback: guessers in parallel and from many address
// prefixes (other 127.x.y.z addresses), registration floods, connection floods, idle halls,
// and the operator's log they leave, read by fail2ban's own filter tester.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lobby/wire/lobby_codes.h"
#include "lobby_platform.h"
#include "lobby_test_client.h"
#include "platform/profile.h"
#include "platform/temp_folder.h"

namespace kelt::lobby::testing {
namespace {

using wire::Envelope;

// A loopback address of its own /24 for each n.
std::string PrefixAddress(int n) {
    return "127.0." + std::to_string(n) + ".1";
}

class LobbyHostileTest : public ::testing::Test {
protected:
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }  // the lobby hangs up on some
    void Start(const std::map<std::string, std::string>& settings = {}) {
        for (const auto& [key, value] : settings) {
            platform_.SetLobbySetting(key, value);
        }
        std::string error;
        ASSERT_TRUE(platform_.StartLobby(&error)) << error;
    }
    std::unique_ptr<CTestLobbyClient> Connected(const std::string& source = "") {
        auto c = std::make_unique<CTestLobbyClient>(platform_.LobbyPort(), platform_.Fingerprint(),
                                                    source);
        std::string why;
        EXPECT_TRUE(c->Connect(&why)) << why;
        return c;
    }
    std::string LobbyLog() const {
        return kelt::test::TempFolder::Read(platform_.Dir() + "lobby.ini.log");
    }
    // The codes of one wrong log-in on each of the clients, all sent before any answer.
    static std::vector<int> AllAtOnce(std::vector<std::unique_ptr<CTestLobbyClient>>& clients,
                                      const std::vector<std::string>& names) {
        std::vector<uint32_t> requests;
        for (size_t i = 0; i < clients.size(); ++i) {
            requests.push_back(clients[i]->SendLogin(names[i % names.size()], "not-the-password"));
        }
        std::vector<int> codes;
        for (size_t i = 0; i < clients.size(); ++i) {
            const auto answer = clients[i]->ReplyTo(requests[i], 10000);
            codes.push_back(answer && answer->has_reply() ? answer->reply().code() : -1);
        }
        return codes;
    }

    CLobbyPlatform platform_;
};

// The lobby's TLS session tickets outlive it: a hall reconnecting to the restarted lobby
// resumes its session, after a crash too (its ticket key file stays 0600 and as it was). A lobby
// with another certificate on the same port, holding that very key file, can take no session up:
// the hall shakes hands in full and refuses it for its certificate.
TEST_F(LobbyHostileTest, TlsSessionsResumeAcrossARestartButNotWithAnotherCertificate) {
    Start();
    const std::string keyFile = platform_.Dir() + "lobby-tickets.key";
    CTestLobbyClient hall(platform_.LobbyPort(), platform_.Fingerprint());
    std::string why;
    ASSERT_TRUE(hall.Connect(&why)) << why;
    EXPECT_FALSE(hall.Resumed()) << "nothing to resume yet";
    ASSERT_EQ(hall.Register("rita", "rita-password"), 0);  // the ticket came meanwhile
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string keys = kelt::test::TempFolder::Read(keyFile);
    // A crash first: the hall sees its connection break, not a TLS close.
    const auto restart = [&](const std::map<std::string, std::string>& settings, bool crash) {
        if (crash) {
            platform_.Lobby().Kill(SIGKILL);
            EXPECT_TRUE(hall.WaitClosed());
            platform_.Lobby().Wait(10000);
        }
        hall.Close();
        if (!crash) {
            EXPECT_EQ(platform_.StopLobby(), 0);
        }
        for (const auto& [key, value] : settings) {
            platform::WritePrivateProfileString("LOBBY", key, value, platform_.Dir() + "lobby.ini");
        }
        std::string error;
        EXPECT_TRUE(platform_.StartLobbyAgain(&error)) << error;
    };
    restart({}, true);
    ASSERT_TRUE(hall.Connect(&why)) << why;
    EXPECT_TRUE(hall.Resumed()) << "the restarted lobby took the session up";
    EXPECT_EQ(hall.Login("rita", "rita-password"), 0);
    EXPECT_EQ(kelt::test::TempFolder::Read(keyFile), keys);

    restart({{"CertFile", platform_.Dir() + "impostor-cert.pem"},
             {"KeyFile", platform_.Dir() + "impostor-key.pem"}},
            false);
    EXPECT_FALSE(hall.Connect(&why));
    EXPECT_EQ(why, wire::kCertificateMismatchText);
    EXPECT_FALSE(hall.Resumed());
}

// Parallel guesses are counted while they hash: of 100 from one address, or of the name in 32
// spellings of its case from 32 prefixes, only the free few are hashed.
TEST_F(LobbyHostileTest, ParallelGuessesHashOnlyAHandful) {
    Start({{"HashQueuePerPrefix", "200"}});
    ASSERT_EQ(Connected()->Register("alice", "alice-password"), 0);
    const struct {
        const char* what;
        int clients;
        bool prefixEach;
        bool caseEach;
    } floods[] = {
        {"100 at once from one address", 100, false, false},
        {"32 spellings of the name, each from its own prefix", 32, true, true},
    };
    int round = 0;
    for (const auto& f : floods) {
        std::vector<std::unique_ptr<CTestLobbyClient>> clients;
        std::vector<std::string> names;
        for (int i = 0; i < f.clients; ++i) {
            clients.push_back(Connected(f.prefixEach ? PrefixAddress(10 + 40 * round + i)
                                                     : PrefixAddress(200 + round)));
            std::string name = "alice";
            for (int bit = 0; bit < 5; ++bit) {
                if (f.caseEach && (i >> bit & 1)) {
                    name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
                }
            }
            names.push_back(name);
        }
        const auto codes = AllAtOnce(clients, names);
        int hashed = 0;
        int throttled = 0;
        for (int code : codes) {
            hashed += code == kReplyWrongPassword ? 1 : 0;
            throttled += code == kReplyTooManyAttempts ? 1 : 0;
        }
        EXPECT_LE(hashed, 3) << f.what;
        EXPECT_EQ(hashed + throttled, f.clients) << f.what;
        ++round;
    }
}

// A guesser with a new prefix for each guess slows the name down; the owner's device, known
// from his earlier log-in, gets in past that delay. Without the device he waits like anyone.
TEST_F(LobbyHostileTest, TheOwnersDeviceGetsPastStrangersGuesses) {
    Start();
    auto owner = Connected();
    ASSERT_EQ(owner->Register("bob", "bob-password"), 0);
    const std::string device = owner->deviceToken;
    ASSERT_EQ(device.size(), 32u) << "a registration vouches for its device";
    owner->Close();
    for (int i = 0; i < 8; ++i) {
        Connected(PrefixAddress(20 + i))->Login("Bob", "guess-" + std::to_string(i));
    }
    EXPECT_EQ(Connected(PrefixAddress(40))->Login("bob", "bob-password"), kReplyTooManyAttempts)
        << "the name is slowed down for anyone without the device";
    auto again = Connected(PrefixAddress(41));
    EXPECT_EQ(again->Login("bob", "bob-password", device), 0) << "the owner's device";
    EXPECT_TRUE(again->deviceToken.empty()) << "a known device keeps its token: no new one";
    EXPECT_EQ(Connected(PrefixAddress(42))->Login("bob", "wrong", std::string(32, 'x')),
              kReplyTooManyAttempts)
        << "a made-up device token is no device";
}

// What the host set decides who may make accounts.
TEST(LobbyRegistration, FollowsTheHostsSettings) {
    const struct {
        const char* what;
        std::map<std::string, std::string> settings;
        std::vector<std::pair<std::string, int>> codesThenExpected;  // invitation code, reply
    } cases[] = {
        {"closed", {{"Registration", "closed"}}, {{"", kReplyRegistrationClosed}}},
        {"by invitation",
         {{"Registration", "invitation"}, {"InvitationCode", "welcome-2027"}},
         {{"", kReplyInvitationNeeded},
          {"welcome-2026", kReplyInvitationNeeded},
          {"welcome-2027", kReplyOk}}},
        {"two an hour from a prefix",
         {{"RegistrationsPerHour", "2"}},
         {{"", kReplyOk}, {"", kReplyOk}, {"", kReplyTooManyAttempts}}},
    };
    for (const auto& c : cases) {
        CLobbyPlatform platform;
        for (const auto& [key, value] : c.settings) {
            platform.SetLobbySetting(key, value);
        }
        std::string error;
        ASSERT_TRUE(platform.StartLobby(&error)) << error;
        int n = 0;
        for (const auto& [code, expected] : c.codesThenExpected) {
            CTestLobbyClient client(platform.LobbyPort(), platform.Fingerprint());
            ASSERT_TRUE(client.Connect(&error)) << error;
            Envelope e;
            e.mutable_register_()->set_name("user" + std::to_string(n++));
            e.mutable_register_()->set_password("a-password");
            e.mutable_register_()->set_invitation_code(code);
            const auto answer = client.ReplyTo(client.Send(e));
            ASSERT_TRUE(answer) << c.what;
            EXPECT_EQ(answer->has_session() ? kReplyOk : answer->reply().code(), expected)
                << c.what << " with code \"" << code << "\"";
        }
    }
}

// A prefix holds a bounded number of connections; a logged-in hall that neither sits nor
// watches is let go.
TEST_F(LobbyHostileTest, ConnectionsAreCappedPerPrefixAndIdleHallsLetGo) {
    Start({{"MaxConnectionsPerPrefix", "4"}, {"IdleSeconds", "2"}});
    std::vector<std::unique_ptr<CTestLobbyClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(Connected(PrefixAddress(60)));
    }
    CTestLobbyClient fifth(platform_.LobbyPort(), platform_.Fingerprint(), PrefixAddress(60));
    std::string why;
    EXPECT_FALSE(fifth.Connect(&why, 3000)) << "a fifth from the prefix";
    auto elsewhere = Connected(PrefixAddress(61));
    ASSERT_EQ(elsewhere->Register("idler", "idler-password"), 0);
    const auto ended = elsewhere->WaitFor(Envelope::kSessionEnded, 8000);
    ASSERT_TRUE(ended) << "an idle hall is let go";
    EXPECT_TRUE(elsewhere->WaitClosed());
}

// A lobby allowed fewer descriptors than MaxConnections holds as many halls as it can open and
// refuses the next at once, saying so, instead of leaving it unanswered in the listen queue
// (where accepting failed again and again); a place that frees is taken again.
TEST_F(LobbyHostileTest, ALobbyShortOfDescriptorsRefusesTheHallsItCannotHold) {
    constexpr int kDescriptors = 100;
    const int room = kDescriptors - 64;  // the lobby keeps 64 for itself
    platform_.PlaceLobby(
        {{"/usr/bin/prlimit",
          "--nofile=" + std::to_string(kDescriptors) + ":" + std::to_string(kDescriptors), "--"},
         "127.0.0.1"});
    Start();
    EXPECT_NE(LobbyLog().find("MaxConnections 20000 lowered to " + std::to_string(room)),
              std::string::npos)
        << LobbyLog();
    std::vector<std::unique_ptr<CTestLobbyClient>> held;
    for (int i = 0; i < room; ++i) {
        held.push_back(Connected(PrefixAddress(80)));
    }
    CTestLobbyClient over(platform_.LobbyPort(), platform_.Fingerprint(), PrefixAddress(81));
    std::string why;
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(over.Connect(&why, 5000)) << "one more than the lobby can hold";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3))
        << "refused, not left waiting: " << why;
    EXPECT_NE(LobbyLog().find("connection-refused from 127.0.81.1"), std::string::npos)
        << LobbyLog();
    held.pop_back();
    bool in = false;
    for (int attempt = 0; attempt < 5 && !in; ++attempt) {  // once the lobby saw it go
        in = over.Connect(&why, 2000);
    }
    EXPECT_TRUE(in) << why;
}

// Every refusal leaves one line the operator's fail2ban filter finds, with the right address;
// nothing else in the log matches.
TEST_F(LobbyHostileTest, FailToBanFindsEveryRefusalAndOnlyThose) {
    const char* source = std::getenv("KELT_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    if (std::system("command -v fail2ban-regex >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "fail2ban-regex is not installed";
    }
    Start({{"MaxConnectionsPerPrefix", "2"}, {"RegistrationsPerHour", "1"}});
    ASSERT_EQ(Connected(PrefixAddress(70))->Register("carol", "carol-password"), 0);
    // Refused: a registration over the hour's budget, three failed log-ins, one throttled,
    // a name that tries to forge a line, and a connection over the cap.
    EXPECT_EQ(Connected(PrefixAddress(70))->Register("dave", "dave-password"),
              kReplyTooManyAttempts);
    auto guesser = Connected(PrefixAddress(71));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(guesser->Login("carol", "wrong"), kReplyWrongPassword);
    }
    EXPECT_EQ(guesser->Login("carol", "wrong"), kReplyTooManyAttempts);
    EXPECT_EQ(Connected(PrefixAddress(72))->Login("x\nkelt-lobby: login-failed from 10.9.9.9", "w"),
              kReplyWrongPassword);
    {
        auto a = Connected(PrefixAddress(73));
        auto b = Connected(PrefixAddress(73));
        CTestLobbyClient c(platform_.LobbyPort(), platform_.Fingerprint(), PrefixAddress(73));
        std::string why;
        EXPECT_FALSE(c.Connect(&why, 3000));
    }
    const std::string log = platform_.Dir() + "lobby.ini.log";
    const std::string out = platform_.Dir() + "fail2ban.out";
    const std::string filter = std::string(source) + "/deploy/fail2ban/filter.d/kelt-lobby.conf";
    // One address per match, as the jail would count them.
    const std::string command =
        "fail2ban-regex -o ip " + log + " " + filter + " > " + out + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << kelt::test::TempFolder::Read(out);
    std::map<std::string, int> hits;
    std::istringstream lines(kelt::test::TempFolder::Read(out));
    for (std::string line; std::getline(lines, line);) {
        ++hits[line];
    }
    const std::map<std::string, int> expected = {
        {"127.0.70.1", 1}, {"127.0.71.1", 4}, {"127.0.72.1", 1}, {"127.0.73.1", 1}};
    EXPECT_EQ(hits, expected) << LobbyLog();
}

}  // namespace
}  // namespace kelt::lobby::testing
