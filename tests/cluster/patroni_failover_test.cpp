// Three database machines, each running etcd and a Patroni-managed PostgreSQL with synchronous
// replication, and a game server with computer players playing on a fourth: the primary's
// machine loses every process mid-play. The server names all three machines in one libpq
// string, finds the new primary by itself and plays on; no deal told stored is missing, none is
// stored twice, every deal sums to zero and every player stands where his deals put him.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "net_namespaces.h"
#include "pg/pg_cluster.h"
#include "platform/process.h"

namespace kelt::cluster {
namespace {

using Clock = std::chrono::steady_clock;
const std::vector<std::string> kDatabaseMachines = {"db1", "db2", "db3"};
constexpr int kTables = 10;

std::string BinDir() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    return std::filesystem::path(path).parent_path().string() + "/";
}

std::string PostgresBinDir() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        if (std::filesystem::exists(entry.path() / "bin/postgres")) {
            return (entry.path() / "bin").string();
        }
    }
    return {};
}

std::string Missing() {
    if (std::string why = testing::CPgCluster::Missing(); !why.empty()) {
        return why;
    }
    if (std::string why = CNetNamespaces::Missing(); !why.empty()) {
        return why;
    }
    for (const char* program : {"/usr/bin/patroni", "/usr/bin/etcd", "/usr/bin/psql"}) {
        if (::access(program, X_OK) != 0) {
            return std::string(program) + " is not installed (scripts/setup installs it)";
        }
    }
    if (::getpwnam("nobody") == nullptr || ::access("/usr/sbin/runuser", X_OK) != 0) {
        return "PostgreSQL under Patroni runs as nobody, through runuser";
    }
    return PostgresBinDir().empty() ? "no PostgreSQL server programs" : "";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long long Figure(const std::string& output, const std::string& name) {
    std::smatch m;
    const std::regex line(name + " (\\d+)");
    return std::regex_search(output, m, line) ? std::stoll(m[1]) : -1;
}

// Runs the call on a thread that entered the namespace, so that its sockets are made there.
template <typename Call>
auto InNamespace(const std::string& path, Call call) {
    decltype(call()) result{};
    std::thread([&] {
        const int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) {
            result = call();
        }
        if (ns >= 0) {
            ::close(ns);
        }
    }).join();
    return result;
}

