/*
 * A throwaway PostgreSQL cluster is built and driven by running initdb and pg_ctl as child
 * processes, while databases are created and audited over libpq. Start makes the folder, runs
 * initdb and then tries ports until the server comes up; later stops and starts reuse that folder
 * and port, so the URLs stay valid. Control builds the pg_ctl call, Run adds the prefix and the
 * change of user, and RunProgram forks, waits and enforces the time limit. NewProcessDatabase puts
 * a named database on one cluster that the whole process shares.
 */
#include "pg/pg_cluster.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace kelt::testing {
namespace {

// Ends in a slash, since program names are appended directly.
constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";

// A port nobody listens on now (the cluster takes it right after).
int FreePort() {
    // Binding port 0 makes the kernel choose. On failure the result stays 0, which Start counts as
    // a failed try.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, const std::string& outputPath, int timeoutMs) {
    // Appending lets successive programs share one log. O_CLOEXEC drops this descriptor at exec,
    // while the copies made by dup2 as 1 and 2 stay open.
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0 || args.empty()) {
        return -1;
    }
    // Built before the fork, so the child has nothing to allocate between fork and exec. The
    // pointers refer into args, which outlives the call.
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    bool ended = false;
    // Checks every 20 ms, so a limit of 60000 allows 3000 checks. Time is counted in sleeps, not
    // read from a clock, so the real limit is slightly longer.
    for (int waited = 0; waited < timeoutMs && !ended; waited += 20) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            ::usleep(20000);
        }
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // A child that died of a signal gives -1 like one that ran out of time; a failed exec shows as
    // 127.
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CPgCluster::~CPgCluster() {
    // The server must be down before its data folder is removed. The error code overload keeps a
    // failed removal from throwing out of the destructor.
    Stop();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string CPgCluster::Missing() {
    for (const char* program : {"initdb", "pg_ctl", "postgres"}) {
        const std::string path = std::string(kBin) + program;
        if (::access(path.c_str(), X_OK) != 0) {
            return path + " is missing (Debian package postgresql)";
        }
    }
    // Start relies on this check when it uses the entry for nobody without testing it for null.
    if (::geteuid() == 0 &&
        (::getpwnam("nobody") == nullptr || ::access("/usr/sbin/runuser", X_OK) != 0)) {
        return "running as root needs the user nobody and runuser";
    }
    return {};
}

// The program runs as nobody when the test is root; its output goes to the cluster's log.
int CPgCluster::Run(const std::vector<std::string>& args) const {
    // The prefix comes before runuser, so it still runs with the caller's rights (entering a
    // network namespace needs root) and only the program itself runs as nobody.
    std::vector<std::string> full = prefix_;
    if (::geteuid() == 0) {
        full.insert(full.end(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
    }
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram(full, dir_ + "/tool.log", 60000);
}

bool CPgCluster::Start(std::string* error) {
    std::string why = Missing();
    if (!why.empty()) {
        *error = why;
        return false;
    }
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kelt-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        *error = "cannot make a temporary folder";
        return false;
    }
    dir_ = pattern;
    // mkdtemp gives the folder to the caller with mode 0700, so without the chown initdb, running
    // as nobody, could not enter it.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            *error = "cannot hand " + dir_ + " to nobody";
            return false;
        }
    }
    if (Run({std::string(kBin) + "initdb", "-D", dir_ + "/data", "-U", "kelt", "-A", "trust",
             "--no-sync", "-E", "UTF8", "--locale=C"}) != 0) {
        *error = "initdb failed, see " + dir_ + "/tool.log";
        return false;
    }
    // This has to come between initdb, which writes pg_hba.conf, and the first start, which reads
    // it.
    if (listenAddress_ != "127.0.0.1") {
        // Peers on the listening address's own subnet (a test's bridge) are trusted too.
        std::ofstream(dir_ + "/data/pg_hba.conf", std::ios::app) << "host all kelt samenet trust\n";
    }
    // Another process can take the port between FreePort closing it and the server binding it, so
    // each of up to five tries asks for a new one.
    for (int tries = 0; tries < 5 && !running_; ++tries) {
        port_ = FreePort();
        running_ = port_ > 0 && Control("start", nullptr);
    }
    if (!running_) {
        *error = "the server did not start, see " + dir_ + "/server.log";
    }
    return running_;
}

bool CPgCluster::Control(const char* action, const char* mode) {
    // Loopback only, its socket in the cluster's own folder; syncing off keeps tests quick
    // (a killed server still keeps what it committed, the operating system holds it).
    const std::string options = "-c listen_addresses=" + listenAddress_ + " -p " +
                                std::to_string(port_) + " -c unix_socket_directories=" + dir_ +
                                (sync_ ? "" : " -c fsync=off");
    // With -w pg_ctl returns only once the action is done or 30 seconds have passed, well within
    // the 60 seconds after which Run kills it.
    std::vector<std::string> args = {std::string(kBin) + "pg_ctl",
                                     "-D",
                                     dir_ + "/data",
                                     "-l",
                                     dir_ + "/server.log",
                                     "-w",
                                     "-t",
                                     "30",
                                     "-o",
                                     options};
    // Only stop and restart take a shutdown mode; the start calls pass null.
    if (mode) {
        args.insert(args.end(), {"-m", mode});
    }
    args.push_back(action);
    return Run(args) == 0;
}

