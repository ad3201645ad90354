// kelt-loadtest: N tables of five light players against one kelt-server started for the run,
// playing whole deals. Prints "name: value" lines (kelt-loadtest --help lists the options).
// --think-ms: each player thinks about N ms (the median; spread as people's is) before each
// move, 0 (the default) plays at once; --threads: threads of simulated players;
// --server-threads: the server's table threads (0: its own choice); --database: an empty store
// for the run (a PostgreSQL target, say), else an SQLite file of the run's own;
// --db-delay-ms: the server reaches a PostgreSQL target on loopback through a relay that
// delivers every chunk F ms late each way, as a database on another machine would;
// --store-sync: the server's StoreSync (1, its default: every deal answered survives a power
// cut; 0: only a killed process); --store-connections: the server's StoreConnections (0, its
// default: the back-end's own pool size); --store-group-commit: the server's StoreGroupCommit.
// Figures count the steady state only: S seconds (default 20) from the moment every player
// has entered (at thousands of tables entering alone takes seconds) and the first deals are
// going; then at most 15 s for the running deals to end, whose settlements are checked too.
// The server's CPU time over the steady seconds (from /proc) is given per message the players
// sent in them and per deal. A deal at people's pace (--think-ms 1000: about 100 s) outlasts
// the window, so where fewer deals than tables settle in it, deals per second and CPU per deal
// come from the messages: those of the window over the messages one deal takes (counted over
// the whole run for the server, from the recorded deals for the relay).
// --echo: afterwards the same deals once more through kelt-loadtest-echo, a bare epoll relay
// that sends the same bytes to the same chairs for each message as the server did (taken from
// a short traced run of the server), and the server's CPU per deal against the relay's: once
// as fast as the relay goes, once held to the server run's deal rate (a relay that runs
// faster batches more per wake-up, which makes its deals cheaper). With thinking players the
// paced comparison is printed as server_vs_echo_thinking, per message like for like.
// Everything goes to 127.0.0.1 only.
#include <libpq-fe.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hall/local_setup.h"
#include "loadtest/delay_relay.h"
#include "loadtest/echo_script.h"
#include "loadtest/key_flood.h"
#include "loadtest/light_player.h"
#include "loadtest/replay_player.h"
#include "loadtest/seat_issuer.h"
#include "net/nxl_codec.h"
#include "platform/command_line.h"
#include "platform/folders.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "server/user_store.h"
#include "sqlstore/backend.h"

namespace {

constexpr int32_t kUserBase = 100000;
constexpr int32_t kStartPoints = 0;  // a seated user is new to the store
constexpr int32_t kStartSilver = 1000000;

// Peak resident memory of a process in MB.
double PeakRssMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return -1;
}

// CPU seconds (user and system) a process has used so far.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14 || i == 15) {  // utime, stime
            ticks += std::atof(field.c_str());
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A new private folder /tmp/NAME-XXXXXX for a run's files, with a trailing slash; empty (and
// the reason on stderr) when it cannot be made.
std::string NewRunFolder(const std::string& name) {
    std::string path = "/tmp/" + name + "-XXXXXX";
    if (!::mkdtemp(path.data())) {
        std::perror("mkdtemp");
        return {};
    }
    return path + "/";
}

// One of the server's counters, asked over its control socket ("counters"); -1 when the
// server does not answer or does not give that figure.
int64_t ServerCounter(const std::string& adminSocket, const std::string& name) {
    asio::io_context io;
    asio::local::stream_protocol::socket socket(io);
    asio::error_code ec;
    socket.connect(asio::local::stream_protocol::endpoint(adminSocket), ec);
    if (ec) {
        return -1;
    }
    asio::write(socket, asio::buffer(std::string("counters\n")), ec);
    std::string answer;
    asio::read_until(socket, asio::dynamic_buffer(answer), '\n', ec);
    std::istringstream fields(answer);
    std::string field;
    while (fields >> field) {
        if (field == name) {
            int64_t value = -1;
            fields >> value;
            return value;
        }
    }
    return -1;
}

// The CPU seconds of a PostgreSQL cluster's processes on this machine (its backends, the
// server's among them, and its own workers), by process: empty for an SQLite store or a
// cluster whose processes are not readable here.
std::map<int, double> DatabaseCpuSeconds(const std::string& target) {
    std::map<int, double> cpu;
    if (!kelt::sqlstore::IsPostgresTarget(target)) {
        return cpu;
    }
    PGconn* conn = PQconnectdb(target.c_str());
    PGresult* r =
        PQstatus(conn) == CONNECTION_OK
            ? PQexec(conn, "SELECT pid FROM pg_stat_activity WHERE pid <> pg_backend_pid()")
            : nullptr;
    for (int row = 0; r && PQresultStatus(r) == PGRES_TUPLES_OK && row < PQntuples(r); ++row) {
        const int pid = std::atoi(PQgetvalue(r, row, 0));
        if (::access(("/proc/" + std::to_string(pid) + "/stat").c_str(), R_OK) == 0) {
            cpu[pid] = CpuSeconds(pid);
        }
    }
    PQclear(r);
    PQfinish(conn);
    return cpu;
}

// The CPU a cluster's processes used since `before` (those that came since count whole).
double DatabaseCpuSince(const std::string& target, const std::map<int, double>& before) {
    double used = 0;
    for (const auto& [pid, seconds] : DatabaseCpuSeconds(target)) {
        const auto was = before.find(pid);
        used += seconds - (was == before.end() ? 0 : was->second);
    }
    return used;
}

// Thousands of connections on each side: the soft descriptor limit goes up to the hard one
// (the server started from here inherits it).
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Each table takes five descriptors here and five in the server, which inherits this limit.
// Where the system holds fewer, the run says so and plays the largest number it can; its
// per-connection figures then give the projection.
constexpr int kSpareDescriptors = 256;  // store, logs, the server's own sockets and pipes

void FitTablesToDescriptors(struct Options& o);

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

struct Options {
    bool keyFlood = false;
    kelt::loadtest::KeyFloodOptions flood;
    int tables = 200;
    int tablesAsked = 0;  // more than tables when the descriptor limit holds fewer
    int seconds = 20;
    int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 3, 1, 8);
    int serverThreads = 0;
    int thinkMs = 0;
    double dbDelayMs = 0;
    int storeSync = 1;
    int storeConnections = 0;
    int storeGroupCommit = 0;
    int storeRetryMs = 10000;
    std::string database;
    std::string serverProgram =
        kelt::platform::DirectoryOf(kelt::platform::GetOwnProgramPath()) + "kelt-server";
    bool echo = false;
    int enterSeconds = 60;      // at most for every player to have entered
    int arrivalsPerS = 10000;   // players starting to connect each second (all parts together)
    int processes = 1;          // more: RunSplit
    std::string sourceAddress;  // the players' loopback address (empty: the system's choice)
};