class PatroniCluster {
public:
    explicit PatroniCluster(CNetNamespaces& net) : net_(net) {}
    ~PatroniCluster() {
        for (auto& p : processes_) {
            p.Kill(SIGKILL);
            p.Wait(5000);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool Start(std::string* error) {
        dir_ = "/tmp/kelt-patroni-" + std::to_string(::getpid());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const passwd* nobody = ::getpwnam("nobody");
        if (::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            *error = "cannot hand " + dir_ + " to nobody";
            return false;
        }
        std::string peers, clients;
        for (size_t i = 0; i < kDatabaseMachines.size(); ++i) {
            const std::string address = net_.Address(kDatabaseMachines[i]);
            peers += (i ? "," : "") + kDatabaseMachines[i] + "=http://" + address + ":2380";
            clients += std::string(i ? "," : "") + "\"" + address + ":2379\"";
            hosts_ += (i ? "," : "") + address;
        }
        for (const std::string& machine : kDatabaseMachines) {
            const std::string home = dir_ + "/" + machine;
            for (const char* sub : {"", "/etcd", "/data", "/socket"}) {
                std::filesystem::create_directories(home + sub);
                ::chmod((home + sub).c_str(), 0700);
                if (::chown((home + sub).c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                    *error = "cannot hand " + home + sub + " to nobody";
                    return false;
                }
            }
            const std::string address = net_.Address(machine);
            std::ofstream(home + "/patroni.yml")
                << PatroniSettings(machine, address, home, clients);
            if (!Launch(machine, home + "/etcd.log",
                        {"/usr/bin/etcd", "--name", machine, "--data-dir", home + "/etcd",
                         "--enable-v2=true", "--listen-peer-urls", "http://" + address + ":2380",
                         "--listen-client-urls", "http://" + address + ":2379",
                         "--advertise-client-urls", "http://" + address + ":2379",
                         "--initial-advertise-peer-urls", "http://" + address + ":2380",
                         "--initial-cluster", peers, "--initial-cluster-state", "new"},
                        error)) {
                return false;
            }
        }
        for (const std::string& machine : kDatabaseMachines) {
            const std::string home = dir_ + "/" + machine;
            if (!Launch(machine, home + "/patroni.log", {"/usr/bin/patroni", home + "/patroni.yml"},
                        error)) {
                return false;
            }
        }
        return true;
    }

    // The libpq string naming every machine; libpq picks the one that takes writes.
    std::string Target(const std::string& database) const {
        return "host=" + hosts_ + " port=5432 user=nobody dbname=" + database +
               " target_session_attrs=read-write connect_timeout=2";
    }

    // psql from the given member against the read-write machine: the output, or empty.
    bool Query(const std::string& member, const std::string& database, const std::string& sql,
               std::string* output) const {
        const std::string out = dir_ + "/psql.out";
        std::filesystem::remove(out);
        std::vector<std::string> argv = net_.Exec(member);
        argv.insert(argv.end(), {"/usr/bin/psql", Target(database), "-Atc", sql});
        const int code = testing::RunProgram(argv, out, 10000);
        *output = ReadAll(out);
        while (!output->empty() && output->back() == '\n') {
            output->pop_back();
        }
        return code == 0;
    }

    std::string Logs() const {
        std::string all;
        for (const std::string& machine : kDatabaseMachines) {
            const std::string log = ReadAll(dir_ + "/" + machine + "/patroni.log");
            all += "== " + machine + " patroni (tail)\n" +
                   log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
        }
        return all;
    }

private:
    std::string PatroniSettings(const std::string& machine, const std::string& address,
                                const std::string& home, const std::string& clients) const {
        std::ostringstream y;
        y << "scope: kelt\nname: " << machine << "\n"
          << "restapi: {listen: '" << address << ":8008', connect_address: '" << address
          << ":8008'}\n"
          << "etcd: {hosts: [" << clients << "]}\n"
          << "bootstrap:\n  dcs:\n    ttl: 10\n    loop_wait: 1\n    retry_timeout: 3\n"
          << "    synchronous_mode: true\n"
          << "    postgresql:\n      parameters: {fsync: 'off', max_connections: 100}\n"
          << "  initdb: [{encoding: UTF8}, {auth: trust}]\n"
          << "  pg_hba: ['local all all trust', 'host all all "
          << address.substr(0, address.rfind('.')) << ".0/24 trust', 'host replication all "
          << address.substr(0, address.rfind('.')) << ".0/24 trust']\n"
          << "postgresql:\n  listen: '" << address << ":5432'\n  connect_address: '" << address
          << ":5432'\n  data_dir: " << home << "/data\n  bin_dir: " << PostgresBinDir()
          << "\n  pgpass: " << home << "/pgpass\n"
          << "  basebackup: [{checkpoint: fast}]\n"
          << "  authentication: {superuser: {username: nobody}, replication: {username: nobody}}\n"
          << "  parameters: {unix_socket_directories: '" << home << "/socket'}\n";
        return y.str();
    }

    bool Launch(const std::string& machine, const std::string& log, std::vector<std::string> argv,
                std::string* error) {
        std::vector<std::string> full = net_.Exec(machine);
        full.insert(full.end(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
        full.insert(full.end(), argv.begin(), argv.end());
        platform::ProcessOptions options;
        options.outputFile = log;
        platform::CProcess process;
        if (!process.Start(full[0], {full.begin() + 1, full.end()}, options, error)) {
            return false;
        }
        processes_.push_back(std::move(process));
        return true;
    }

    CNetNamespaces& net_;
    std::string dir_;
    std::string hosts_;
    std::vector<platform::CProcess> processes_;
};

// Every process of the member's namespace, killed at once: its machine is gone.
bool KillMachine(const CNetNamespaces& net, const std::string& member, std::string* error) {
    const std::string name = std::filesystem::path(net.Path(member)).filename().string();
    const std::string out = "/tmp/kelt-patroni-pids-" + std::to_string(::getpid());
    std::filesystem::remove(out);
    if (testing::RunProgram({"/usr/sbin/ip", "netns", "pids", name}, out, 5000) != 0) {
        *error = "ip netns pids failed";
        return false;
    }
    std::istringstream pids(ReadAll(out));
    std::filesystem::remove(out);
    int killed = 0;
    for (pid_t pid = 0; pids >> pid;) {
        killed += ::kill(pid, SIGKILL) == 0;
    }
    return killed > 0;
}

TEST(PatroniFailover, KillingThePrimaryMachineLosesNoDeal) {
    if (const std::string why = Missing(); !why.empty()) {
        GTEST_SKIP() << "skipped: " << why;
    }
    CNetNamespaces net;
    std::string error;
    ASSERT_TRUE(net.Create({"db1", "db2", "db3", "room"}, &error)) << error;
    PatroniCluster cluster(net);
    ASSERT_TRUE(cluster.Start(&error)) << error;

    std::string answer;
    const auto started = Clock::now();
    bool created = false;
    while (!created && Clock::now() < started + std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        created = cluster.Query("room", "postgres", "CREATE DATABASE kelt", &answer) ||
                  answer.find("already exists") != std::string::npos;
    }
    if (!created && answer.find("etcd") != std::string::npos) {
        GTEST_SKIP() << "skipped: Patroni found no etcd: " << answer;
    }
    ASSERT_TRUE(created) << "no primary within 60 s: " << answer << "\n" << cluster.Logs();
    // Both standbys streaming, one of them synchronous, before play starts.
    const char* streaming =
        "SELECT count(*) FILTER (WHERE state = 'streaming') || ' ' || "
        "count(*) FILTER (WHERE sync_state = 'sync') FROM pg_stat_replication";
    bool replicated = false;
    while (!replicated && Clock::now() < started + std::chrono::seconds(90)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        replicated = cluster.Query("room", "kelt", streaming, &answer) && answer == "2 1";
    }
    ASSERT_TRUE(replicated) << "standbys not streaming: " << answer << "\n" << cluster.Logs();
    std::printf("patroni cluster ready in %.1f s\n",
                std::chrono::duration<double>(Clock::now() - started).count());

    const std::string log = "/tmp/kelt-patroni-play-" + std::to_string(::getpid()) + ".log";
    std::filesystem::remove(log);
    std::vector<std::string> argv = net.Exec("room");
    argv.insert(argv.end(), {BinDir() + "kelt-loadtest", "--tables", std::to_string(kTables),
                             "--seconds", "30", "--threads", "2", "--database",
                             cluster.Target("kelt"), "--store-retry-ms", "30000"});
    platform::ProcessOptions options;
    options.outputFile = log;
    platform::CProcess play;
    ASSERT_TRUE(play.Start(argv[0], {argv.begin() + 1, argv.end()}, options, &error)) << error;

    long long before = 0;
    for (int i = 0; i < 300 && before < 20 * kTables; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (cluster.Query("room", "kelt", "SELECT count(*) FROM deals", &answer)) {
            before = std::atoll(answer.c_str());
        }
    }
    ASSERT_GE(before, 20 * kTables) << "no play before the failover\n" << ReadAll(log);
    ASSERT_TRUE(cluster.Query("room", "kelt", "SELECT host(inet_server_addr())", &answer));
    std::string primary;
    for (const std::string& machine : kDatabaseMachines) {
        if (net.Address(machine) == answer) {
            primary = machine;
        }
    }
    ASSERT_FALSE(primary.empty()) << "primary at " << answer;

    const auto killed = Clock::now();
    ASSERT_TRUE(KillMachine(net, primary, &error)) << error;
    // Failed over once a deal is stored again through the same string.
    double failoverSeconds = -1;
    while (failoverSeconds < 0 && Clock::now() < killed + std::chrono::seconds(45)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (cluster.Query("room", "kelt", "SELECT count(*) FROM deals", &answer) &&
            std::atoll(answer.c_str()) > before) {
            failoverSeconds = std::chrono::duration<double>(Clock::now() - killed).count();
        }
    }
    ASSERT_GT(failoverSeconds, 0) << "no deal stored after the primary died\n" << cluster.Logs();

    int code = -1;
    ASSERT_TRUE(play.Wait(90000, &code)) << ReadAll(log);
    const std::string output = ReadAll(log);
    EXPECT_EQ(code, 0) << output;
    const long long settled = Figure(output, "settled");
    const std::regex voidLine("deal \\d+ void");
    const long long voided = std::distance(
        std::sregex_iterator(output.begin(), output.end(), voidLine), std::sregex_iterator());
    std::printf(
        "database failover: primary %s killed, deals stored again after %.1f s; "
        "deals voided %lld (%d tables); deals settled %lld (%lld before the kill)\n",
        primary.c_str(), failoverSeconds, voided, kTables, settled, before);
    EXPECT_LE(failoverSeconds, 30.0);
    EXPECT_LE(voided, kTables) << "more than one voided deal per table in flight";
    EXPECT_EQ(Figure(output, "lost_deals:"), 0) << output;
    EXPECT_EQ(Figure(output, "db_mismatch:"), 0) << output;

    // The audit, from the room's machine: every told deal stored once, nothing else.
    const testing::StoreAudit audit =
        InNamespace(net.Path("room"), [&] { return testing::AuditStore(cluster.Target("kelt")); });
    ASSERT_TRUE(audit.ok) << audit.error;
    EXPECT_EQ(audit.deals, settled) << "stored deals against deals the server announced";
    EXPECT_EQ(audit.unbalancedDeals, 0);
    // The load test's players are new to the store when seated, at 0 points: each stands where
    // his stored deals put him.
    EXPECT_EQ(audit.usersOffTheirDeals, 0) << "players whose totals are not those of their deals";
    ASSERT_TRUE(cluster.Query("room", "kelt",
                              "SELECT count(*) - count(DISTINCT deal_key) FROM deals", &answer));
    EXPECT_EQ(answer, "0") << "a deal stored twice";
}

}  // namespace
}  // namespace kelt::cluster