bool CPgCluster::Restart() {
    // The fast mode disconnects clients instead of waiting for them to leave, and still shuts the
    // server down in order.
    return running_ && Control("restart", "fast");
}

bool CPgCluster::StartAgain() {
    // The folder and port are set by an earlier Start; without them there is no cluster to bring
    // back.
    running_ = !dir_.empty() && port_ > 0 && Control("start", nullptr);
    return running_;
}

bool CPgCluster::Stop() {
    if (!running_) {
        return true;
    }
    // Cleared before the attempt, so the destructor does not stop the server a second time after a
    // call to Stop.
    running_ = false;
    // The immediate mode skips the shutdown checkpoint, so a following StartAgain goes through
    // crash recovery from the log.
    return Control("stop", "immediate");
}

bool CPgCluster::CreateDatabase(const std::string& name, std::string* error) {
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            *error = "bad database name";
            return false;
        }
    }
    // CREATE DATABASE needs a connection to some existing database, and initdb always makes
    // "postgres". The socket works even when the listening address belongs to another network
    // namespace.
    PGconn* conn = PQconnectdb(SocketUrl("postgres").c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        // Names cannot be parameters; this one was checked above.
        PGresult* r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    if (!ok) {
        *error = PQerrorMessage(conn);
    }
    PQfinish(conn);
    return ok;
}

std::string CPgCluster::Url(const std::string& database) const {
    return "postgresql://kelt@" + listenAddress_ + ":" + std::to_string(port_) + "/" + database;
}

std::string CPgCluster::SocketUrl(const std::string& database) const {
    // libpq takes a host that begins with a slash as the folder of a Unix socket, so the part
    // before the database name stays empty.
    return "postgresql://kelt@/" + database + "?host=" + dir_ + "&port=" + std::to_string(port_);
}

namespace {
// Returns -1 when the query fails or does not give exactly one row. An earlier error is kept, so
// after several calls the text tells of the first failure.
long long CountOf(PGconn* conn, const char* sql, std::string* error) {
    PGresult* r = PQexec(conn, sql);
    long long n = -1;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
        n = std::atoll(PQgetvalue(r, 0, 0));
    } else if (error->empty()) {
        *error = PQerrorMessage(conn);
    }
    PQclear(r);
    return n;
}
}  // namespace

StoreAudit AuditStore(const std::string& target) {
    StoreAudit a;
    PGconn* conn = PQconnectdb(target.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        a.error = PQerrorMessage(conn);
        PQfinish(conn);
        return a;
    }
    a.deals = CountOf(conn, "SELECT COUNT(*) FROM deals", &a.error);
    // Five seats with units 2, -1, -1, 0, 0 pass; four seats that sum to zero are counted. A deal
    // without seats sums to 0 through COALESCE but is still caught, as 0 seats is not 5.
    a.unbalancedDeals = CountOf(conn,
                                "SELECT COUNT(*) FROM deals d WHERE"
                                " (SELECT COUNT(*) FROM deal_seats s WHERE s.deal_id = d.deal_id)"
                                " <> 5 OR (SELECT COALESCE(SUM(units), 0) FROM deal_seats s"
                                " WHERE s.deal_id = d.deal_id) <> 0",
                                &a.error);
    a.users = CountOf(conn, "SELECT COUNT(*) FROM users", &a.error);
    // Users start at zero points; every change since is a recorded deal or a penalty.
    a.usersOffTheirDeals =
        CountOf(conn,
                "SELECT COUNT(*) FROM users u WHERE u.points <>"
                " (SELECT COALESCE(SUM(points), 0) FROM deal_seats s WHERE s.user_id = u.user_id)"
                " + (SELECT COALESCE(SUM(points), 0) FROM penalties p WHERE p.user_id = u.user_id)"
                " OR u.wins + u.losses + u.draws <>"
                " (SELECT COUNT(*) FROM deal_seats s WHERE s.user_id = u.user_id)",
                &a.error);
    // One failed count is enough to make the audit not ok, whatever the other numbers say.
    a.ok = a.error.empty();
    PQfinish(conn);
    return a;
}

CPgCluster* ProcessCluster(std::string* error) {
    static std::unique_ptr<CPgCluster> cluster;
    static std::string failure;
    // A failed start is remembered and not tried again: later callers get the same reason at once
    // instead of waiting through another attempt. The statics are not guarded against calls from
    // several threads.
    if (!cluster && failure.empty()) {
        auto started = std::make_unique<CPgCluster>();
        if (started->Start(&failure)) {
            cluster = std::move(started);
        }
    }
    *error = failure;
    return cluster.get();
}

ProcessDatabase NewProcessDatabase(const std::string& name) {
    ProcessDatabase db;
    // Asked before the cluster is touched, so that a machine without the programs skips its tests,
    // while a server that is installed but does not start fails them.
    db.skip = CPgCluster::Missing();
    if (!db.skip.empty()) {
        db.skip = "no PostgreSQL: " + db.skip;
        return db;
    }
    db.cluster = ProcessCluster(&db.error);
    // When this fails, cluster can be set while target is empty, so callers should look at error
    // or target and not at cluster alone.
    if (db.cluster && db.cluster->CreateDatabase(name, &db.error)) {
        db.target = db.cluster->Url(name);
    }
    return db;
}

}  // namespace kelt::testing