// What one run of the server or the relay gives the comparison.
struct GameRun {
    double cpuMsPerDeal = 0;
    double dealsPerS = 0;
    int64_t steadyDeals = 0;
    double cpuMsPerMessage = 0;
    double messagesPerS = 0;
    double messagesPerDeal = 0;
    double socketWritesPerMessage = -1;  // the server's, in the window (-1: not counted)
    bool fromMessages = false;           // deal figures scaled from the messages of the window
    bool ok = false;
};

struct SteadyCounts {
    double cpuSeconds = 0;
    double seconds = 0;
    int64_t deals = 0;
    int64_t messages = 0;
    double messagesPerDeal = 0;
    int tables = 0;
};

// Per deal from the deals settled in the window while at least one a table settles in it
// (fewer are mostly the window's edges), else from its messages.
GameRun SteadyFigures(const SteadyCounts& c) {
    GameRun r;
    r.steadyDeals = c.deals;
    r.messagesPerDeal = c.messagesPerDeal;
    r.messagesPerS = static_cast<double>(c.messages) / c.seconds;
    r.cpuMsPerMessage = c.messages > 0 ? c.cpuSeconds * 1000 / static_cast<double>(c.messages) : 0;
    r.fromMessages = c.deals < c.tables && c.messagesPerDeal > 0;
    if (r.fromMessages) {
        r.dealsPerS = r.messagesPerS / c.messagesPerDeal;
        r.cpuMsPerDeal = r.cpuMsPerMessage * c.messagesPerDeal;
    } else {
        r.dealsPerS = static_cast<double>(c.deals) / c.seconds;
        r.cpuMsPerDeal = c.deals > 0 ? c.cpuSeconds * 1000 / static_cast<double>(c.deals) : 0;
    }
    return r;
}

GameRun RunGame(Options o, const std::string& trace, bool print);
// The server's way to a PostgreSQL target through the relay: the same user and database at
// the relay's port. Empty when the target is no loopback PostgreSQL.
void FitTablesToDescriptors(Options& o) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return;
    }
    const auto room = static_cast<long long>(limit.rlim_cur) - kSpareDescriptors;
    const int most = static_cast<int>(std::max<long long>(1, room / 5));
    if (o.tables <= most) {
        return;
    }
    std::printf("descriptor_limit: %llu\n", static_cast<unsigned long long>(limit.rlim_cur));
    std::printf("tables_asked: %d\n", o.tables);
    std::fprintf(stderr,
                 "kelt-loadtest: this machine allows %llu descriptors a process (the hard "
                 "limit), enough for %d tables; running %d instead of %d\n",
                 static_cast<unsigned long long>(limit.rlim_cur), most, most, o.tables);
    o.tablesAsked = o.tables;
    o.tables = most;
}

std::string RelayedTarget(const std::string& target, kelt::loadtest::CDelayRelay& relay,
                          std::chrono::microseconds delay, std::string* error);
void PrintDealPattern(const std::vector<kelt::loadtest::TableDeal>& deals);
// --processes: the parts run at once; their figures summed, or the worst of them.
int RunSplit(const Options& o);
// dealsPerS 0: unpaced.
GameRun RunEcho(const Options& o, const std::string& trace,
                const std::vector<kelt::loadtest::TableDeal>& deals, double dealsPerS);

void AddOptions(kelt::platform::CCommandLine& commandLine, Options& o) {
    commandLine
        .Value("--tables", "N", "tables (200 unless given)",
               kelt::platform::IntInto(&o.tables, 1, 1 << 20))
        .Value("--seconds", "S", "the steady seconds measured, 1 to 600 (20 unless given)",
               kelt::platform::IntInto(&o.seconds, 1, 600))
        .Value("--think-ms", "N", "each player's median thinking time before a move (0: none)",
               kelt::platform::IntInto(&o.thinkMs, 0, 60000))
        .Value("--threads", "N", "threads of simulated players, 1 to 64",
               kelt::platform::IntInto(&o.threads, 1, 64))
        .Value("--server-threads", "N", "the server's table threads (0: its own choice)",
               kelt::platform::IntInto(&o.serverThreads, 0, 64))
        .Value("--server", "PATH", "the kelt-server to measure",
               kelt::platform::StringInto(&o.serverProgram))
        .Value("--database", "TARGET",
               "an empty store for the run (else an SQLite file of its own)",
               kelt::platform::StringInto(&o.database))
        .Value("--db-delay-ms", "F",
               "reach a loopback PostgreSQL target through a relay delaying each way by F ms",
               [&o](const std::string& text) {
                   char* end = nullptr;
                   const double value = std::strtod(text.c_str(), &end);
                   if (text.empty() || *end != '\0' || !(value >= 0 && value <= 1000)) {
                       return false;
                   }
                   o.dbDelayMs = value;
                   return true;
               })
        .Value("--store-retry-ms", "N", "the server's StoreRetryMs (10000 unless given)",
               kelt::platform::IntInto(&o.storeRetryMs, 0, 600000))
        .Value("--store-sync", "0|1",
               "the server's StoreSync: 1 (its default) every deal survives a power cut",
               kelt::platform::IntInto(&o.storeSync, 0, 1))
        .Value("--processes", "N",
               "split the run into N processes, each a kelt-loadtest with a kelt-server of its "
               "own holding a share of the tables, its players connecting from 127.0.0.(2+i)",
               kelt::platform::IntInto(&o.processes, 1, 200))
        .Value("--enter-seconds", "N",
               "wait at most N seconds (60 unless given) for every player to enter; each "
               "entering user is a synced write of the store",
               kelt::platform::IntInto(&o.enterSeconds, 1, 3600))
        .Value("--arrivals-per-s", "N",
               "players start connecting at N a second (10000 unless given; with --processes, "
               "over all the parts)",
               kelt::platform::IntInto(&o.arrivalsPerS, 100, 1000000))
        .Value("--source-address", "A", "the players connect from loopback address A",
               kelt::platform::StringInto(&o.sourceAddress))
        .Value("--store-connections", "N",
               "the server's StoreConnections (0, its default: the back-end's own)",
               kelt::platform::IntInto(&o.storeConnections, 0, 64))
        .Value("--store-group-commit", "N",
               "the server's StoreGroupCommit (0, its default: the back-end's own; 1: none)",
               kelt::platform::IntInto(&o.storeGroupCommit, 0, 256))
        .Flag("--echo", "then the same deals through kelt-loadtest-echo, the bare relay",
              [&o] { o.echo = true; })
        .Flag("--key-flood",
              "instead: a room of --tickets seats flooded with --messages first messages under "
              "unknown keys",
              [&o] { o.keyFlood = true; })
        .Value("--tickets", "N", "seats of the --key-flood room (20000 unless given)",
               kelt::platform::IntInto(&o.flood.tickets, 1, 1000000))
        .Value("--messages", "N", "bogus first messages of --key-flood (5000 unless given)",
               kelt::platform::IntInto(&o.flood.messages, 1, 10000000));
}

