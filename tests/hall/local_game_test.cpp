// A hall seated through the lobby with computer players against a real kelt-server, and the
// local game (kelt-local): all real processes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "lobby/account_store.h"
#include "lobby/lobby_service.h"
#include "lobby/password_hasher.h"
#include "lobby_platform.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "server/user_store.h"
#include "support/process_figures.h"
#include "support/status_assert.h"
#include "test_server_process.h"

namespace kelt::hall {
namespace {

using server::CUserStore;
using server::UserRecord;
using server::testing::CTestServerProcess;
using test::ChildrenNamed;

constexpr int32_t kFirstBot = 2001;

std::string CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A hall seated through a real kelt-lobby at chair 4 of table 1 of a real kelt-server, with
// kelt-bot for its user's client and four computer players at the other chairs.
class LocalGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        platform_.SetServerLobbySetting("AreaName", "本机");
        ASSERT_TRUE(platform_.StartLobby(&error)) << error;
        lobby::testing::CLobbyPlatform::ServerPlan plan{1, "五人黑五", 2, ServerSettings()};
        ASSERT_TRUE(platform_.StartServer(plan, &error)) << error;
        std::vector<std::string> args = {"--chair", "4", "--local-game"};
        if (WithComputerPlayers()) {
            args.push_back("--bots");
        }
        const std::vector<std::string> more = HallArgs();
        args.insert(args.end(), more.begin(), more.end());
        platform_.SetHallEnvironment(HallEnvironment());
        hall_ = &platform_.StartHall("玩家", args);
        ASSERT_TRUE(hall_->process.IsStarted());
        ASSERT_TRUE(test::Ok(store_.Open(platform_.Database())));
    }

    virtual std::map<std::string, std::string> ServerSettings() const {
        return {{"TurnSeconds", "20"}, {"ActDelaySeconds", "2"}, {"StartSilver", "10000"}};
    }
    virtual std::vector<std::string> HallEnvironment() const { return {}; }
    virtual std::vector<std::string> HallArgs() const { return {}; }
    virtual bool WithComputerPlayers() const { return true; }

    void TearDown() override {
        if (hall_ && hall_->process.IsStarted() && hall_->process.IsRunning()) {
            hall_->process.Kill(SIGTERM);
            int code = 0;
            if (!hall_->process.Wait(8000, &code)) {
                hall_->process.Kill(SIGKILL);
                hall_->process.Wait(2000);
                ADD_FAILURE() << "the hall did not end";
            }
            EXPECT_EQ(code, 0);
        }
        EXPECT_EQ(platform_.StopServer(), 0);
    }

