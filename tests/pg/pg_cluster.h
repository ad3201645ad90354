#pragma once

#include <string>
#include <vector>

namespace kelt::testing {

// Runs argv[0] with its output and errors appended to outputPath, to its end or at most
// timeoutMs (then killed); the exit status, -1 when killed or not run.
int RunProgram(const std::vector<std::string>& argv, const std::string& outputPath, int timeoutMs);

// What a store holds, counted by the database itself.
struct StoreAudit {
    bool ok = false;  // the queries ran
    long long deals = 0;
    long long unbalancedDeals = 0;  // units not summing to zero, or not five chairs
    long long users = 0;
    long long usersOffTheirDeals = 0;  // points or games not those of the recorded deals
    std::string error;
};
StoreAudit AuditStore(const std::string& target);

// A PostgreSQL server of a test's own: a fresh cluster in a temporary folder, trusting its
// one user on loopback at a free port, stopped and removed when the object goes. Run as root
// (as on CI) the cluster belongs to "nobody", since PostgreSQL refuses to run as root.
class CPgCluster {
public:
    CPgCluster() = default;
    ~CPgCluster();
    CPgCluster(const CPgCluster&) = delete;
    CPgCluster& operator=(const CPgCluster&) = delete;

    // Empty when the server's programs are installed, else why the tests cannot run.
    static std::string Missing();

    bool Start(std::string* error);
    // Start, then a new database of the given name.
    bool StartWithDatabase(const std::string& database, std::string* error) {
        return Start(error) && CreateDatabase(database, error);
    }
    // A clean stop and start at the same port, dropping every connection.
    bool Restart();
    bool Stop();
    // After Stop: the same cluster at the same port again.
    bool StartAgain();
    // A new database of the given name ([a-z0-9_]), and the target that reaches it.
    bool CreateDatabase(const std::string& name, std::string* error);
    std::string Url(const std::string& database) const;
    // The same through the cluster's socket folder: reachable from any network namespace.
    std::string SocketUrl(const std::string& database) const;
    // Listening on another address too (before Start), for peers in other network namespaces.
    void SetListenAddress(const std::string& address) { listenAddress_ = address; }
    const std::string& ListenAddress() const { return listenAddress_; }
    // Programs run through this prefix (before Start): "ip netns exec NAME", say.
    void SetCommandPrefix(std::vector<std::string> prefix) { prefix_ = std::move(prefix); }
    // Syncing the log as a real server does (before Start; off unless set, which keeps tests
    // quick).
    void SetSync(bool sync) { sync_ = sync; }
    int Port() const { return port_; }

private:
    bool Control(const char* action, const char* mode);
    int Run(const std::vector<std::string>& args) const;

    std::string dir_;
    std::string listenAddress_ = "127.0.0.1";
    std::vector<std::string> prefix_;
    int port_ = 0;
    bool running_ = false;
    bool sync_ = false;
};

// The test process's own cluster, started on first use and stopped when the process ends;
// null with the reason when it cannot start.
CPgCluster* ProcessCluster(std::string* error);

// A new database of the given name on the process's cluster, for a test: the cluster and the
// target, or a reason to skip (PostgreSQL not installed) or to fail.
struct ProcessDatabase {
    CPgCluster* cluster = nullptr;
    std::string target;
    std::string skip;
    std::string error;
};
ProcessDatabase NewProcessDatabase(const std::string& name);

}  // namespace kelt::testing