void PrintEchoComparison(const Options& o, const GameRun& game, const GameRun& echo,
                         const GameRun& paced) {
    // A relay that runs faster than the server wakes less often per deal: both rates, and the
    // comparison at the server's rate besides the one at the relay's own.
    std::printf("echo_steady_deals: %lld\n", static_cast<long long>(echo.steadyDeals));
    std::printf("echo_deals_per_s: %.1f\n", echo.dealsPerS);
    std::printf("echo_cpu_ms_per_deal: %.3f\n", echo.cpuMsPerDeal);
    std::printf("echo_cpu_us_per_message: %.2f\n", echo.cpuMsPerMessage * 1000);
    std::printf("server_vs_echo: %.3f\n", game.cpuMsPerDeal / echo.cpuMsPerDeal);
    std::printf("echo_paced_steady_deals: %lld\n", static_cast<long long>(paced.steadyDeals));
    std::printf("echo_paced_deals_per_s: %.2f\n", paced.dealsPerS);
    std::printf("echo_paced_messages_per_s: %.1f\n", paced.messagesPerS);
    std::printf("echo_paced_cpu_ms_per_deal: %.3f\n", paced.cpuMsPerDeal);
    std::printf("echo_paced_cpu_us_per_message: %.2f\n", paced.cpuMsPerMessage * 1000);
    std::printf("echo_paced_deal_figures_from: %s\n",
                paced.fromMessages ? "messages" : "settled_deals");
    // At people's pace each message wakes both sides on its own: that is the comparison
    // that matters there, per message so that the window's edges do not count.
    std::printf("%s: %.3f\n", o.thinkMs > 0 ? "server_vs_echo_thinking" : "server_vs_echo_paced",
                game.cpuMsPerMessage / paced.cpuMsPerMessage);
    if (paced.dealsPerS < 0.95 * game.dealsPerS) {
        std::fprintf(stderr, "kelt-loadtest: the paced relay fell short of the server's rate\n");
    }
    std::printf("echo_leaves_out: cipher, CRC, framing, rules, store\n");
}

// The same deals once more through the bare relay, taken from a short traced run of the
// server, as fast as the relay goes and held to the server run's deal rate.
int CompareWithEcho(const Options& o, const GameRun& game) {
    const std::string echoDir = NewRunFolder("kelt-echo");
    if (echoDir.empty()) {
        return 1;
    }
    const std::string trace = echoDir + "sends.trace";
    // A short traced run gives each table's deals; the database of the first is not reused.
    Options traced = o;
    traced.seconds = 2;
    traced.thinkMs = 0;  // the same deals' traffic, without waiting a human deal's length
    traced.database.clear();
    const GameRun recorded = RunGame(traced, trace, false);
    std::vector<kelt::loadtest::TableDeal> deals;
    if (recorded.ok) {
        auto read = kelt::loadtest::ReadTableDeals(trace, o.tables);
        if (read) {
            deals = std::move(read).Value();
        } else {
            std::fprintf(stderr, "kelt-loadtest: %s\n", read.Reason().c_str());
        }
    }
    if (!deals.empty()) {
        PrintDealPattern(deals);
    }
    const GameRun echo = !deals.empty() ? RunEcho(o, trace, deals, 0) : GameRun{};
    const GameRun paced =
        echo.ok && game.dealsPerS > 0 ? RunEcho(o, trace, deals, game.dealsPerS) : GameRun{};
    std::filesystem::remove_all(echoDir);
    if (!echo.ok || !paced.ok) {
        std::fprintf(stderr, "kelt-loadtest: the relay run failed\n");
        return 1;
    }
    PrintEchoComparison(o, game, echo, paced);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    kelt::platform::CCommandLine commandLine({
        .program = "kelt-loadtest",
        .synopses = {"[OPTION]..."},
        .summary = "N tables of five light players against one kelt-server started for the run on "
                   "127.0.0.1, playing whole deals; prints \"name: value\" lines.",
        .notes = {},
    });
    AddOptions(commandLine, o);
    if (const auto exit = commandLine.Parse(argc, argv)) {
        return *exit;
    }
    RaiseDescriptorLimit();
    if (o.keyFlood) {
        o.flood.serverProgram = o.serverProgram;
        return kelt::loadtest::RunKeyFlood(o.flood);
    }
    if (o.processes > 1) {
        return RunSplit(o);
    }
    FitTablesToDescriptors(o);
    const GameRun game = RunGame(o, "", true);
    if (!game.ok || !o.echo) {
        return game.ok ? 0 : 1;
    }
    return CompareWithEcho(o, game);
}