    platform::CProcess& Hall() { return hall_->process; }
    // The user's id, once his hall has logged in.
    int32_t UserId() {
        for (int i = 0; i < 200 && hall_->UserId() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return hall_->UserId();
    }
    // The five at the table: the computer players at chairs 0..3, the user at chair 4.
    std::vector<int32_t> Players() {
        std::vector<int32_t> ids;
        for (int32_t c = 0; c < 4; ++c) {
            ids.push_back(lobby::CLobbyService::BotUserId(1, 0, c));
        }
        ids.push_back(UserId());
        return ids;
    }
    // The kelt-bot processes of the computer players (not the user's client).
    std::vector<pid_t> ComputerPlayers() {
        const std::string user = "|" + std::to_string(UserId()) + "|";
        std::vector<pid_t> found;
        for (const pid_t pid : ChildrenNamed(Hall().Pid(), "kelt-bot")) {
            if (CommandLine(pid).find(user) == std::string::npos) {
                found.push_back(pid);
            }
        }
        return found;
    }

    // Waits until at least n deals are settled.
    bool WaitForDeals(int64_t n, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (store_.CountDeals() >= n) {
                return true;
            }
            if (!Hall().IsRunning()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Kills one computer player during the games: the hall starts him again and he resumes.
    void ExpectKilledPlayerComesBackAndResumes();

    void ExpectStoreMatchesDeals() {
        EXPECT_EQ(store_.CountUnbalancedDeals(), 0);
        for (const int32_t id : Players()) {
            UserRecord u;
            ASSERT_TRUE(store_.FindUser(id, &u));
            int64_t points = 0, silver = 0;
            ASSERT_TRUE(store_.SumPointChanges(id, &points, &silver));
            EXPECT_EQ(u.points, points) << "user " << id;  // they started with 0 points
            EXPECT_EQ(u.silver, 10000 + silver) << "user " << id;
            EXPECT_EQ(u.wins + u.losses + u.draws, store_.CountDeals());
        }
    }

    lobby::testing::CLobbyPlatform platform_;
    lobby::testing::CLobbyPlatform::Hall* hall_ = nullptr;
    CUserStore store_;
};

TEST_F(LocalGameTest, FiveComputerPlayersPlayFiftyDeals) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForDeals(50, 60)) << "settled: " << store_.CountDeals();
    std::printf("50 deals in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Each player's seat secret: in the ticket the server holds, and in a file for his
    // program alone.
    const auto seatFile = [this](int32_t user) {
        return hall_->dir + "seats/" + std::to_string(user) + ".ini";
    };
    for (const int32_t user : Players()) {
        server::SeatTicket ticket;
        ASSERT_TRUE(store_.FindSeatTicket(user, &ticket));
        EXPECT_NE(ticket.secret, server::SeatSecret{});
        struct stat st {};
        ASSERT_EQ(::stat(seatFile(user).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    const std::vector<int32_t> players = Players();
    Hall().Kill(SIGTERM);
    int code = -1;
    ASSERT_TRUE(Hall().Wait(8000, &code));
    EXPECT_EQ(code, 0) << "the hall ends cleanly";
    for (const int32_t user : players) {
        EXPECT_FALSE(std::filesystem::exists(seatFile(user))) << "the secrets expire with the hall";
    }
    EXPECT_TRUE(ChildrenNamed(Hall().Pid(), "kelt-bot").empty());
    ExpectStoreMatchesDeals();
}

void LocalGameTest::ExpectKilledPlayerComesBackAndResumes() {
    ASSERT_TRUE(WaitForDeals(2, 30));
    const auto brokenConnections = [this] {
        int64_t broken = 0;
        for (const int32_t id : Players()) {
            UserRecord u;
            if (store_.FindUser(id, &u)) {
                broken += u.broken;
            }
        }
        return broken;
    };
    // A kill that falls between two deals leaves no deal behind: kill again until one
    // falls inside a running deal (deals follow each other closely, so that comes soon).
    int64_t broken = 0;
    for (int attempt = 0; attempt < 6 && broken == 0; ++attempt) {
        std::vector<pid_t> bots;
        for (int i = 0; i < 50 && bots.size() < 4; ++i) {
            bots = ComputerPlayers();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(bots.size(), 4u);
        ASSERT_EQ(::kill(bots[2], SIGKILL), 0);
        const int64_t before = store_.CountDeals();
        // With a 20 s turn limit, deals only go on quickly when the player is back and playing.
        ASSERT_TRUE(WaitForDeals(before + 5, 30)) << "settled: " << store_.CountDeals();
        broken = brokenConnections();
    }
    EXPECT_GE(broken, 1) << "the killed player left a running deal";
    EXPECT_EQ(ChildrenNamed(Hall().Pid(), "kelt-bot").size(), 5u);
    const std::vector<int32_t> players = Players();
    // Both stopped first: a deal settled between the reads would spoil the comparison.
    Hall().Kill(SIGTERM);
    int code = -1;
    ASSERT_TRUE(Hall().Wait(8000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(platform_.StopServer(), 0);
    ExpectStoreMatchesDeals();
}

TEST_F(LocalGameTest, KilledPlayerComesBackAndResumes) {
    ExpectKilledPlayerComesBackAndResumes();
}

// The same in a random-seat room: the player comes back at the chair the server last gave him.
class RandomSeatLocalGameTest : public LocalGameTest {
protected:
    std::map<std::string, std::string> ServerSettings() const override {
        std::map<std::string, std::string> settings = LocalGameTest::ServerSettings();
        settings["RandomSeats"] = "1";
        return settings;
    }
};

TEST_F(RandomSeatLocalGameTest, KilledPlayerComesBackAtHisNewChairAndResumes) {
    ExpectKilledPlayerComesBackAndResumes();
}

// One deal as a player's table model saw it, from the player's decision log.
struct SeenDeal {
    int32_t chair = -1;  // the player's own chair in this deal
    int32_t banker = -1;
    std::vector<std::string> moves;  // as the model's Moves() gives them
    std::string result;              // "flags=<f> first=<chair> points=<p0>,...,<p4>"
};

struct SeenLog {
    int32_t user = 0;
    int32_t table = -1;
    int32_t launchChair = -1;
    int32_t chair = -1;           // as last seated
    std::vector<SeenDeal> deals;  // only deals that reached their result
};

SeenLog ReadDecisionLog(const std::filesystem::path& path) {
    static const std::regex kLaunch(R"(user (\d+) table (\d+) chair (\d+))");
    static const std::regex kSeat(R"(table: seat chair=(\d+) user=(\d+))");
    static const std::regex kDeal(R"(table: deal banker=(-?\d+))");
    static const std::regex kPlay(R"(table: play chair=(\d+) left=\d+ cards=([\d,]*))");
    static const std::regex kOwnPlay(R"(table: own-play result=1 lead=\d cards=([\d,]*))");
    static const std::regex kPass(R"(table: pass chair=(\d+))");
    static const std::regex kResult(R"(table: result (flags=.*))");
    SeenLog log;
    SeenDeal current;
    bool inDeal = false;
    std::ifstream in(path);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, kLaunch)) {
            log.user = std::stoi(m[1]);
            log.table = std::stoi(m[2]);
            log.launchChair = log.chair = std::stoi(m[3]);
            inDeal = false;
        } else if (std::regex_search(line, m, kSeat)) {
            if (std::stoi(m[2]) == log.user) {
                log.chair = std::stoi(m[1]);  // seated again (random-seat room)
            }
        } else if (std::regex_search(line, m, kDeal)) {
            current = SeenDeal{};
            current.chair = log.chair;
            current.banker = std::stoi(m[1]);
            inDeal = true;
        } else if (!inDeal) {
            continue;
        } else if (std::regex_search(line, m, kPlay)) {
            current.moves.push_back("play " + std::string(m[1]) + " " + std::string(m[2]));
        } else if (std::regex_search(line, m, kOwnPlay)) {
            current.moves.push_back("play " + std::to_string(log.chair) + " " + std::string(m[1]));
        } else if (std::regex_search(line, m, kPass)) {
            current.moves.push_back("pass " + std::string(m[1]));
        } else if (line.find("table: own-pass value=1") != std::string::npos) {
            current.moves.push_back("pass " + std::to_string(log.chair));
        } else if (std::regex_search(line, m, kResult)) {
            current.result = m[1];
            log.deals.push_back(current);
            inDeal = false;
        }
    }
    return log;
}

constexpr int32_t kBasePoints = 3;

// The result line a model writes for the server's record of a deal.
std::string ResultLine(const server::DealRecord& d) {
    std::string line = "flags=" + std::to_string(d.flags) + " first=" +
                       std::to_string(d.course.finishOrder.empty() ? -1 : d.course.finishOrder[0]) +
                       " points=";
    for (size_t c = 0; c < d.units.size(); ++c) {
        line += (c ? "," : "") + std::to_string(d.units[c] * kBasePoints);
    }
    return line;
}

// Five computer players with decision logs; the server's record of every deal is compared with
// what each player's model saw.
class RecordedDealsTest : public LocalGameTest {
protected:
    std::map<std::string, std::string> ServerSettings() const override {
        std::map<std::string, std::string> settings = LocalGameTest::ServerSettings();
        settings["BasePoints"] = std::to_string(kBasePoints);
        return settings;
    }

    // Plays kDeals whole deals and compares; the chairs each player sat at, deal by deal, go to
    // *seenChairs (with the launch chair first).
    void ExpectPlayersSawTheRecordedDeals(std::vector<std::vector<int32_t>>* seenChairs);

    static constexpr size_t kDeals = 6;
};

void RecordedDealsTest::ExpectPlayersSawTheRecordedDeals(
    std::vector<std::vector<int32_t>>* seenChairs) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForDeals(kDeals + 1, 15)) << "settled: " << store_.CountDeals();
    // The players end with the hall, so their logs are complete when it is gone (each of its
    // kelt-bots logs into the hall's bots/ folder).
    Hall().Kill(SIGTERM);
    int code = -1;
    ASSERT_TRUE(Hall().Wait(8000, &code));
    EXPECT_EQ(code, 0);
    const std::filesystem::path logDir = hall_->dir + "bots";
    std::printf("%zu+ deals in %.1f s\n", kDeals,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    std::vector<SeenLog> logs;
    for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
        logs.push_back(ReadDecisionLog(entry.path()));
    }
    ASSERT_EQ(logs.size(), 5u);
    std::vector<server::DealRecord> recorded;
    ASSERT_TRUE(store_.TableDeals(1, logs[0].table, &recorded));
    ASSERT_GE(recorded.size(), kDeals);
    for (const SeenLog& log : logs) {
        EXPECT_EQ(log.table, logs[0].table);
        ASSERT_GE(log.deals.size(), kDeals) << "user " << log.user;
        ASSERT_LE(log.deals.size(), recorded.size()) << "user " << log.user;
        seenChairs->push_back({log.launchChair});
        for (size_t d = 0; d < log.deals.size(); ++d) {
            const server::DealRecord& r = recorded[d];
            const SeenDeal& seen = log.deals[d];
            seenChairs->back().push_back(seen.chair);
            ASSERT_GE(seen.chair, 0);
            ASSERT_LT(seen.chair, 5);
            EXPECT_EQ(r.users[static_cast<size_t>(seen.chair)], log.user)
                << "deal " << d << ": the server settled another user at chair " << seen.chair;
            EXPECT_FALSE(r.course.moves.empty()) << "deal " << d;
            EXPECT_EQ(seen.banker, r.course.banker) << "deal " << d;
            EXPECT_EQ(seen.moves, r.course.moves)
                << "deal " << d << " as user " << log.user << " saw it";
            EXPECT_EQ(seen.result, ResultLine(r)) << "deal " << d;
        }
    }
}

TEST_F(RecordedDealsTest, EveryPlayerSawTheDealsTheServerRecorded) {
    std::vector<std::vector<int32_t>> chairs;
    ExpectPlayersSawTheRecordedDeals(&chairs);
    for (const auto& player : chairs) {
        for (int32_t chair : player) {
            EXPECT_EQ(chair, player.front()) << "only a random-seat room seats players again";
        }
    }
}

// A random-seat room: the server seats the five players anew before every deal; each player's
// model follows (own moves at the new chair) and the record still matches move for move.
class RandomSeatDealsTest : public RecordedDealsTest {
protected:
    std::map<std::string, std::string> ServerSettings() const override {
        std::map<std::string, std::string> settings = RecordedDealsTest::ServerSettings();
        settings["RandomSeats"] = "1";
        return settings;
    }
};

TEST_F(RandomSeatDealsTest, PlayersAreSeatedAgainAndSeeTheRecordedDeals) {
    std::vector<std::vector<int32_t>> chairs;
    ExpectPlayersSawTheRecordedDeals(&chairs);
    int moved = 0;
    for (const auto& player : chairs) {
        for (int32_t chair : player) {
            moved += chair != player.front() ? 1 : 0;
        }
    }
    EXPECT_GT(moved, 0) << "no player ever changed chairs";
}

// Holds 127.0.0.1:port as another program would (stays unheld when someone else has it).
class PortHolder {
public:
    explicit PortHolder(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 1) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~PortHolder() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

// kelt-local in a data folder of its own, without a window; its stderr goes to a file.
class LocalRun {
public:
    explicit LocalRun(const std::filesystem::path& home) : home_(home) {}
    ~LocalRun() { Stop(); }
    LocalRun(const LocalRun&) = delete;
    LocalRun& operator=(const LocalRun&) = delete;

    bool Start(std::string* error, const std::vector<std::string>& environment = {},
               bool withClient = false, const std::vector<std::string>& args = {}) {
        platform::ProcessOptions po;
        po.environment = {"XDG_DATA_HOME=" + (home_ / "data").string(),
                          "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                          "KELT_SYSTEM_DIR=" + (home_ / "system").string() + "/",
                          "KELT_BOT_DELAY_MS=0"};
        po.environment.insert(po.environment.end(), environment.begin(), environment.end());
        const std::string program = CTestServerProcess::BinDir() + "kelt-local";
        const std::string command = std::string("e=$1; o=$2; shift 2; exec \"$0\" ") +
                                    (withClient ? "" : "--no-client ") + "\"$@\" 2>\"$e\" >\"$o\"";
        std::vector<std::string> shellArgs = {"-c", command, program, ErrorsPath(), OutputPath()};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        return process_.Start("/bin/sh", shellArgs, po, error);
    }
    pid_t Pid() const { return process_.Pid(); }
    // The one running child of that name other than `other`, leaving out the short runs of
    // kelt-lobby that make the local accounts before the lobby itself starts (and any child
    // that has just ended, whose command line reads empty).
    pid_t WaitForChild(const std::string& name, pid_t other, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end && process_.IsRunning()) {
            std::vector<pid_t> found = ChildrenNamed(process_.Pid(), name);
            std::erase_if(found, [](pid_t pid) {
                const std::string command = CommandLine(pid);
                return command.empty() ||
                       command.find(std::string("--local-account") + '\0') != std::string::npos;
            });
            if (found.size() == 1 && found[0] != other) {
                return found[0];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    bool Wait(int timeoutMs, int* code) { return process_.Wait(timeoutMs, code); }
    // The port its kelt-server was started on, once that server accepts; 0 on failure.
    int ServerPort(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end && process_.IsRunning()) {
            for (pid_t pid : ChildrenNamed(process_.Pid(), "kelt-server")) {
                const std::string cmd = CommandLine(pid);
                const auto at = cmd.find(std::string("--port") + '\0');
                if (at != std::string::npos) {
                    const int port = std::atoi(cmd.c_str() + at + 7);
                    if (platform::WaitForLoopbackPort(port, 5000)) {
                        return port;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }
    int Stop() {
        int code = -1;
        if (process_.IsStarted() && process_.IsRunning()) {
            process_.Kill(SIGTERM);
            if (!process_.Wait(15000, &code)) {
                process_.Kill(SIGKILL);
                process_.Wait(2000);
            }
        }
        return code;
    }
    std::string Errors() const {
        std::ifstream in(ErrorsPath());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string Output() const {
        std::ifstream in(OutputPath());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string DataDir() const { return (home_ / "data" / "kelt").string() + "/"; }
    // Saves a free port of its own as the server's: the default one is what other tests (and
    // other runs on the machine) take on purpose, and a port taken while the server is down
    // keeps it from coming back.
    void SaveOwnServerPort() const {
        std::filesystem::create_directories(DataDir());
        platform::WritePrivateProfileString("SERVER", "Port",
                                            std::to_string(platform::FreeLoopbackPort()),
                                            DataDir() + "server.ini");
    }

private:
    std::string ErrorsPath() const { return (home_ / "stderr.txt").string(); }
    std::string OutputPath() const { return (home_ / "stdout.txt").string(); }
    std::filesystem::path home_;
    platform::CProcess process_;
};

bool WaitForStoredDeals(const std::string& database, int64_t n, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        CUserStore store;
        if (store.Open(database) && store.CountDeals() >= n) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The default port taken on the first run, then the saved port taken on a later one: each run
// plays on a free port, the first port stays saved and the standing made on it is kept.
TEST(LocalGamePort, TakenPortsAreReplacedAndTheSavedOneIsKept) {
    constexpr int kDefaultPort = 21204;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("kelt-local-port-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{home};
    std::string error;

    int firstPort = 0;
    int64_t firstDeals = 0;
    {
        // Other tests' local games take the default port for a while: wait to hold it, or
        // the run may find it freed during its wait for a held port. A program that keeps it
        // (a game being played) holds it as well as we would.
        std::unique_ptr<PortHolder> other;
        for (int tries = 0; tries < 300 && !(other && other->Held()); ++tries) {
            if (other) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            other = std::make_unique<PortHolder>(kDefaultPort);
        }
        ASSERT_FALSE(platform::LoopbackPortIsFree(kDefaultPort));
        LocalRun run(home);
        ASSERT_TRUE(run.Start(&error)) << error;
        firstPort = run.ServerPort(15000);
        ASSERT_GT(firstPort, 0) << run.Errors();
        EXPECT_NE(firstPort, kDefaultPort);
        ASSERT_TRUE(WaitForStoredDeals(run.DataDir() + "kelt.db", 2, 20)) << run.Errors();
        EXPECT_EQ(run.Stop(), 0);
        EXPECT_NE(run.Errors().find("port 21204 is in use"), std::string::npos) << run.Errors();
        CUserStore store;
        ASSERT_TRUE(test::Ok(store.Open(run.DataDir() + "kelt.db")));
        firstDeals = store.CountDeals();
    }
    const std::string serverIni = (home / "data" / "kelt" / "server.ini").string();
    EXPECT_EQ(platform::GetPrivateProfileInt("SERVER", "Port", 0, serverIni), firstPort);

    const PortHolder other(firstPort);
    ASSERT_TRUE(other.Held());
    LocalRun run(home);
    ASSERT_TRUE(run.Start(&error)) << error;
    const int secondPort = run.ServerPort(15000);
    ASSERT_GT(secondPort, 0) << run.Errors();
    EXPECT_NE(secondPort, firstPort);
    EXPECT_TRUE(WaitForStoredDeals(run.DataDir() + "kelt.db", firstDeals + 2, 20)) << run.Errors();
    EXPECT_EQ(run.Stop(), 0);
    const std::string said = run.Errors();
    EXPECT_NE(said.find("port " + std::to_string(firstPort) + " (saved in"), std::string::npos)
        << said;
    EXPECT_NE(said.find("this run uses port " + std::to_string(secondPort)), std::string::npos)
        << said;
    EXPECT_EQ(platform::GetPrivateProfileInt("SERVER", "Port", 0, serverIni), firstPort);
    // The players' standing from the first run went on: every deal of both runs is counted.
    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(run.DataDir() + "kelt.db")));
    UserRecord bot;
    ASSERT_TRUE(store.FindUser(kFirstBot, &bot));
    EXPECT_EQ(bot.wins + bot.losses + bot.draws, store.CountDeals());
    EXPECT_GT(store.CountDeals(), firstDeals);
}

// The kelt-bot a hall of the run started for the user, by the user id in its launch line.
pid_t ClientOf(pid_t run, int32_t user) {
    const std::string mark = "|" + std::to_string(user) + "|";
    for (pid_t hall : ChildrenNamed(run, "kelt-hall")) {
        for (pid_t bot : ChildrenNamed(hall, "kelt-bot")) {
            if (CommandLine(bot).find(mark) != std::string::npos) {
                return bot;
            }
        }
    }
    return -1;
}

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

int64_t GamesOf(const std::string& database, int32_t user) {
    CUserStore store;
    UserRecord u;
    if (!store.Open(database) || !store.FindUser(user, &u)) {
        return -1;
    }
    return u.wins + u.losses + u.draws;
}

// Waits until the user has played `games` deals in all.
bool WaitForGames(const std::string& database, int32_t user, int64_t games, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (GamesOf(database, user) >= games) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class LocalRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("kelt-local-run-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "run");
        ::chmod((home_ / "run").c_str(), 0700);
    }
    void TearDown() override { std::filesystem::remove_all(home_); }
    std::filesystem::path home_;
};

// The game server killed in the middle of the games: kelt-local reaps it, starts it again on
// the same port and data, the halls take their seats again through the lobby and the table
// plays on: a table of computer players only, and one where the user's own client (a computer
// player in place of the window) lost its deal and is started again.
TEST_F(LocalRunTest, KilledServerIsStartedAgainOnTheSamePortAndDataAndPlayGoesOn) {
    struct Case {
        const char* name;
        bool userClient;
    };
    for (const Case& c : {Case{"computer players only", false}, Case{"the user's client", true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home_ / "data");
        LocalRun run(home_);
        run.SaveOwnServerPort();
        std::string error;
        const std::vector<std::string> args = {"--client",
                                               CTestServerProcess::BinDir() + "kelt-bot"};
        ASSERT_TRUE(
            run.Start(&error, {}, c.userClient, c.userClient ? args : std::vector<std::string>{}))
            << error;
        const int port = run.ServerPort(15000);
        ASSERT_GT(port, 0) << run.Errors();
        const std::string database = run.DataDir() + "kelt.db";
        ASSERT_TRUE(WaitForStoredDeals(database, 2, 20)) << run.Errors();
        const pid_t first = run.WaitForChild("kelt-server", -1, 5000);
        ASSERT_GT(first, 0);
        ASSERT_EQ(::kill(first, SIGKILL), 0);
        const pid_t second = run.WaitForChild("kelt-server", first, 10000);
        ASSERT_GT(second, 0) << run.Errors();
        // Reaped: no zombie of the first server is left behind.
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first))) << "zombie server";
        EXPECT_EQ(run.ServerPort(10000), port);
        CUserStore store;
        ASSERT_TRUE(test::Ok(store.Open(database)));
        const int64_t before = store.CountDeals();
        UserRecord seated;
        const int32_t player = c.userClient ? 1001 : kFirstBot;
        ASSERT_TRUE(store.FindUser(player, &seated));
        store.Close();  // an open reader holds up the server's commits
        EXPECT_TRUE(WaitForStoredDeals(database, before + 2, 30)) << run.Errors();
        EXPECT_EQ(run.Stop(), 0);
        ASSERT_TRUE(test::Ok(store.Open(database)));
        EXPECT_NE(run.Errors().find("the game server ended (killed by signal 9"), std::string::npos)
            << run.Errors();
        EXPECT_EQ(store.CountUnbalancedDeals(), 0);
        UserRecord after;
        ASSERT_TRUE(store.FindUser(player, &after));
        EXPECT_GE(after.wins + after.losses + after.draws,
                  seated.wins + seated.losses + seated.draws + 2)
            << "the same player plays on at the table";
    }
}

// A port held for a moment as kelt-local starts (a server of an earlier run letting it go, say)
// is waited for: the game server and the lobby come up on their saved ports.
TEST_F(LocalRunTest, APortHeldForAMomentIsWaitedFor) {
    struct Case {
        const char* name;
        const char* settings;
        const char* section;
        const char* program;
    };
    for (const Case& c : {Case{"the game server", "server.ini", "SERVER", "kelt-server"},
                          Case{"the lobby", "lobby.ini", "LOBBY", "kelt-lobby"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home_ / "data");
        LocalRun run(home_);
        run.SaveOwnServerPort();
        const std::string settings = run.DataDir() + c.settings;
        int port = platform::GetPrivateProfileInt(c.section, "Port", 0, settings);
        if (port == 0) {
            port = platform::FreeLoopbackPort();
            platform::WritePrivateProfileString(c.section, "Port", std::to_string(port), settings);
        }
        auto holder = std::make_unique<PortHolder>(port);
        ASSERT_TRUE(holder->Held());
        std::string error;
        ASSERT_TRUE(run.Start(&error)) << error;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        holder.reset();
        ASSERT_GT(run.WaitForChild(c.program, -1, 15000), 0) << run.Errors();
        // The child seen first may be one that ends (the lobby making the local accounts, or
        // the start that found the port held): any child of the name may be the one listening.
        bool listens = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!listens && std::chrono::steady_clock::now() < end) {
            for (const pid_t pid : ChildrenNamed(run.Pid(), c.program)) {
                listens = listens || platform::ProcessListensOnLoopback(pid, port);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(listens) << "not on the saved port " << port << "\n" << run.Errors();
        EXPECT_TRUE(WaitForStoredDeals(run.DataDir() + "kelt.db", 1, 20)) << run.Errors();
        EXPECT_EQ(run.Stop(), 0);
        EXPECT_EQ(run.Errors().find("in use by another program"), std::string::npos)
            << run.Errors();
    }
}

// The lobby killed in the middle of the games: the table plays on without it, kelt-local starts
// it again on the same port and data, and every hall logs in again and claims its seat back
// (the user's, the watcher's and the computer players'), before the lobby would free a seat
// nobody claimed: a computer player killed after that comes back on its seat and plays on.
TEST_F(LocalRunTest, KilledLobbyIsStartedAgainAndTheHallsTakeTheirSeatsBack) {
    LocalRun run(home_);
    run.SaveOwnServerPort();
    constexpr int kSeatKeepSeconds = 2;
    platform::WritePrivateProfileString(
        "LOBBY", "SeatKeepSeconds", std::to_string(kSeatKeepSeconds), run.DataDir() + "lobby.ini");
    std::string error;
    const std::filesystem::path logs = home_ / "logs";
    std::filesystem::create_directories(logs);
    // 初级 players: with 中级's quicker deals at no delay the computer watcher's hall, which
    // starts its client only while the roster shows the watched chair ready or playing, was
    // seen to miss every such roster and never start it (left to the hall's owner).
    ASSERT_TRUE(run.Start(&error, {"KELT_BOT_LOG=" + logs.string() + "/"}, true,
                          {"--with-watcher", "--level", "basic", "--client",
                           CTestServerProcess::BinDir() + "kelt-bot"}))
        << error;
    const std::string database = run.DataDir() + "kelt.db";
    ASSERT_TRUE(WaitForStoredDeals(database, 2, 20)) << run.Errors();
    // The halls' word on logging in: "logged in as NAME (user ID)".
    const std::vector<std::string> halls = {"(user 1001)\n", "(user 2101)\n"};
    for (const std::string& hall : halls) {
        EXPECT_EQ(Occurrences(run.Output(), hall), 1) << run.Output();
    }
    const pid_t first = run.WaitForChild("kelt-lobby", -1, 5000);
    ASSERT_GT(first, 0);
    const int64_t before = GamesOf(database, 1001);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    const pid_t second = run.WaitForChild("kelt-lobby", first, 10000);
    ASSERT_GT(second, 0) << run.Errors();
    // Each hall logs in to the lobby that came back.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool again = false;
    while (!again && std::chrono::steady_clock::now() < end) {
        again = true;
        for (const std::string& hall : halls) {
            again = again && Occurrences(run.Output(), hall) >= 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(again) << run.Output();
    EXPECT_NE(run.Errors().find("the lobby ended (killed by signal 9"), std::string::npos)
        << run.Errors();
    EXPECT_TRUE(WaitForGames(database, 1001, before + 1, 20)) << "the table plays on\n"
                                                              << run.Errors();
    // Past the time a seat nobody claimed is kept, a computer player's client and the
    // watcher's die: they can come back only on seats the lobby still holds for them.
    std::this_thread::sleep_for(std::chrono::seconds(kSeatKeepSeconds + 1));
    const auto killClient = [&](int32_t user) {
        pid_t client = -1;
        for (int i = 0; i < 100 && client <= 0; ++i) {
            client = ClientOf(run.Pid(), user);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return client > 0 && ::kill(client, SIGKILL) == 0;
    };
    const int32_t bot = lobby::CLobbyService::BotUserId(1, 0, 1);
    const int64_t botGames = GamesOf(database, bot);
    ASSERT_TRUE(killClient(bot)) << "the computer player's client is gone\n" << run.Errors();
    EXPECT_TRUE(WaitForGames(database, bot, botGames + 2, 30)) << run.Errors();
    const auto watcherLog = logs / "bot-2101.log";
    // The watcher's client starts once the watched player is ready: with quick deals that
    // can be after the deals above were stored.
    for (int i = 0; i < 100 && !std::filesystem::exists(watcherLog); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(std::filesystem::exists(watcherLog)) << run.Errors();
    const size_t watched = std::filesystem::file_size(watcherLog);
    ASSERT_TRUE(killClient(2101)) << "the watcher's client is gone\n" << run.Errors();
    bool shown = false;  // the end of a deal, to the watcher's new client
    for (int i = 0; i < 300 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(watcherLog);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        shown = text.find("notify: 221175", watched) != std::string::npos;
    }
    EXPECT_TRUE(shown) << run.Errors();
    EXPECT_GE(GamesOf(database, 1001), before + 3) << "the same user plays on";
    EXPECT_EQ(run.Stop(), 0) << run.Errors();
    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(database)));
    EXPECT_EQ(store.CountUnbalancedDeals(), 0);
}

// A data folder of the local game from before it went through the lobby: the user's id, name
// and standing in the store, the saved port and cipher key. The next run makes the local account
// under the same id, plays on from that standing, and keeps the old settings.
TEST_F(LocalRunTest, AnOldDataFolderCarriesOverToTheLocalAccount) {
    LocalRun run(home_);
    const std::string data = run.DataDir();
    std::filesystem::create_directories(data);
    const std::string serverIni = data + "server.ini";
    const std::string hallIni = data + "hall.ini";
    const std::string database = data + "kelt.db";
    const std::string cipherKey = "00112233445566778899aabbccddeeff";
    const int savedPort = platform::FreeLoopbackPort();
    using platform::WritePrivateProfileString;
    WritePrivateProfileString("SERVER", "Database", database, serverIni);
    WritePrivateProfileString("SERVER", "CipherKey", cipherKey, serverIni);
    WritePrivateProfileString("SERVER", "Port", std::to_string(savedPort), serverIni);
    WritePrivateProfileString("HALL", "Database", database, hallIni);
    WritePrivateProfileString("HALL", "UserId", "1001", hallIni);
    WritePrivateProfileString("HALL", "UserName", "老玩家", hallIni);
    ::chmod(serverIni.c_str(), 0600);
    ::chmod(hallIni.c_str(), 0600);
    std::string error;
    {
        CUserStore old;
        ASSERT_TRUE(test::Ok(old.Open(database)));
        UserRecord me;
        me.user_id = 1001;
        me.name = "老玩家";
        me.points = 120;
        me.silver = 7777;
        UserRecord stored;
        ASSERT_TRUE(old.EnsureUser(me, &stored));
    }

    // A computer player plays for the user, through the same hall as the game window.
    ASSERT_TRUE(
        run.Start(&error, {}, true, {"--client", CTestServerProcess::BinDir() + "kelt-bot"}))
        << error;
    EXPECT_EQ(run.ServerPort(15000), savedPort) << run.Errors();
    ASSERT_TRUE(WaitForStoredDeals(database, 3, 30)) << run.Errors();
    EXPECT_EQ(run.Stop(), 0);

    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(database)));
    UserRecord me;
    ASSERT_TRUE(store.FindUser(1001, &me));
    int64_t points = 0, silver = 0;
    ASSERT_TRUE(store.SumPointChanges(1001, &points, &silver));
    EXPECT_GE(me.wins + me.losses + me.draws, 3) << "the user played under his old id";
    EXPECT_EQ(me.points, 120 + points);
    EXPECT_EQ(me.silver, 7777 + silver);
    EXPECT_EQ(store.CountUnbalancedDeals(), 0);

    // The lobby knows him by the same id and name; the password is in a file of his alone and
    // nowhere in what kelt-local said.
    lobby::CAccountStore accounts;
    ASSERT_TRUE(test::Ok(accounts.Open(data + "lobby.db")));
    lobby::Account account;
    ASSERT_EQ(accounts.Find("老玩家", &account), lobby::Outcome::kDone);
    EXPECT_EQ(account.userId, 1001);
    const std::string passwordFile = data + "accounts/1001.password";
    struct stat st {};
    ASSERT_EQ(::stat(passwordFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(passwordFile);
    std::string password;
    std::getline(in, password);
    EXPECT_GE(password.size(), 32u);
    EXPECT_TRUE(lobby::CPasswordHasher::VerifyNow(password, account.passwordHash));
    EXPECT_EQ(run.Errors().find(password), std::string::npos);
    EXPECT_EQ(run.Output().find(password), std::string::npos);
    EXPECT_NE(run.Output().find("老玩家 has " + std::to_string(me.points) + " points"),
              std::string::npos)
        << run.Output();
    EXPECT_EQ(platform::GetPrivateProfileString("SERVER", "CipherKey", "", serverIni), cipherKey);
    EXPECT_EQ(platform::GetPrivateProfileInt("SERVER", "Port", 0, serverIni), savedPort);

    // A second run logs in with the same account and password.
    LocalRun again(home_);
    ASSERT_TRUE(
        again.Start(&error, {}, true, {"--client", CTestServerProcess::BinDir() + "kelt-bot"}))
        << error;
    const int64_t before = store.CountDeals();
    store.Close();  // an open reader holds up the server's commits
    EXPECT_TRUE(WaitForStoredDeals(database, before + 2, 30)) << again.Errors();
    EXPECT_EQ(again.Stop(), 0);
    std::ifstream still(passwordFile);
    std::string same;
    std::getline(still, same);
    EXPECT_EQ(same, password);
}

// The computer accounts' clients of the local game (the table host at chair 0 and the computer
// watcher) are started again when they end, as the computer players are: killing one neither
// ends the game nor leaves its chair empty.
TEST_F(LocalRunTest, TheComputerAccountsClientsComeBack) {
    LocalRun run(home_);
    run.SaveOwnServerPort();
    std::string error;
    ASSERT_TRUE(run.Start(&error, {}, false, {"--with-watcher"})) << error;
    const std::string database = run.DataDir() + "kelt.db";
    ASSERT_TRUE(WaitForStoredDeals(database, 2, 20)) << run.Errors();
    const auto clientOf = [&](int32_t user) { return ClientOf(run.Pid(), user); };
    for (const int32_t user : {2101, kFirstBot}) {
        SCOPED_TRACE(user);
        pid_t first = -1;
        for (int i = 0; i < 200 && first <= 0; ++i) {
            first = clientOf(user);  // a watcher may be waiting to try again
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GT(first, 0) << run.Errors();
        ASSERT_EQ(::kill(first, SIGKILL), 0);
        pid_t again = -1;
        for (int i = 0; i < 200 && (again <= 0 || again == first); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            again = clientOf(user);
        }
        EXPECT_GT(again, 0) << run.Errors();
        EXPECT_NE(again, first);
    }
    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(database)));
    UserRecord host;
    ASSERT_TRUE(store.FindUser(kFirstBot, &host));
    const int64_t played = host.wins + host.losses + host.draws;
    store.Close();  // an open reader holds up the server's commits
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        CUserStore now;
        if (now.Open(database) && now.FindUser(kFirstBot, &host) &&
            host.wins + host.losses + host.draws >= played + 2) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(host.wins + host.losses + host.draws, played + 2) << "the table host plays on\n"
                                                                << run.Errors() << run.Output();
    EXPECT_EQ(run.Stop(), 0) << run.Errors();
}

// What ends the local game unexpectedly is said, and the exit status is not 0.
TEST_F(LocalRunTest, WhatEndsTheLocalGameUnexpectedlyIsSaidWithAnErrorStatus) {
    struct Case {
        const char* name;
        bool killHall;
        std::vector<std::string> environment;
        const char* said;
        bool withClient = false;
    };
    std::vector<Case> cases = {
        {"hall killed", true, {}, "the hall (kelt-hall) ended unexpectedly (killed by signal 9"},
        {"no data tree",
         false,
         {"KELT_EXE_DIR=" + (home_ / "empty").string() + "/"},
         "web root not found"},
    };
    // A display that is not there: the game window cannot open.
    if (std::filesystem::exists(CTestServerProcess::BinDir() + "kelt-client")) {
        cases.push_back({"no display",
                         false,
                         {"DISPLAY=:4917", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"},
                         "the game window could not start",
                         true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalRun run(home_);
        run.SaveOwnServerPort();
        std::string error;
        ASSERT_TRUE(run.Start(&error, c.environment, c.withClient)) << error;
        if (c.killHall) {
            const pid_t hall = run.WaitForChild("kelt-hall", -1, 15000);
            ASSERT_GT(hall, 0) << run.Errors();
            ASSERT_TRUE(WaitForStoredDeals(run.DataDir() + "kelt.db", 1, 20)) << run.Errors();
            ASSERT_EQ(::kill(hall, SIGKILL), 0);
        }
        int code = -1;
        ASSERT_TRUE(run.Wait(20000, &code)) << run.Errors();
        EXPECT_EQ(code, 1);
        EXPECT_NE(run.Errors().find(c.said), std::string::npos) << run.Errors();
        EXPECT_TRUE(ChildrenNamed(run.Pid(), "kelt-server").empty());
    }
}

// The local game's room record names its area, which the welcome line and the lost-connection
// box show before the room ("欢迎来到" alone and "【_五人黑五】" without it).
TEST_F(LocalRunTest, TheUsersClientIsToldTheAreaAndTheRoom) {
    LocalRun run(home_);
    run.SaveOwnServerPort();
    const std::string probe = (home_ / "probe.txt").string();
    std::string error;
    ASSERT_TRUE(run.Start(&error, {"KELT_PROBE_OUT=" + probe}, true,
                          {"--client", CTestServerProcess::BinDir() + "hall_link_probe"}))
        << error;
    int code = -1;
    ASSERT_TRUE(run.Wait(30000, &code)) << "the probe's exit report ends the game";
    std::ifstream in(probe);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("roster accepted"), std::string::npos) << line << run.Errors();
    EXPECT_NE(line.find(" at 本机_五人黑五"), std::string::npos) << line;
}

// The server killed while no deal runs: the user's client reports that it was not playing,
// yet it lost its server and the user did not choose to go. It is started again once the
// server is back, and only its next, ordinary report ends the game.
TEST_F(LocalRunTest, TheUsersClientThatLostItsServerBetweenDealsIsStartedAgain) {
    LocalRun run(home_);
    run.SaveOwnServerPort();
    const std::string probe = (home_ / "probe.txt").string();
    std::string error;
    ASSERT_TRUE(run.Start(&error, {"KELT_PROBE_OUT=" + probe, "KELT_PROBE_SERVER_RUNS=1"}, true,
                          {"--client", CTestServerProcess::BinDir() + "hall_link_probe"}))
        << error;
    const auto lines = [&probe] {
        std::vector<std::string> runs;
        std::ifstream in(probe);
        for (std::string line; std::getline(in, line);) {
            runs.push_back(line);
        }
        return runs;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines().empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(lines().size(), 1u) << run.Errors();
    const pid_t server = run.WaitForChild("kelt-server", -1, 5000);
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    int code = -1;
    ASSERT_TRUE(run.Wait(40000, &code)) << "the second run's report ends the game";
    EXPECT_EQ(code, 0) << run.Errors();
    const std::vector<std::string> runs = lines();
    ASSERT_EQ(runs.size(), 2u) << run.Errors();
    for (const std::string& line : runs) {
        EXPECT_EQ(line.rfind("roster accepted", 0), 0u) << line;
    }
}

// The user's own client (a computer player in its place) ends: the hall ends the others
// and itself.
TEST_F(LocalGameTest, ClosingTheUsersClientEndsEverything) {
    ASSERT_TRUE(WaitForDeals(3, 60));
    const int32_t me = UserId();
    pid_t user = -1;
    for (pid_t pid : ChildrenNamed(Hall().Pid(), "kelt-bot")) {
        if (CommandLine(pid).find("|" + std::to_string(me) + "|") != std::string::npos) {
            user = pid;
        }
    }
    ASSERT_GT(user, 0);
    ASSERT_EQ(::kill(user, SIGTERM), 0);
    int code = -1;
    ASSERT_TRUE(Hall().Wait(20000, &code)) << "the hall goes when the user's client goes";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ChildrenNamed(Hall().Pid(), "kelt-bot").empty());
    // The deals made his standing, from the start the server gave him.
    UserRecord u;
    ASSERT_TRUE(store_.FindUser(me, &u));
    int64_t points = 0, silver = 0;
    ASSERT_TRUE(store_.SumPointChanges(me, &points, &silver));
    EXPECT_EQ(u.points, points);
    EXPECT_EQ(u.silver, 10000 + silver);
}

// The user's client says goodbye with its exit report: the hall ends at once, even though the
// client process is still there.
class ExitReportTest : public LocalGameTest {
protected:
    std::vector<std::string> HallArgs() const override {
        return {"--client", CTestServerProcess::BinDir() + "hall_link_probe"};
    }
    std::vector<std::string> HallEnvironment() const override {
        return {"KELT_PROBE_OUT=" + ProbeFile()};
    }
    // The user alone at the table: the roster the probe takes first is the whole table (the
    // computer players' seats could come in a later one).
    bool WithComputerPlayers() const override { return false; }
    std::string ProbeFile() const { return platform_.Dir() + "probe.txt"; }
    // What the probe says of a roster of this table: empty chairs 0 to 3, the user at chair 4.
    std::string RosterLine() {
        return "roster accepted players 0 0 0 0 " + std::to_string(UserId()) + " at 本机_五人黑五";
    }
};

// The user's client lost its connection during a deal: the hall starts it again (after a
// pause that grows), and it takes its chair again; its ordinary report then ends the hall.
class LostClientTest : public ExitReportTest {
protected:
    std::vector<std::string> HallEnvironment() const override {
        return {"KELT_PROBE_OUT=" + ProbeFile(), "KELT_PROBE_LOST_RUNS=2"};
    }
};

TEST_F(LostClientTest, ClientThatLostADealIsStartedAgain) {
    const auto start = std::chrono::steady_clock::now();
    int code = -1;
    ASSERT_TRUE(Hall().Wait(25000, &code)) << "the third run's report ends the hall";
    EXPECT_EQ(code, 0);
    // Two restarts, 1 s and then 2 s after the runs before them ended.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    std::ifstream in(ProbeFile());
    std::vector<std::string> runs;
    for (std::string line; std::getline(in, line);) {
        runs.push_back(line);
    }
    ASSERT_EQ(runs.size(), 3u);
    for (const std::string& run : runs) {
        EXPECT_EQ(run, RosterLine());
    }
}

TEST_F(ExitReportTest, ReportEndsTheHallAndTheRosterHoldsTheTable) {
    int code = -1;
    ASSERT_TRUE(Hall().Wait(15000, &code)) << "the exit report ends the hall";
    EXPECT_EQ(code, 0);
    std::ifstream in(ProbeFile());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, RosterLine());
}

}  // namespace
}  // namespace kelt::hall
