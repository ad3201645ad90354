/*
 * Runs etcd and Patroni with PostgreSQL in network namespaces, questions the database through psql
 * and can kill every process of one namespace. Start makes the folders and launches the processes
 * without waiting for them to serve; MakeReady then polls through Query until the database exists
 * and the standbys stream. Target builds on hosts_, which Start fills, so Query and Primary work
 * only after it. Programs write their output to files, and ReadAll brings it back for answers and
 * log tails.
 */
#include "patroni_cluster.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pg/pg_cluster.h"

namespace kelt::cluster {

namespace {

std::string PostgresBinDir() {
    std::error_code ec;
    // With the error code, a missing folder gives an empty loop instead of an exception, and the
    // result is then empty. Among several installed versions the first in directory order is
    // taken.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        if (std::filesystem::exists(entry.path() / "bin/postgres")) {
            return (entry.path() / "bin").string();
        }
    }
    return {};
}

}  // namespace

std::string OwnBinDir() {
    char path[4096];
    // readlink writes no terminator, so one byte is kept free and n tells where to put it.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    return std::filesystem::path(path).parent_path().string() + "/";
}

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool KillMachine(const CNetNamespaces& net, const std::string& member, std::string* error) {
    // The ip program takes a namespace's name, not its path, so only the last part is kept.
    const std::string name = std::filesystem::path(net.Path(member)).filename().string();
    const std::string out = "/tmp/kelt-netns-pids-" + std::to_string(::getpid());
    std::filesystem::remove(out);
    if (testing::RunProgram({"/usr/sbin/ip", "netns", "pids", name}, out, 5000) != 0) {
        *error = "ip netns pids failed";
        return false;
    }
    std::istringstream pids(ReadAll(out));
    std::filesystem::remove(out);
    int killed = 0;
    // A process that ended after the listing makes kill fail and is not counted; one successful
    // kill is enough for the call to succeed.
    for (pid_t pid = 0; pids >> pid;) {
        killed += ::kill(pid, SIGKILL) == 0;
    }
    if (killed == 0) {
        *error = "no process ran in " + member;
    }
    return killed > 0;
}

std::string CPatroniCluster::Missing() {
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
    // Start uses the nobody entry without testing it, so Missing must have come back empty before
    // Start is called.
    if (::getpwnam("nobody") == nullptr || ::access("/usr/sbin/runuser", X_OK) != 0) {
        return "PostgreSQL under Patroni runs as nobody, through runuser";
    }
    return PostgresBinDir().empty() ? "no PostgreSQL server programs" : "";
}