namespace {

// The server's settings for the run: its store, key, port and tables, and limits that let
// every player come from the one loopback address.
void WriteRunSettings(const Options& o, const std::string& settings,
                      const std::string& serverDatabase, const std::string& keyHex, int port,
                      const std::string& trace) {
    using kelt::platform::WritePrivateProfileString;
    const int tables = o.tables;
    WritePrivateProfileString("SERVER", "Database", serverDatabase, settings);
    WritePrivateProfileString("SERVER", "StoreSync", std::to_string(o.storeSync), settings);
    WritePrivateProfileString("SERVER", "StoreRetryMs", std::to_string(o.storeRetryMs), settings);
    WritePrivateProfileString("SERVER", "StoreConnections", std::to_string(o.storeConnections),
                              settings);
    WritePrivateProfileString("SERVER", "StoreGroupCommit", std::to_string(o.storeGroupCommit),
                              settings);
    ::chmod(settings.c_str(), 0600);
    WritePrivateProfileString("SERVER", "CipherKey", keyHex, settings);
    WritePrivateProfileString("SERVER", "Tables", std::to_string(tables), settings);
    WritePrivateProfileString("SERVER", "Port", std::to_string(port), settings);
    WritePrivateProfileString("SERVER", "Threads", std::to_string(o.serverThreads), settings);
    if (!trace.empty()) {
        WritePrivateProfileString("SERVER", "SendTrace", trace, settings);
    }
    // Every player comes from the one loopback address.
    const std::string connections = std::to_string(tables * 5 + 16);
    WritePrivateProfileString("SERVER", "MaxConnectionsPerPrefix", connections, settings);
    WritePrivateProfileString("SERVER", "MaxUnauthenticatedPerPrefix", connections, settings);
    WritePrivateProfileString("SERVER", "MaxConnections",
                              std::to_string(std::max(4096, tables * 5 + 16)), settings);

    WritePrivateProfileString("SERVER", "StartSilver", std::to_string(kStartSilver), settings);
    // Players who wait their turn to enter are not dropped before the run's own limit.
    WritePrivateProfileString("SERVER", "EnterSeconds", std::to_string(o.enterSeconds), settings);
}

void StopProcess(kelt::platform::CProcess& process) {
    process.Kill();
    process.Wait(2000);
}

// Starts the server and waits (10 s at most) until it takes connections.
bool StartServer(const Options& o, const std::string& settings, int port,
                 kelt::platform::CProcess& server) {
    std::string error;
    if (!server.Start(o.serverProgram, {"--settings", settings}, {}, &error)) {
        std::fprintf(stderr, "kelt-loadtest: cannot start %s: %s\n", o.serverProgram.c_str(),
                     error.c_str());
        return false;
    }
    bool up = false;
    for (int i = 0; i < 100 && !up && server.IsRunning(); ++i) {
        up = kelt::platform::CanConnectLoopback(port);
        if (!up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!up) {
        std::fprintf(stderr, "kelt-loadtest: the server did not come up\n");
        StopProcess(server);
    }
    return up;
}

// Seats every player through the server's lobby link. Each player speaks the secret of his
// own ticket, as a hall's clients do: the codecs, by table and chair (none when the server
// did not take the seats).
std::optional<std::vector<std::unique_ptr<kelt::net::CNxlCodec>>> SeatPlayers(
    kelt::loadtest::CSeatIssuer& issuer, int tables) {
    std::vector<std::unique_ptr<kelt::net::CNxlCodec>> codecs;
    bool up = true;
    for (int t = 0; t < tables && up; ++t) {
        for (int c = 0; c < 5 && up; ++c) {
            kelt::loadtest::SeatOrder seat;
            seat.userId = kUserBase + t * 5 + c;
            seat.name = "load" + std::to_string(seat.userId);
            seat.tableNo = t;
            seat.chairNo = c;
            seat.secret = kelt::loadtest::CSeatIssuer::NewSecret();
            up = issuer.Place(seat, 10000);
            const std::vector<uint8_t> secret(seat.secret.begin(), seat.secret.end());
            codecs.push_back(
                std::make_unique<kelt::net::CNxlCodec>(secret, 128, kelt::net::NXL_CIPHER_AES, 0));
        }
    }
    if (!up) {
        return std::nullopt;
    }
    return codecs;
}

// The players run on a few threads of their own, each with its own io_context, so that the
// simulated clients are not what limits the server (or the relay).
template <typename Player>
struct PlayerThread {
    asio::io_context io{1};
    kelt::loadtest::LoadFigures figures;
    std::vector<std::unique_ptr<Player>> players;
    std::thread thread;
};

template <typename Player>
using PlayerThreads = std::vector<std::unique_ptr<PlayerThread<Player>>>;

template <typename Player>
PlayerThreads<Player> MakeThreads(int count) {
    PlayerThreads<Player> threads;
    for (int i = 0; i < count; ++i) {
        threads.push_back(std::make_unique<PlayerThread<Player>>());
    }
    return threads;
}

template <typename Player>
void RunThreads(PlayerThreads<Player>& threads) {
    for (auto& w : threads) {
        w->thread = std::thread([&io = w->io] {
            auto guard = asio::make_work_guard(io);
            io.run();
        });
    }
}

// Closes every player, then ends and joins the threads.
template <typename Player>
void CloseThreads(PlayerThreads<Player>& threads) {
    for (auto& w : threads) {
        asio::post(w->io, [&w = *w] {
            for (auto& p : w.players) {
                p->Close();
            }
            w.io.stop();
        });
    }
    for (auto& w : threads) {
        w->thread.join();
    }
}

struct Crowd {
    PlayerThreads<kelt::loadtest::CLightPlayer> workers;
    std::vector<kelt::loadtest::CLightPlayer*> players;  // by table and chair
};

void MakePlayers(const Options& o, const std::vector<std::unique_ptr<kelt::net::CNxlCodec>>& codecs,
                 kelt::loadtest::RunState& run, const asio::ip::address& source, Crowd& crowd) {
    crowd.workers = MakeThreads<kelt::loadtest::CLightPlayer>(o.threads);
    for (int t = 0; t < o.tables; ++t) {
        auto& w = *crowd.workers[static_cast<size_t>(t % o.threads)];
        for (int c = 0; c < 5; ++c) {
            kelt::loadtest::PlayerSetup setup;
            setup.userId = kUserBase + t * 5 + c;
            setup.tableNo = t;
            setup.chairNo = c;
            setup.thinkMs = o.thinkMs;
            setup.run = &run;
            setup.source = source;
            w.players.push_back(std::make_unique<kelt::loadtest::CLightPlayer>(
                w.io, *codecs[static_cast<size_t>(t * 5 + c)], setup, w.figures));
            crowd.players.push_back(w.players.back().get());
        }
    }
}

// Starts the workers; the players arrive a batch every few milliseconds, not all in the same
// instant: ten thousand connects at once overflow the listen backlog, and the dropped ones
// retry only after the kernel's SYN back-off (seconds).
void LetPlayersIn(const Options& o, int port, Crowd& crowd) {
    RunThreads(crowd.workers);
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                           static_cast<uint16_t>(port));
    const std::vector<kelt::loadtest::CLightPlayer*>& players = crowd.players;
    constexpr size_t kArrivalBatch = 100;
    const auto batchEvery = std::chrono::microseconds(static_cast<int64_t>(kArrivalBatch) *
                                                      1000000 / std::max(1, o.arrivalsPerS));
    for (size_t first = 0; first < players.size(); first += kArrivalBatch) {
        const size_t end = std::min(players.size(), first + kArrivalBatch);
        for (size_t i = first; i < end; ++i) {
            auto& w = *crowd.workers[(i / 5) % static_cast<size_t>(o.threads)];
            asio::post(w.io, [p = players[i], endpoint] { p->Start(endpoint); });
        }
        std::this_thread::sleep_for(batchEvery);
    }
}

// Until every player has entered, the process is gone, or enterBy.
void WaitUntilEntered(const kelt::loadtest::RunState& run, int tables,
                      kelt::platform::CProcess& process,
                      std::chrono::steady_clock::time_point enterBy) {
    while (run.entered.load() < static_cast<int64_t>(tables) * 5 &&
           std::chrono::steady_clock::now() < enterBy && process.IsRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct SteadyWindow {
    double enterSeconds = 0;
    double cpuSeconds = 0;     // the process's, over the window
    double ownCpuSeconds = 0;  // this program's (the players')
    double dbCpuSeconds = -1;  // a PostgreSQL cluster's of this machine (-1: none)
    double seconds = 0;
    int64_t socketWrites = -1;  // the server's write calls over the window (-1: not known)
    std::chrono::steady_clock::time_point until;
};

// The steady window: the players count what they do from now for `seconds`, and the
// process's CPU time over it.
SteadyWindow MeasureSteady(kelt::platform::CProcess& process, kelt::loadtest::RunState& run,
                           int seconds, const std::string& database = {}) {
    SteadyWindow window;
    const double cpuBefore = CpuSeconds(process.Pid());
    const double ownCpuBefore = CpuSeconds(::getpid());
    const std::map<int, double> dbCpuBefore = DatabaseCpuSeconds(database);
    const auto steadyFrom = std::chrono::steady_clock::now();
    run.steady = true;
    window.until = steadyFrom + std::chrono::seconds(seconds);
    std::this_thread::sleep_until(window.until);
    run.steady = false;
    window.cpuSeconds = CpuSeconds(process.Pid()) - cpuBefore;
    window.ownCpuSeconds = CpuSeconds(::getpid()) - ownCpuBefore;
    if (!dbCpuBefore.empty()) {
        window.dbCpuSeconds = DatabaseCpuSince(database, dbCpuBefore);
    }
    window.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - steadyFrom).count();
    return window;
}

// Steady once everyone is in and the first moves are under way (a second, or two of the
// players' thinking); then the window, and at most 15 s more for the running deals to end.
SteadyWindow PlayTheWindow(const Options& o, kelt::platform::CProcess& server,
                           const std::string& adminSocket, kelt::loadtest::RunState& run,
                           const Crowd& crowd, std::chrono::steady_clock::time_point begin) {
    const int thinkMs = o.thinkMs;
    WaitUntilEntered(run, o.tables, server, begin + std::chrono::seconds(o.enterSeconds));
    const double enterSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1000, 2 * thinkMs)));
    const int64_t writesBefore = ServerCounter(adminSocket, "socket_writes");
    SteadyWindow window = MeasureSteady(server, run, o.seconds, o.database);
    const int64_t writesAfter = ServerCounter(adminSocket, "socket_writes");
    if (writesBefore >= 0 && writesAfter >= writesBefore) {
        window.socketWrites = writesAfter - writesBefore;
    }
    window.enterSeconds = enterSeconds;
    const auto hardStop =
        window.until + std::chrono::seconds(15) + std::chrono::milliseconds(200 * thinkMs);
    const std::vector<kelt::loadtest::CLightPlayer*>& players = crowd.players;
    for (auto* p : players) {
        p->StopAfterDeal();
    }
    while (std::chrono::steady_clock::now() < hardStop &&
           std::any_of(players.begin(), players.end(), [](auto* p) { return p->InDeal(); })) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return window;
}

// Closes every player, ends the workers and adds up what they counted.
kelt::loadtest::LoadFigures SendPlayersHome(Crowd& crowd) {
    CloseThreads(crowd.workers);
    kelt::loadtest::LoadFigures figures;
    for (auto& w : crowd.workers) {
        figures.entered += w->figures.entered;
        figures.dealsStarted += w->figures.dealsStarted;
        figures.dealsSettled += w->figures.dealsSettled;
        figures.dealsSettledSteady += w->figures.dealsSettledSteady;
        figures.zeroSumViolations += w->figures.zeroSumViolations;
        figures.failures += w->figures.failures;
        figures.messages += w->figures.messages;
        figures.messagesSteady += w->figures.messagesSteady;
        figures.requestMs.insert(figures.requestMs.end(), w->figures.requestMs.begin(),
                                 w->figures.requestMs.end());
    }
    return figures;
}

// Points in the store against what the players were told, and deals stored against deals
// settled (read once the server is gone). False when the store cannot be opened.
bool StoreMismatch(const std::string& database, int tables, const Crowd& crowd,
                   int64_t dealsSettled, int64_t* mismatch) {
    kelt::server::CUserStore store;
    if (const kelt::platform::Status opened = store.Open(database); !opened) {
        std::fprintf(stderr, "kelt-loadtest: %s\n", opened.Reason().c_str());
        return false;
    }
    for (int t = 0; t < tables; ++t) {
        const auto& seen = crowd.players[static_cast<size_t>(t * 5)]->PointsSeen();
        for (int c = 0; c < 5; ++c) {
            kelt::server::UserRecord u;
            if (!store.FindUser(kUserBase + t * 5 + c, &u) ||
                u.points != kStartPoints + seen[static_cast<size_t>(c)]) {
                ++*mismatch;
            }
        }
    }
    const int64_t storedDeals = store.CountDeals();
    if (storedDeals != dealsSettled) {
        *mismatch += std::llabs(storedDeals - dealsSettled);
    }
    *mismatch += store.CountUnbalancedDeals();
    store.Close();
    return true;
}

struct GameReport {
    const GameRun& result;
    const kelt::loadtest::LoadFigures& figures;
    const SteadyWindow& window;
    double messagesPerDeal = 0;
    double rss = 0;
    int64_t mismatch = 0;
};