CPatroniCluster::~CPatroniCluster() {
    // Processes go before the folder, because their data and logs lie in it. The error code below
    // keeps remove_all from throwing out of the destructor.
    for (auto& p : processes_) {
        p.Kill(SIGKILL);
        p.Wait(5000);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool CPatroniCluster::Start(std::string* error) {
    // The process id keeps test programs that run at the same time apart. Leftovers under the same
    // name are removed, so etcd and PostgreSQL start from empty data folders.
    dir_ = "/tmp/kelt-patroni-" + std::to_string(::getpid());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const passwd* nobody = ::getpwnam("nobody");
    if (::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        *error = "cannot hand " + dir_ + " to nobody";
        return false;
    }
    // These lists must be complete before the first launch, since each etcd is given all peers and
    // each Patroni all etcd clients. Machines at A and B give hosts_ the value A,B.
    std::string peers, clients;
    for (size_t i = 0; i < machines_.size(); ++i) {
        const std::string address = net_.Address(machines_[i]);
        peers += (i ? "," : "") + machines_[i] + "=http://" + address + ":2380";
        clients += std::string(i ? "," : "") + "\"" + address + ":2379\"";
        hosts_ += (i ? "," : "") + address;
    }
    for (const std::string& machine : machines_) {
        const std::string home = dir_ + "/" + machine;
        // The empty entry comes first and stands for the home folder itself. Mode 0700 matters for
        // the data folder: PostgreSQL refuses to start on one that is open to others.
        for (const char* sub : {"", "/etcd", "/data", "/socket"}) {
            std::filesystem::create_directories(home + sub);
            ::chmod((home + sub).c_str(), 0700);
            if (::chown((home + sub).c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                *error = "cannot hand " + home + sub + " to nobody";
                return false;
            }
        }
        const std::string address = net_.Address(machine);
        // The temporary stream closes at the end of this statement, so the settings are on disk
        // before Patroni is launched.
        std::ofstream(home + "/patroni.yml") << PatroniSettings(machine, address, home, clients);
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
    // A second loop, so that every etcd has been launched before the first Patroni looks for one.
    // If a launch fails, the processes already started stay in processes_ for the destructor.
    for (const std::string& machine : machines_) {
        const std::string home = dir_ + "/" + machine;
        if (!Launch(machine, home + "/patroni.log", {"/usr/bin/patroni", home + "/patroni.yml"},
                    error)) {
            return false;
        }
    }
    return true;
}

bool CPatroniCluster::MakeReady(const std::string& member, const std::string& database,
                                std::string* skip, std::string* error) {
    using Clock = std::chrono::steady_clock;
    std::string answer;
    // Both time limits count from here: a database made after 40 s leaves 50 s of the 90 for the
    // standbys.
    const auto started = Clock::now();
    bool created = false;
    while (!created && Clock::now() < started + std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // An earlier try may have made the database although its psql failed or ran out of time,
        // so "already exists" counts as success.
        created = Query(member, "postgres", "CREATE DATABASE " + database, &answer) ||
                  answer.find("already exists") != std::string::npos;
    }
    if (!created && answer.find("etcd") != std::string::npos) {
        *skip = "Patroni found no etcd: " + answer;
        return false;
    }
    if (!created) {
        *error = "no primary within 60 s: " + answer + "\n" + Logs();
        return false;
    }
    const char* streaming =
        "SELECT count(*) FILTER (WHERE state = 'streaming') || ' ' || "
        "count(*) FILTER (WHERE sync_state = 'sync') FROM pg_stat_replication";
    // Three machines want exactly "2 1": two standbys streaming and one of them synchronous. A
    // standby still copying its base backup is in another state and does not count.
    const std::string wanted = std::to_string(machines_.size() - 1) + " 1";
    bool replicated = false;
    while (!replicated && Clock::now() < started + std::chrono::seconds(90)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        replicated = Query(member, database, streaming, &answer) && answer == wanted;
    }
    if (!replicated) {
        *error = "standbys not streaming: " + answer + "\n" + Logs();
    }
    return replicated;
}

std::string CPatroniCluster::Target(const std::string& database) const {
    // libpq tries the hosts in turn and passes over those that refuse writes. The timeout holds
    // for each host, so a dead machine costs about 2 s before the next is tried.
    return "host=" + hosts_ + " port=5432 user=nobody dbname=" + database +
           " target_session_attrs=read-write connect_timeout=2";
}

bool CPatroniCluster::Query(const std::string& member, const std::string& database,
                            const std::string& sql, std::string* output) const {
    const std::string out = dir_ + "/psql-" + member + ".out";
    // Without this, a psql that never started could leave the previous answer to be read as the
    // new one. The file is named by member, so two queries from one member must not run at once.
    std::filesystem::remove(out);
    std::vector<std::string> argv = net_.Exec(member);
    // The options -A and -t leave out alignment, headers and row count, so a single value comes
    // back bare and can be compared as text.
    argv.insert(argv.end(), {"/usr/bin/psql", Target(database), "-Atc", sql});
    const int code = testing::RunProgram(argv, out, 10000);
    *output = ReadAll(out);
    while (!output->empty() && output->back() == '\n') {
        output->pop_back();
    }
    return code == 0;
}

std::string CPatroniCluster::Primary(const std::string& member, const std::string& database) const {
    std::string answer;
    // The server reports the address at which it took this connection, and Target leads only to a
    // machine that accepts writes, so the match below names the primary.
    if (!Query(member, database, "SELECT host(inet_server_addr())", &answer)) {
        return {};
    }
    for (const std::string& machine : machines_) {
        if (net_.Address(machine) == answer) {
            return machine;
        }
    }
    return {};
}

std::string CPatroniCluster::Logs() const {
    std::string all;
    for (const std::string& machine : machines_) {
        // Only the last 1500 bytes are kept: a log of 4000 is cut at 2500, perhaps inside a line,
        // and a shorter one comes whole.
        const std::string log = ReadAll(dir_ + "/" + machine + "/patroni.log");
        all += "== " + machine + " patroni (tail)\n" +
               log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
    }
    return all;
}

std::string CPatroniCluster::PatroniSettings(const std::string& machine, const std::string& address,
                                             const std::string& home,
                                             const std::string& clients) const {
    // Access is given to the /24 around the machine's own address, so standbys and querying
    // members must have addresses in it. Each machine gets its own socket folder because all use
    // port 5432 and network namespaces do not separate socket files.
    std::ostringstream y;
    y << "scope: kelt\nname: " << machine << "\n"
      << "restapi: {listen: '" << address << ":8008', connect_address: '" << address << ":8008'}\n"
      << "etcd: {hosts: [" << clients << "]}\n"
      << "bootstrap:\n  dcs:\n    ttl: 10\n    loop_wait: 1\n    retry_timeout: 3\n"
      << "    synchronous_mode: true\n"
      << "    postgresql:\n      parameters: {fsync: 'off', max_connections: 200}\n"
      << "  initdb: [{encoding: UTF8}, {auth: trust}]\n"
      << "  pg_hba: ['local all all trust', 'host all all " << address.substr(0, address.rfind('.'))
      << ".0/24 trust', 'host replication all " << address.substr(0, address.rfind('.'))
      << ".0/24 trust']\n"
      << "postgresql:\n  listen: '" << address << ":5432'\n  connect_address: '" << address
      << ":5432'\n  data_dir: " << home << "/data\n  bin_dir: " << PostgresBinDir()
      << "\n  pgpass: " << home << "/pgpass\n"
      << "  basebackup: [{checkpoint: fast}]\n"
      << "  authentication: {superuser: {username: nobody}, replication: {username: nobody}}\n"
      << "  parameters: {unix_socket_directories: '" << home << "/socket'}\n";
    return y.str();
}

bool CPatroniCluster::Launch(const std::string& machine, const std::string& log,
                             std::vector<std::string> argv, std::string* error) {
    std::vector<std::string> full = net_.Exec(machine);
    // Entering a namespace needs root, so the change to nobody comes inside it, after the
    // namespace command. PostgreSQL refuses to run as root.
    full.insert(full.end(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
    full.insert(full.end(), argv.begin(), argv.end());
    platform::ProcessOptions options;
    options.outputFile = log;
    platform::CProcess process;
    if (!process.Start(full[0], {full.begin() + 1, full.end()}, options, error)) {
        return false;
    }
    // Only a started process is kept, and the destructor kills what this list holds.
    processes_.push_back(std::move(process));
    return true;
}

}  // namespace kelt::cluster