void PrintGameRun(const Options& o, const GameReport& report) {
    const int tables = o.tables;
    const int thinkMs = o.thinkMs;
    const GameRun& result = report.result;
    const kelt::loadtest::LoadFigures& figures = report.figures;
    const double enterSeconds = report.window.enterSeconds;
    const double steadySeconds = report.window.seconds;
    const double cpuSteady = report.window.cpuSeconds;
    const double messagesPerDeal = report.messagesPerDeal;
    const double rss = report.rss;
    const int64_t mismatch = report.mismatch;
    std::printf("tables: %d\n", tables);
    std::printf("connections: %lld\n", static_cast<long long>(figures.entered));
    std::printf("think_ms: %d\n", thinkMs);
    std::printf("db_delay_ms: %.3f\n", o.dbDelayMs);
    std::printf("store_sync: %d\n", o.storeSync);
    std::printf("store_connections: %d\n", o.storeConnections);
    std::printf("store_group_commit: %d\n", o.storeGroupCommit);
    std::printf("enter_s: %.1f\n", enterSeconds);
    std::printf("steady_s: %.1f\n", steadySeconds);
    std::printf("deals: %lld\n", static_cast<long long>(figures.dealsSettled));
    std::printf("steady_deals: %lld\n", static_cast<long long>(figures.dealsSettledSteady));
    std::printf("deals_per_s: %.2f\n", result.dealsPerS);
    std::printf("server_cpu_ms_per_deal: %.3f\n", result.cpuMsPerDeal);
    std::printf("deal_figures_from: %s\n", result.fromMessages ? "messages" : "settled_deals");
    std::printf("messages_per_deal: %.1f\n", messagesPerDeal);
    std::printf("steady_messages: %lld\n", static_cast<long long>(figures.messagesSteady));
    std::printf("messages_per_s: %.1f\n", result.messagesPerS);
    std::printf("server_cpu_us_per_message: %.2f\n", result.cpuMsPerMessage * 1000);
    std::printf("server_cpu_share: %.3f\n", cpuSteady / steadySeconds);
    if (result.socketWritesPerMessage >= 0) {
        // send/sendmsg calls on the players' sockets, not messages queued (deal_sends).
        std::printf("server_socket_writes_per_message: %.2f\n", result.socketWritesPerMessage);
        std::printf("server_socket_writes_per_deal: %.1f\n",
                    result.socketWritesPerMessage * messagesPerDeal);
    }
    // Where the machine's time goes: the simulated players (this process) and, on a cluster
    // of this machine, PostgreSQL, in cores over the steady seconds and per steady deal.
    const double steadyDeals =
        static_cast<double>(std::max<int64_t>(figures.dealsSettledSteady, 1));
    const double ownCpuSteady = report.window.ownCpuSeconds;
    const double dbCpuSteady = report.window.dbCpuSeconds;
    std::printf("loadtest_cpu_share: %.3f\n", ownCpuSteady / steadySeconds);
    std::printf("loadtest_cpu_ms_per_deal: %.3f\n", ownCpuSteady * 1000 / steadyDeals);
    if (dbCpuSteady >= 0) {
        std::printf("db_cpu_share: %.3f\n", dbCpuSteady / steadySeconds);
        std::printf("db_cpu_ms_per_deal: %.3f\n", dbCpuSteady * 1000 / steadyDeals);
    }
    std::printf("requests: %zu\n", figures.requestMs.size());
    std::printf("request_p50_ms: %.3f\n", Percentile(figures.requestMs, 0.50));
    std::printf("request_p99_ms: %.3f\n", Percentile(figures.requestMs, 0.99));
    std::printf("server_rss_mb: %.1f\n", rss);
    if (figures.entered > 0) {
        const double kbPerConnection = rss * 1024 / static_cast<double>(figures.entered);
        std::printf("server_rss_kb_per_connection: %.1f\n", kbPerConnection);
        if (o.tablesAsked > tables) {
            std::printf("projected_server_rss_mb_at_tables_asked: %.1f\n",
                        kbPerConnection * 5 * o.tablesAsked / 1024);
        }
    }
    std::printf("lost_deals: %lld\n",
                static_cast<long long>(figures.dealsStarted - figures.dealsSettled));
    std::printf("zero_sum_violations: %lld\n", static_cast<long long>(figures.zeroSumViolations));
    std::printf("db_mismatch: %lld\n", static_cast<long long>(mismatch));
    std::printf("failures: %lld\n", static_cast<long long>(figures.failures));
}

// Where the server finds the store: the target itself, or with --db-delay-ms the relay in
// front of it (empty when that cannot be).
std::string ServerTarget(const Options& o, const std::string& database,
                         kelt::loadtest::CDelayRelay& relay) {
    if (o.dbDelayMs <= 0) {
        return database;
    }
    std::string why;
    const std::string relayed = RelayedTarget(
        database, relay, std::chrono::microseconds(static_cast<int64_t>(o.dbDelayMs * 1000)), &why);
    if (relayed.empty()) {
        std::fprintf(stderr, "kelt-loadtest: --db-delay-ms: %s\n", why.c_str());
    }
    return relayed;
}

// Every message of the run belongs to a deal that settled (lost deals fail the run).
double MessagesPerDeal(const kelt::loadtest::LoadFigures& figures) {
    return figures.dealsSettled > 0
               ? static_cast<double>(figures.messages) / static_cast<double>(figures.dealsSettled)
               : 0;
}

GameRun RunGame(Options o, const std::string& trace, bool print) {
    const std::string dir = NewRunFolder("kelt-loadtest");
    if (dir.empty()) {
        return {};
    }
    const std::string settings = dir + "server.ini";
    std::string& database = o.database;
    if (database.empty()) {
        database = dir + "users.db";
    }
    std::string keyHex;
    if (!kelt::hall::MakeRandomKeyHex(&keyHex)) {
        return {};
    }
    const int port = kelt::platform::FreeLoopbackPort();
    kelt::loadtest::CDelayRelay relay;
    const std::string serverDatabase = ServerTarget(o, database, relay);
    if (serverDatabase.empty()) {
        return {};
    }
    WriteRunSettings(o, settings, serverDatabase, keyHex, port, trace);
    // Its control socket gives the write calls it made on the players' sockets.
    const std::string adminSocket = dir + "admin.sock";
    kelt::platform::WritePrivateProfileString("SERVER", "AdminSocket", adminSocket, settings);
    asio::ip::address source;
    if (!o.sourceAddress.empty()) {
        asio::error_code ec;
        source = asio::ip::make_address(o.sourceAddress, ec);
        if (ec || !source.is_loopback()) {
            std::fprintf(stderr, "kelt-loadtest: --source-address must be a loopback address\n");
            return {};
        }
    }
    // The players are seated through the server's lobby link, as a lobby seats them.
    kelt::loadtest::CSeatIssuer issuer;
    if (const kelt::platform::Status started = issuer.Start(dir); !started) {
        std::fprintf(stderr, "kelt-loadtest: %s\n", started.Reason().c_str());
        return {};
    }
    issuer.WriteServerSettings(settings);
    kelt::platform::CProcess server;
    if (!StartServer(o, settings, port, server)) {
        return {};
    }
    const auto codecs = SeatPlayers(issuer, o.tables);
    if (!codecs) {
        std::fprintf(stderr, "kelt-loadtest: the server did not take the seats\n");
        StopProcess(server);
        return {};
    }

    kelt::loadtest::RunState run;
    Crowd crowd;
    MakePlayers(o, *codecs, run, source, crowd);
    const auto begin = std::chrono::steady_clock::now();
    LetPlayersIn(o, port, crowd);
    const SteadyWindow window = PlayTheWindow(o, server, adminSocket, run, crowd, begin);
    const kelt::loadtest::LoadFigures figures = SendPlayersHome(crowd);
    const double rss = PeakRssMb(server.Pid());
    server.Kill();
    server.Wait(5000);
    issuer.Stop();

    int64_t mismatch = 0;
    if (!StoreMismatch(database, o.tables, crowd, figures.dealsSettled, &mismatch)) {
        return {};
    }
    std::filesystem::remove_all(dir);
    const double messagesPerDeal = MessagesPerDeal(figures);
    GameRun result = SteadyFigures({.cpuSeconds = window.cpuSeconds,
                                    .seconds = window.seconds,
                                    .deals = figures.dealsSettledSteady,
                                    .messages = figures.messagesSteady,
                                    .messagesPerDeal = messagesPerDeal,
                                    .tables = o.tables});
    if (window.socketWrites >= 0 && figures.messagesSteady > 0) {
        result.socketWritesPerMessage =
            static_cast<double>(window.socketWrites) / static_cast<double>(figures.messagesSteady);
    }
    result.ok = figures.entered == o.tables * 5 && figures.dealsStarted == figures.dealsSettled &&
                figures.zeroSumViolations == 0 && mismatch == 0;
    if (print) {
        PrintGameRun(o, {.result = result,
                         .figures = figures,
                         .window = window,
                         .messagesPerDeal = messagesPerDeal,
                         .rss = rss,
                         .mismatch = mismatch});
    }
    return result;
}

std::string RelayedTarget(const std::string& target, kelt::loadtest::CDelayRelay& relay,
                          std::chrono::microseconds delay, std::string* error) {
    PQconninfoOption* options = PQconninfoParse(target.c_str(), nullptr);
    if (!options) {
        *error = "not a PostgreSQL target";
        return {};
    }
    std::string host, port = "5432", user, db;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        const std::string key = o->keyword;
        const std::string value = o->val ? o->val : "";
        if (key == "host" || key == "hostaddr") {
            host = value.empty() ? host : value;
        } else if (key == "port" && !value.empty()) {
            port = value;
        } else if (key == "user") {
            user = value;
        } else if (key == "dbname") {
            db = value;
        }
    }
    PQconninfoFree(options);
    if (const kelt::platform::Status started =
            relay.Start(host, static_cast<uint16_t>(std::atoi(port.c_str())), delay);
        !started) {
        *error = started.Reason();
        return {};
    }
    return "postgresql://" + (user.empty() ? "" : user + "@") +
           "127.0.0.1:" + std::to_string(relay.Port()) + "/" + db;
}

// The figures a part printed, by name.
std::map<std::string, double> ReadFigures(const std::string& path) {
    std::map<std::string, double> figures;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos || line.find(' ') < colon) {
            continue;
        }
        char* end = nullptr;
        const double value = std::strtod(line.c_str() + colon + 2, &end);
        if (end != line.c_str() + colon + 2) {
            figures[line.substr(0, colon)] = value;
        }
    }
    return figures;
}

int RunSplit(const Options& o) {
    const std::string dir = NewRunFolder("kelt-loadtest-split");
    if (dir.empty()) {
        return 1;
    }
    const std::string self = kelt::platform::GetOwnProgramPath();
    std::vector<kelt::platform::CProcess> parts(static_cast<size_t>(o.processes));
    std::vector<std::string> outputs;
    for (int i = 0; i < o.processes; ++i) {
        const int tables = o.tables / o.processes + (i < o.tables % o.processes ? 1 : 0);
        kelt::platform::ProcessOptions po;
        po.outputFile = dir + "part-" + std::to_string(i) + ".txt";
        outputs.push_back(po.outputFile);
        const std::vector<std::string> args = {
            "--tables",         std::to_string(tables),
            "--seconds",        std::to_string(o.seconds),
            "--think-ms",       std::to_string(o.thinkMs),
            "--threads",        std::to_string(o.threads),
            "--server-threads", std::to_string(o.serverThreads),
            "--server",         o.serverProgram,
            "--store-sync",     std::to_string(o.storeSync),
            "--enter-seconds",  std::to_string(o.enterSeconds),
            "--arrivals-per-s", std::to_string(std::max(100, o.arrivalsPerS / o.processes)),
            "--source-address", "127.0.0." + std::to_string(2 + i % 250)};
        std::string error;
        if (!parts[static_cast<size_t>(i)].Start(self, args, po, &error)) {
            std::fprintf(stderr, "kelt-loadtest: cannot start part %d: %s\n", i, error.c_str());
            return 1;
        }
    }
    bool ok = true;
    for (auto& part : parts) {
        int code = 1;
        ok &= part.Wait(-1, &code) && code == 0;
    }
    // Summed over the parts, or the worst part for latency; the server's memory per connection
    // over all of them.
    std::map<std::string, double> sum, worst;
    std::vector<std::map<std::string, double>> each;
    for (const std::string& path : outputs) {
        each.push_back(ReadFigures(path));
        for (const auto& [name, value] : each.back()) {
            sum[name] += value;
            worst[name] = std::max(worst[name], value);
        }
    }
    std::printf("processes: %d\n", o.processes);
    for (const char* name :
         {"tables", "tables_asked", "connections", "deals", "steady_deals", "steady_messages",
          "requests", "lost_deals", "zero_sum_violations", "db_mismatch", "failures"}) {
        std::printf("%s: %.0f\n", name, sum[name]);
    }
    std::printf("think_ms: %d\n", o.thinkMs);
    std::printf("deals_per_s: %.2f\n", sum["deals_per_s"]);
    std::printf("messages_per_s: %.1f\n", sum["messages_per_s"]);
    std::printf("request_p99_ms_worst_part: %.3f\n", worst["request_p99_ms"]);
    std::printf("request_p50_ms_worst_part: %.3f\n", worst["request_p50_ms"]);
    std::printf("server_cpu_ms_per_deal_worst_part: %.3f\n", worst["server_cpu_ms_per_deal"]);
    std::printf("server_cpu_share_all_parts: %.3f\n", sum["server_cpu_share"]);
    std::printf("server_rss_mb_all_parts: %.1f\n", sum["server_rss_mb"]);
    if (sum["connections"] > 0) {
        std::printf("server_rss_kb_per_connection: %.1f\n",
                    sum["server_rss_mb"] * 1024 / sum["connections"]);
    }
    if (sum["messages_per_s"] > 0) {
        double writes = 0;
        for (const auto& part : each) {
            const auto found = part.find("server_socket_writes_per_message");
            const auto rate = part.find("messages_per_s");
            if (found != part.end() && rate != part.end()) {
                writes += found->second * rate->second;
            }
        }
        std::printf("server_socket_writes_per_message: %.2f\n", writes / sum["messages_per_s"]);
    }
    std::printf("parts_ok: %d\n", ok ? 1 : 0);
    if (!ok) {
        std::fprintf(stderr, "kelt-loadtest: a part failed; its output is in %s\n", dir.c_str());
        return 1;
    }
    std::filesystem::remove_all(dir);
    return 0;
}

// The recorded pattern, per deal on average over the tables.
void PrintDealPattern(const std::vector<kelt::loadtest::TableDeal>& deals) {
    double messagesIn = 0, bytesIn = 0, sends = 0, bytesOut = 0;
    for (const auto& deal : deals) {
        messagesIn += static_cast<double>(deal.steps.size());
        for (const auto& step : deal.steps) {
            bytesIn += step.bytes;
            sends += static_cast<double>(step.outputs.size());
            for (const auto& out : step.outputs) {
                bytesOut += out.bytes;
            }
        }
    }
    const double n = static_cast<double>(deals.size());
    std::printf("deal_messages_in: %.1f\n", messagesIn / n);
    std::printf("deal_bytes_in: %.0f\n", bytesIn / n);
    std::printf("deal_sends: %.1f\n", sends / n);
    std::printf("deal_bytes_out: %.0f\n", bytesOut / n);
    std::printf("sends_per_message: %.2f\n", sends / messagesIn);
}

// The same players' traffic through the bare relay: the relay's CPU over as many steady
// seconds, per deal the replayed tables complete.
// Starts the relay with the traced deals and waits (10 s at most) until it listens.
bool StartRelay(const Options& o, const std::string& trace, int port,
                kelt::platform::CProcess& relay) {
    std::string error;
    // As many threads as the server gave its tables.
    int relayThreads = o.serverThreads;
    if (relayThreads <= 0) {
        relayThreads = static_cast<int>(std::thread::hardware_concurrency()) / 2;
    }
    relayThreads = std::clamp(relayThreads, 1, std::min(16, o.tables));
    const std::string program =
        kelt::platform::DirectoryOf(kelt::platform::GetOwnProgramPath()) + "kelt-loadtest-echo";
    if (!relay.Start(program,
                     {"--trace", trace, "--tables", std::to_string(o.tables), "--threads",
                      std::to_string(relayThreads), "--port", std::to_string(port)},
                     {}, &error)) {
        std::fprintf(stderr, "kelt-loadtest: cannot start %s: %s\n", program.c_str(),
                     error.c_str());
        return false;
    }
    bool up = false;
    for (int i = 0; i < 200 && !up && relay.IsRunning(); ++i) {
        up = kelt::platform::ProcessListensOnLoopback(relay.Pid(), port);
        if (!up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!up) {
        StopProcess(relay);
    }
    return up;
}

GameRun RunEcho(const Options& o, const std::string& trace,
                const std::vector<kelt::loadtest::TableDeal>& deals, double dealsPerS) {
    const int port = kelt::platform::FreeLoopbackPort();
    kelt::platform::CProcess relay;
    if (!StartRelay(o, trace, port, relay)) {
        return {};
    }
    auto workers = MakeThreads<kelt::loadtest::CReplayPlayer>(o.threads);
    kelt::loadtest::RunState run;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                           static_cast<uint16_t>(port));
    // Paced: every table a deal in tables / rate seconds, the tables' starts spread over one
    // step of it (as the players' thinking spreads theirs), so that every table plays from the
    // start of the window.
    const auto paceFrom = std::chrono::steady_clock::now();
    const std::chrono::duration<double> dealTime(dealsPerS > 0 ? o.tables / dealsPerS : 0);
    for (int t = 0; t < o.tables; ++t) {
        auto& w = *workers[static_cast<size_t>(t % o.threads)];
        kelt::loadtest::ReplayPace pace;
        pace.deal = dealTime;
        pace.from = paceFrom + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   dealTime * (static_cast<double>(t) / o.tables) /
                                   static_cast<double>(std::max<size_t>(
                                       1, deals[static_cast<size_t>(t)].steps.size())));
        for (int c = 0; c < 5; ++c) {
            w.players.push_back(std::make_unique<kelt::loadtest::CReplayPlayer>(
                w.io, deals[static_cast<size_t>(t)], t, c, pace, run, w.figures));
            asio::post(w.io, [p = w.players.back().get(), endpoint] { p->Start(endpoint); });
        }
    }
    RunThreads(workers);
    WaitUntilEntered(run, o.tables, relay,
                     std::chrono::steady_clock::now() + std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const SteadyWindow window = MeasureSteady(relay, run, o.seconds);
    CloseThreads(workers);
    int64_t steadyDeals = 0;
    int64_t steadyMessages = 0;
    int64_t failures = 0;
    for (auto& w : workers) {
        steadyDeals += w->figures.dealsSettledSteady;
        steadyMessages += w->figures.messagesSteady;
        failures += w->figures.failures;
    }
    relay.Kill();
    relay.Wait(5000);
    double steps = 0;
    for (int t = 0; t < o.tables; ++t) {
        steps += static_cast<double>(deals[static_cast<size_t>(t)].steps.size());
    }
    GameRun result = SteadyFigures({.cpuSeconds = window.cpuSeconds,
                                    .seconds = window.seconds,
                                    .deals = steadyDeals,
                                    .messages = steadyMessages,
                                    .messagesPerDeal = steps / o.tables,
                                    .tables = o.tables});
    result.ok = failures == 0 && steadyMessages > 0;
    return result;
}

}  // namespace
